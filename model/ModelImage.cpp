// Recording a model's state and copying it: one walk over the source collects its fields and
// the addresses of its tables, one walk over each target writes them in the same order.
#include "model/ModelImage.h"

#include <cstring>

#include "model/primitives/StateVisitor.h"

namespace lumox {

namespace {

// Fields are copied out during the walk (some are temporaries: offsets standing for pointers);
// tables live as long as the model, so their addresses are enough.
class StateRecorder final : public StateVisitor {
public:
    StateRecorder(std::string& bytes, std::vector<std::size_t>& sizes,
                  std::vector<ModelImage::TableBlock>& blocks)
        : fieldBytes(bytes), fieldSizes(sizes), tables(blocks) {}

    void fields(void* data, std::size_t bytes) override {
        fieldBytes.append(static_cast<const char*>(data), bytes);
        fieldSizes.push_back(bytes);
    }
    void table(void* data, std::size_t bytes) override { tables.push_back({data, bytes}); }

private:
    std::string& fieldBytes;
    std::vector<std::size_t>& fieldSizes;
    std::vector<ModelImage::TableBlock>& tables;
};

class StateWriter final : public StateVisitor {
public:
    StateWriter(const std::string& bytes, const std::vector<std::size_t>& sizes,
                const std::vector<ModelImage::TableBlock>& blocks)
        : fieldBytes(bytes), fieldSizes(sizes), tables(blocks) {}

    void fields(void* data, std::size_t bytes) override {
        if (nextField >= fieldSizes.size() || fieldSizes[nextField] != bytes) {
            matches = false;
            return;
        }
        std::memcpy(data, fieldBytes.data() + fieldOffset, bytes);
        fieldOffset += bytes;
        nextField += 1;
    }
    void table(void* data, std::size_t bytes) override {
        if (nextTable >= tables.size() || tables[nextTable].bytes != bytes) {
            matches = false;
            return;
        }
        if (bytes > 0) std::memcpy(data, tables[nextTable].data, bytes);
        nextTable += 1;
    }
    bool complete() const {
        return matches && nextField == fieldSizes.size() && nextTable == tables.size();
    }

private:
    const std::string& fieldBytes;
    const std::vector<std::size_t>& fieldSizes;
    const std::vector<ModelImage::TableBlock>& tables;
    std::size_t nextField = 0;
    std::size_t fieldOffset = 0;
    std::size_t nextTable = 0;
    bool matches = true;
};

}  // namespace

ModelImage::ModelImage(ModelContext& source)
    : sourceLevel(source.level), sourceKernel(source.kernel) {
    // The walk may write back what it read (pointers rebuilt from the offsets it visited), which
    // is why it happens once, here, and never while copies are made.
    StateRecorder recorder(fieldBytes, fieldSizes, tables);
    source.visitState(recorder);
}

bool ModelImage::copyInto(ModelContext& to) const {
    if (to.level != sourceLevel) return false;
    StateWriter writer(fieldBytes, fieldSizes, tables);
    to.visitState(writer);
    return writer.complete();
}

std::size_t ModelImage::tableBytes() const {
    std::size_t total = fieldBytes.size();
    for (const TableBlock& block : tables) total += block.bytes;
    return total;
}

}  // namespace lumox
