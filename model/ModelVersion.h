// The version of what the model computes, for saved model states.
#pragma once

#include <cstdint>

namespace lumox {

// Raise this with every change that alters a single predicted bit, or what priming leaves in
// the model: a model state saved by an earlier version is then never loaded. (The build also
// digests the model's sources into the key of a saved state; this number covers what a source
// digest cannot see, such as a change of compiler options.)
constexpr uint32_t modelVersion = 1;

}  // namespace lumox
