// Which form of the model's vector kernels a run uses: the best this processor runs, unless the
// environment variable LUMOX_KERNELS names one (for tests and benchmarks).
#pragma once

#include "model/primitives/MixerKernels.h"

namespace lumox {

// The name LUMOX_KERNELS holds.
constexpr const char* kernelFormVariable = "LUMOX_KERNELS";

// The form LUMOX_KERNELS names ("scalar", "sse2", "avx2" or "avx512"), or the best one when it
// is unset or empty. Ends the run with a message when it names no form, or one that this build
// or processor cannot run.
MixerKernel chosenKernelForm();

}  // namespace lumox
