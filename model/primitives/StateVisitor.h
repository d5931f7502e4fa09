// The walk over a model's persistent state, one walk for saving it and for loading it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/primitives/AlignedArray.h"

namespace lumox {

// Each model class lists everything it has learned (tables, weights, counters, histories) in
// one visitState(StateVisitor&) method, in a fixed order. A saver copies each block out, a
// loader overwrites it, so a field can only be saved if it is also loaded. Next to each walk a
// static_assert on the class's size makes a new member a build failure until it is walked. Sizes
// and counts that follow from the level are not visited: a loader walks a model created at the same
// level, whose blocks already have the saved sizes. Pointers into tables are visited as offsets.
class StateVisitor {
public:
    virtual ~StateVisitor() = default;

    // Scalars and small fixed arrays inside an object, read or overwritten during the call only:
    // the bytes may be a temporary (an offset standing in for a pointer).
    virtual void fields(void* data, std::size_t bytes) = 0;
    // A table: storage that lives as long as the model, so a visitor may keep its address and
    // read or fill it after the walk has returned.
    virtual void table(void* data, std::size_t bytes) = 0;

    template <typename T>
    void value(T& x) {
        static_assert(std::is_trivially_copyable_v<T>, "state is visited as its bytes");
        fields(&x, sizeof x);
    }
    template <typename T>
    void elements(T* first, std::size_t count) {
        static_assert(std::is_trivially_copyable_v<T>, "state is visited as its bytes");
        table(first, count * sizeof(T));
    }
    template <typename T, std::size_t Alignment>
    void array(AlignedArray<T, Alignment>& a) {
        elements(a.data(), a.size());
    }
};

// How a table is filled when it is created: with its documented start values, or not at all
// because a saved state is about to overwrite every entry (the allocation is still zeroed).
enum class TableFill { initial, none };

}  // namespace lumox
