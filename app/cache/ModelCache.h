// Primed models kept between runs: where they live, and priming that uses them.
#pragma once

#include <cstdint>
#include <string>

#include "app/cache/ModelSnapshot.h"
#include "app/cache/PrimingDictionary.h"
#include "coding/RunContext.h"

namespace lumox {

// The snapshots in a cache directory together stay below this: after one is written, the
// least recently used (loaded or written) are removed until the rest fit. Every level of one
// dictionary takes about 500 MB together.
constexpr uint64_t modelCacheLimitBytes = uint64_t{512} << 20;

// $LUMOX_CACHE_DIR, else $XDG_CACHE_HOME/lumox, else $HOME/.cache/lumox; empty when
// LUMOX_CACHE_DIR is "off" or no directory is known.
std::string modelCacheDirectory();

// "model-<level>-<the dictionary digest in 16 hex digits>.snapshot": one file per level and
// dictionary, which a snapshot of another build replaces.
std::string snapshotFileName(const SnapshotKey& key);

enum class CacheLoad { loaded, missing, rejected };

// Loads the snapshot for `key` from `directory` into `model` (see readModelSnapshot: after
// anything but `loaded` the model must be restarted before it is primed).
CacheLoad loadCachedModel(const std::string& directory, const SnapshotKey& key,
                          ModelContext& model);

// Saves the primed `model` as the snapshot for `key` in `directory` (created if need be): under
// a temporary name, renamed into place, so that no run ever sees half a file. Then trims the
// directory to modelCacheLimitBytes. False when the snapshot could not be saved.
bool storeCachedModel(const std::string& directory, const SnapshotKey& key, ModelContext& model);

// Brings the model, created with its tables unfilled (createHistory(level, TableFill::none)),
// to its primed state: from the cache when it holds a good snapshot for this level, dictionary
// and program, otherwise by filling the tables, priming and then saving a snapshot. Either way
// the model is bit for bit what priming gives. Silent, unless `reportCache` (-v) or
// LUMOX_CACHE_VERBOSE is set, when one line on standard error says what the cache did.
void primeModelCached(RunContext& run, const PrimingDictionary& dictionary,
                      bool reportCache = false);

}  // namespace lumox
