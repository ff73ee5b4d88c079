// Positioned chunk I/O over the standard file streams, with every failure
// reported by the return value. The runs never trust a stream operation they
// have not checked: a short read, a failed write or a failed close must not
// end in a report of success.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace cipher {

// The most one read or write moves.
constexpr std::int64_t ChunkSize = 65536;

// Opens an existing file for reading and writing; never creates, truncates or
// extends it. The stream is unbuffered: a chunk goes straight between the
// caller's buffer and the system, and a write that fails fails at once.
bool OpenForUpdate(std::fstream& file, const std::string& path);
// Opens an existing regular file for reading only, unbuffered as above. A
// folder counts as not opened, although the stream library would open it and
// fail on the read.
bool OpenForReading(std::ifstream& file, const std::string& path);

// Leaves the read position at the start. False when the size cannot be told.
bool MeasureSize(std::istream& file, std::int64_t& size);

// What the chunk functions remember of one stream between calls. A chunk
// that follows on from the last one then needs no seek, which is what every
// key chunk and every next target chunk does; each seek is a system call.
struct StreamCursor {
    static constexpr std::int64_t Unknown = -1;
    // Where the stream stands as these functions left it; Unknown at first
    // and after any failure, so the next call seeks.
    std::int64_t at = Unknown;
    // Every write reaches the system at once (the stream was opened by
    // OpenForUpdate), so a flush would have nothing left to hand on.
    bool writesThrough = false;
};

// Exactly len bytes at offset, or false.
bool ReadChunkAt(std::istream& file, StreamCursor& cursor, std::int64_t offset, char* buf, std::int64_t len);
// All len bytes handed to the system at offset, or false.
bool WriteChunkAt(std::ostream& file, StreamCursor& cursor, std::int64_t offset, const char* buf, std::int64_t len);

// Whether the file still reaches offset + len, for a chunk read a while ago:
// writing it back into a file shortened since would extend the file again.
// size: what the file measured; the stream is left at offset when it holds.
bool StillReaches(std::iostream& file, StreamCursor& cursor, std::int64_t offset, std::int64_t len, std::int64_t size);

// Closes and tells whether whatever was still buffered reached the system.
bool CloseFile(std::fstream& file);
void CloseFile(std::ifstream& file);

} // namespace cipher
