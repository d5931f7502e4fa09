// The bounds a model state read from outside must keep before any of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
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

    // A bounded value in every entry of a table: the `bits` bits from bit `shift` of the
    // `width`-byte integer at byte `offset` of each entry (as the host stores it) lie in
    // [low, high], or equal `also` (a mark such as "none").
    struct EntryBound {
        std::size_t stride;  // bytes from one entry to the next
        std::size_t offset;
        int width;  // 1, 2 or 4
        bool isSigned;
        int shift;
        int bits;
        int64_t low;
        int64_t high;
        int64_t also;
        bool operator==(const EntryBound&) const = default;
    };
    // The bound of whole entries of type T.
    template <typename T>
    static EntryBound entriesWithin(int64_t low, int64_t high) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        return {sizeof(T), 0, sizeof(T), std::is_signed_v<T>, 0, 8 * sizeof(T), low, high, low};
    }

    // The `count` entries from `first` must each keep `bound`. Tables can be large, so they are
    // only noted here and checked by checkTables (or in pieces, see tableChecks).
    void entries(const void* first, std::size_t count, const EntryBound& bound, const char* what) {
        if (listing) places.push_back({what, first});
        tables.push_back({what, static_cast<const uint8_t*>(first), count, bound});
    }

    // A noted table. Pieces of one table may be checked at the same time on different threads.
    struct TableCheck {
        const char* what;
        const uint8_t* first;
        std::size_t count;
        EntryBound bound;
        // Whether entries [begin, end) keep the bound.
        bool keeps(std::size_t begin, std::size_t end) const;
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
