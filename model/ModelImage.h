// A model's whole learnt state, held in memory for copying into other models of its level: how
// every segment coder starts from one primed model without priming or loading it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/ModelContext.h"

namespace lumox {

// Records `model` once (its fields are copied, its tables referred to where they lie), so that
// any number of threads can then copy it at once: copying only reads the image and the source's
// tables. The source must outlive the image and must not code, load or restart while the image
// is in use.
class ModelImage {
public:
    explicit ModelImage(ModelContext& source);

    // Makes `to` bit for bit the recorded model: tally figures, random table, coding state,
    // history and every table. `to` must have been created at the source's level (createHistory;
    // its tables best left unfilled, TableFill::none, since they are overwritten whole). Returns
    // false, and leaves `to` to be restarted, when the two are not laid out alike.
    bool copyInto(ModelContext& to) const;

    int32_t level() const { return sourceLevel; }
    // The kernel form of the source, for the copies to be created with.
    MixerKernel kernel() const { return sourceKernel; }
    // The bytes one copy writes: what a copy costs, and what a model of this level holds.
    std::size_t tableBytes() const;

    struct TableBlock {
        const void* data;
        std::size_t bytes;
    };

private:
    int32_t sourceLevel = 0;
    MixerKernel sourceKernel = MixerKernel::Scalar;
    std::string fieldBytes;
    std::vector<std::size_t> fieldSizes;
    std::vector<TableBlock> tables;
};

}  // namespace lumox
