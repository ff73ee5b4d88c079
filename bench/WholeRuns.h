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
// The disk of the machines these run on is shared and virtual, and single
// passes from it differ by half: each figure is a median of nine.
inline constexpr int kRunPasses = 9;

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
// What a run that promises its bytes are on the disk is set against: pread
// and pwrite of each chunk (with a pread of the key's chunk between them,
// withKey) and one fdatasync at the end. One pass in seconds, the target
// settled first and, fromDisk, both files dropped from the cache; nothing
// when it failed, which state is told.
std::optional<double> TimeDurableLimit(benchmark::State& state, bool withKey, bool fromDisk);
// Writes back the target's and the key's dirty pages and drops all their
// pages from the cache; false when it failed, which state is told.
bool DropRunFiles(benchmark::State& state);

} // namespace bench
