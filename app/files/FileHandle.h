// An open stdio file that is closed when its owner goes away, also when a fatal condition ends
// the run by unwinding.
#pragma once

#include <cstdio>
#include <memory>

namespace lumox {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Where a close can fail in a way that matters (a written archive), release() and check
// fclose's result instead.
using FileHandle = std::unique_ptr<FILE, FileCloser>;

}  // namespace lumox
