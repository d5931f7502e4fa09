// Declarations of the vector forms of pass 2; only ContextInputKernels.cpp and the tests of the
// kernels should need them. Each form lives in its own file, compiled for its own target.
#pragma once

#include <cstdint>

#include "model/primitives/ContextInputKernels.h"
#include "model/primitives/MixerKernelsVector.h"

namespace lumox {

#ifdef LUMOX_HAVE_X86_KERNELS
int formContextInputsSse2(const ContextValues& v, int count, int bitPosition, int partialByte,
                          int perContext, bool oddStart, int16_t* out);
int formContextInputsAvx2(const ContextValues& v, int count, int bitPosition, int partialByte,
                          int perContext, bool oddStart, int16_t* out);
int formContextInputsAvx512(const ContextValues& v, int count, int bitPosition, int partialByte,
                            int perContext, bool oddStart, int16_t* out);
#endif

}  // namespace lumox
