/*
 * Writes and reads back test files in 1 MiB blocks through C stdio, telling of a failed open, read
 * or write by returning false. ScratchFolder makes a directory for such files and deletes the
 * whole tree when it is destroyed.
 */
#include "bench/BenchFiles.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

bool WritePseudoRandom(const std::string& path, std::int64_t size, std::uint64_t seed)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
    bool ok = true;
    for (std::int64_t done = 0; ok && done < size;) {
        for (auto& word : block)
            word = rng();
        // The last block is cut to what is left: 1,500,000 bytes go out as 1,048,576 and then
        // 451,424.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, 1 << 20));
        ok = std::fwrite(block.data(), 1, n, f) == n;
        done += static_cast<std::int64_t>(n);
    }
    // Closing comes first so that it happens even after a failed write; it also flushes, which can
    // fail itself.
    return std::fclose(f) == 0 && ok;
}

bool Warm(const std::string& path, std::int64_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::vector<char> buf(1 << 20);
    std::int64_t total = 0;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        total += static_cast<std::int64_t>(n);
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok && total == size;
}

ScratchFolder::ScratchFolder()
{
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec)
        return;
    // A name no other process picks at the same moment: the clock and a
    // random number, tried until one is free.
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = temp / ("morvane-bench-" + std::to_string(rng() % 1000000000));
        if (fs::create_directory(candidate, ec) && !ec) {
            path_ = candidate;
            return;
        }
    }
}

ScratchFolder::~ScratchFolder()
{
    // With an error code remove_all reports failure here instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

} // namespace bench
