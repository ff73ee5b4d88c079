#include "cipher/ChunkWalk.h"

#include "cipher/FileStreams.h"

#include <algorithm>
#include <memory>

namespace cipher {

RunEnd WalkChunks(std::fstream& target, std::ifstream* key, std::int64_t total, ChunkRule& rule, RunObserver& observer)
{
    observer.SetUp(total);
    rule.Key();

    const auto buffer = std::make_unique<char[]>(ChunkSize);
    const auto keyBuffer = key ? std::make_unique<char[]>(ChunkSize) : nullptr;
    std::int64_t done = 0;
    std::int64_t chunk = ChunkSize;
    std::int64_t failedAt = -1;
    // Both files were opened unbuffered (OpenForUpdate, OpenForReading).
    StreamCursor targetAt{.writesThrough = true};
    StreamCursor keyAt;
    while (done < total) {
        if (total - done < chunk)
            chunk = total - done;
        if (!ReadChunkAt(target, targetAt, done, buffer.get(), chunk) ||
            (key && !ReadChunkAt(*key, keyAt, done, keyBuffer.get(), chunk))) {
            failedAt = done;
            break;
        }
        rule.Apply(reinterpret_cast<std::uint8_t*>(buffer.get()),
                   reinterpret_cast<const std::uint8_t*>(keyBuffer.get()), static_cast<std::size_t>(chunk));
        if (!WriteChunkAt(target, targetAt, done, buffer.get(), chunk)) {
            failedAt = done;
            break;
        }
        done += chunk;
        observer.Advanced(done);
    }

    // A close that fails may have lost the last chunk written.
    if (!CloseFile(target) && failedAt < 0)
        failedAt = done - std::min(done, chunk);
    if (key)
        CloseFile(*key);
    rule.Forget();

    const RunEnd end{total, failedAt};
    observer.Ended(end);
    return end;
}

} // namespace cipher
