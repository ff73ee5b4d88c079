// The files the whole-run benchmarks rewrite: pseudo-random bytes, written
// once and read back once so that every run finds them in the page cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

// Writes `size` bytes that depend on `seed` alone to a new file.
bool WritePseudoRandom(const std::string& path, std::int64_t size, std::uint64_t seed);
// Reads the whole file once; true when it holds `size` bytes.
bool Warm(const std::string& path, std::int64_t size);

// A folder of its own in the system's temporary folder, removed with
// everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when no folder could be made.
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace bench
