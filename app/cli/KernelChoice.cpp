// The kernel form from the environment, checked where it enters.
#include "app/cli/KernelChoice.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"

namespace lumox {

MixerKernel chosenKernelForm() {
    const char* value = std::getenv(kernelFormVariable);
    if (value == nullptr || *value == '\0') return bestMixerKernel();
    for (MixerKernel form : allKernelForms) {
        if (std::strcmp(value, kernelFormName(form)) != 0) continue;
        if (!kernelFormAvailable(form))
            fatal("lumox: %s=%s: this processor or build cannot run the %s kernels\n",
                  kernelFormVariable, value, value);
        return form;
    }
    // The value is untrusted: printed with its control bytes escaped, and cut short.
    const std::string shown = displayName(std::string(value, strnlen(value, 64)));
    fatal("lumox: %s=%s: not a kernel form (scalar, sse2, avx2 or avx512)\n", kernelFormVariable,
          shown.c_str());
}

}  // namespace lumox
