// The filter that changes nothing: plain files, executables and failed transforms.
#pragma once

#include "coding/Filter.h"

namespace lumox {

class PlainFilter final : public Filter {
public:
    using Filter::Filter;
    void encode(FILE* in, int32_t n) override;
    int decode() override { return readTransformedByte(); }
};

}  // namespace lumox
