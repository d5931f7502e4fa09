// LUMOX_KERNELS: every form the machine runs writes the same archive, and a value that names no
// form, or one this processor or build cannot run, ends the run before anything is written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/KernelChoice.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Sets LUMOX_KERNELS for the life of the object. The runs share the tests' model cache: a saved
// model is the same whichever form primed it, so the forms are compared here on the coding of
// the files (CI compares the golden archives per form with priming too).
class KernelVariable {
public:
    explicit KernelVariable(const std::string& value) {
        setenv(kernelFormVariable, value.c_str(), 1);
    }
    ~KernelVariable() { unsetenv(kernelFormVariable); }
    KernelVariable(const KernelVariable&) = delete;
    KernelVariable& operator=(const KernelVariable&) = delete;
};

TEST(KernelChoice, EveryAvailableFormWritesTheSameArchive) {
    ScratchDir dir;
    const std::string program = installIsolatedProgram(dir.path());
    const std::vector<std::string> names = {"english.txt", "binary.bin", "utf8.txt"};
    for (const std::string& name : names) copyFile(testData(name), dir / name);
    // Level 2 runs the order table and the mixer; level 4 adds the text submodels, whose
    // tables use both input layouts.
    for (const int level : {2, 4}) {
        std::string scalarArchive;
        for (MixerKernel form : allKernelForms) {
            if (!kernelFormAvailable(form)) continue;
            KernelVariable chosen(kernelFormName(form));
            const std::string archive = dir / (std::string("a-") + kernelFormName(form) + ".lmx");
            std::vector<std::string> args{program, levelOption(level), archive};
            args.insert(args.end(), names.begin(), names.end());
            const RunResult run = runProgram(args, dir.path());
            ASSERT_EQ(run.status, 0) << kernelFormName(form) << ": " << run.err;
            const std::string bytes = readFile(archive);
            if (form == MixerKernel::Scalar) {
                scalarArchive = bytes;
            } else {
                EXPECT_TRUE(bytes == scalarArchive)
                    << "level " << level << ": " << kernelFormName(form) << " differs from scalar";
            }
            std::filesystem::remove(archive);
        }
    }
}

TEST(KernelChoice, BadValuesEndTheRunBeforeAnythingIsWritten) {
    ScratchDir dir;
    copyFile(testData("english.txt"), dir / "english.txt");
    struct Case {
        std::string value, err;
    };
    std::vector<Case> cases = {
        {"avx", "lumox: LUMOX_KERNELS=avx: not a kernel form (scalar, sse2, avx2 or avx512)\n"},
        {"AVX2", "lumox: LUMOX_KERNELS=AVX2: not a kernel form (scalar, sse2, avx2 or avx512)\n"},
        {"avx2 ", "lumox: LUMOX_KERNELS=avx2 : not a kernel form (scalar, sse2, avx2 or avx512)\n"},
        {"sse2\x1b[2J",
         "lumox: LUMOX_KERNELS=sse2\\x1b[2J: not a kernel form (scalar, sse2, avx2 or avx512)\n"},
    };
    // A form this machine lacks (a Debug build lacks every vector form).
    for (MixerKernel form : allKernelForms) {
        if (kernelFormAvailable(form)) continue;
        const std::string name = kernelFormName(form);
        cases.push_back({name, "lumox: LUMOX_KERNELS=" + name +
                                   ": this processor or build cannot run the " + name +
                                   " kernels\n"});
        break;
    }
    for (const Case& c : cases) {
        KernelVariable chosen(c.value);
        const RunResult run = runLumox({"-2", "a.lmx", "english.txt"}, dir.path());
        EXPECT_EQ(run.status, 1) << c.value;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fileExists(dir / "a.lmx")) << c.value;
    }
}

}  // namespace
}  // namespace lumox::test
