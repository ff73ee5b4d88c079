// The one chunk loop of both runs, and with it the failure rule: a failed
// read or write ends the run at that chunk's offset, a failed close at the
// last chunk's, and nothing after a failure counts as completed. The target
// is never created, truncated or extended: every chunk goes back where it
// came from, with the length it was read with.
#pragma once

#include "cipher/ChunkRules.h"
#include "cipher/RunObserver.h"

#include <cstdint>
#include <fstream>

namespace cipher {

// Rewrites the first total bytes of target with rule, reading the key
// file's bytes at the same offsets when key is given; then closes target,
// then key. The observer hears the set-up, every chunk and the end.
RunEnd WalkChunks(std::fstream& target, std::ifstream* key, std::int64_t total, ChunkRule& rule, RunObserver& observer);

} // namespace cipher
