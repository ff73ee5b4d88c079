// What the Linux benchmarks of whole runs share: the warm 1 GiB target and
// key file that main() makes, and the plain read()+pwrite() rewrite of the
// target that every whole run is set against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace benchmark {
class State;
}

namespace bench {

inline constexpr std::int64_t kRunFileSize = std::int64_t(1) << 30;
// Each whole run is measured this many times; a pass rewrites the file once.
inline constexpr int kRunPasses = 5;

struct RunFiles {
    std::string target;
    std::string key;
};
extern RunFiles g_runFiles;

// Writes back what earlier passes left dirty, so that every pass starts
// with the target's pages clean, as a file a user picks usually is.
bool Settle(const std::string& path);

// The read()+pwrite() rewrite's median pass in seconds; 0 until it has run.
double LimitMedianSeconds();
// The same with a read() of the key file's chunk between the two.
double XorLimitMedianSeconds();
// What an XOR run that promises its bytes are on the disk is set against:
// pread of the target's and the key's chunk and pwrite of the target's,
// then one fdatasync. One pass in seconds, the target settled first;
// nothing when it failed, which state is told.
std::optional<double> TimeDurableXorLimit(benchmark::State& state);

} // namespace bench
