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
// extends it.
bool OpenForUpdate(std::fstream& file, const std::string& path);
// Opens an existing regular file for reading only. A folder counts as not
// opened, although the stream library would open it and fail on the read.
bool OpenForReading(std::ifstream& file, const std::string& path);

// Leaves the read position at the start. False when the size cannot be told.
bool MeasureSize(std::istream& file, std::int64_t& size);

// Exactly len bytes at offset, or false.
bool ReadChunkAt(std::istream& file, std::int64_t offset, char* buf, std::int64_t len);
// All len bytes handed to the system at offset, or false.
bool WriteChunkAt(std::ostream& file, std::int64_t offset, const char* buf, std::int64_t len);

// Closes and tells whether whatever was still buffered reached the system.
bool CloseFile(std::fstream& file);
void CloseFile(std::ifstream& file);

} // namespace cipher
