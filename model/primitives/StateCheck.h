// The bounds a model state read from outside must keep before any of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumox {

// Beside its visitState, each model class whose state indexes, counts, sizes or selects anything
// has checkState(StateCheck&) const: it names every such value with its bound, and every table
// whose entries have one. A loaded state is used only when all of them hold; a state the model
// reached by coding always passes. Values that only feed hashes or arithmetic that wraps by
// design (histories, checksums, weights, probabilities) have no bound and are not named.
class StateCheck {
public:
    // A value (or a relation between values) that must hold; `what` names it, as in
    // "NeuralMixer inputsAdded", and `where` is the value's address when it has one.
    void require(bool holds, const char* what, const void* where = nullptr) {
        if (listing) places.push_back({what, where});
        if (!holds && failed == nullptr) failed = what;
    }
    template <typename T>
    void within(const T& value, T low, T high, const char* what) {
        require(low <= value && value <= high, what, &value);
    }

    // The `count` entries from `first` must each satisfy `keeps`. Tables can be large, so they
    // are only noted here and checked by checkTables (or in pieces, see tableChecks).
    template <typename T, typename Keeps>
    void entries(const T* first, std::size_t count, Keeps keeps, const char* what) {
        if (listing) places.push_back({what, first});
        tables.push_back({what, count, [first, keeps](std::size_t begin, std::size_t end) {
                              for (std::size_t i = begin; i < end; ++i)
                                  if (!keeps(first[i])) return false;
                              return true;
                          }});
    }

    // A noted table: whether entries [begin, end) keep their bound. Pieces of one table may be
    // checked at the same time on different threads.
    struct TableCheck {
        const char* what;
        std::size_t count;
        std::function<bool(std::size_t begin, std::size_t end)> keeps;
    };
    const std::vector<TableCheck>& tableChecks() const { return tables; }
    // A piece of the table `what` did not keep its bound.
    void tableFailed(const char* what) {
        if (failed == nullptr) failed = what;
    }
    // Checks every noted table on this thread.
    void checkTables() {
        for (const TableCheck& t : tables)
            if (!t.keeps(0, t.count)) tableFailed(t.what);
    }

    bool passed() const { return failed == nullptr; }
    // The name of the first value or table out of its bound, or null.
    const char* failure() const { return failed; }

    // With `listing` set, every value and table named is listed in `places`, in order: where a
    // test or a fuzz target finds the values it changes.
    struct Place {
        const char* what;
        const void* where;
    };
    bool listing = false;
    std::vector<Place> places;

private:
    const char* failed = nullptr;
    std::vector<TableCheck> tables;
};

}  // namespace lumox
