// The runs' files: an existing file read and written at offsets, with every
// failure reported by the return value. A run never trusts a call it has not
// checked: a short read, a failed write or a failed close must not end in a
// report of success.
//
// The walk and the note checks see a file only as a RunFile, so a test can
// put one that fails on demand in the place of the system's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cipher {

// The most one read or write moves.
constexpr std::int64_t ChunkSize = 65536;

class RunFile {
public:
    virtual ~RunFile() = default;

    // False when the size cannot be told.
    virtual bool Size(std::int64_t& size) = 0;
    // Exactly len bytes at offset, or false. The file's own position plays
    // no part, so reads and writes at any offsets may follow each other.
    virtual bool ReadAt(std::int64_t offset, char* buf, std::int64_t len) = 0;
    // All len bytes handed to the system at offset, or false; false may
    // still leave part of them written.
    virtual bool WriteAt(std::int64_t offset, const char* buf, std::int64_t len) = 0;
    // Makes every byte written so far durable: on the disk, not only in the
    // system's cache, before it returns. False when the system reports that
    // some of them may not be.
    virtual bool Sync() = 0;
    // Asks the system to start moving the bytes written in this range to
    // the disk without waiting for them, so that the next Sync finds little
    // left to do. Where the system has no such call, nothing.
    virtual void StartWriteback(std::int64_t, std::int64_t) {}
    // Tells the system the file will be read from start to end, so that it
    // reads further ahead. Where the system has no such call, nothing.
    virtual void WillReadInOrder() {}
    // Asks the system to start reading this range into its cache, for a
    // read that comes later. Where the system has no such call, nothing.
    virtual void WillRead(std::int64_t, std::int64_t) {}
    // False when the system reports that something written may be lost.
    // Nothing may be called after it.
    virtual bool Close() = 0;
};

// A file of the system's. Nothing is buffered: a chunk goes straight between
// the caller's buffer and the system, and a write that fails fails at once.
class SystemFile final : public RunFile {
public:
    // Closes what no Close closed, without a word: a run that got this far
    // has already failed or been refused.
    ~SystemFile() override;
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    bool Size(std::int64_t& size) override;
    bool ReadAt(std::int64_t offset, char* buf, std::int64_t len) override;
    bool WriteAt(std::int64_t offset, const char* buf, std::int64_t len) override;
    bool Sync() override;
    void StartWriteback(std::int64_t offset, std::int64_t len) override;
    void WillReadInOrder() override;
    void WillRead(std::int64_t offset, std::int64_t len) override;
    bool Close() override;

    // Holds the file for this run against every other run of Morvane's,
    // in any process: exclusive for a target, shared for a key file. Other
    // programs may still read it. The hold outlives Close, so that the run
    // keeps the file until its note is gone, and ends with this object.
    // False when another run holds the file; a file system that takes no
    // holds at all lets every run through, as before.
    bool HoldForRun(bool exclusive);

#ifndef _WIN32
    // -1 once closed.
    int Descriptor() const { return fd_; }
#else
    // The HANDLE, for the engine's own platform files.
    void* NativeHandle() const { return handle_; }
#endif

private:
    friend std::unique_ptr<SystemFile> OpenForUpdate(const std::string& path);
    friend std::unique_ptr<SystemFile> OpenForReading(const std::string& path);

#ifdef _WIN32
    // A HANDLE, kept as what it is underneath so that no user of this
    // header needs <windows.h>.
    explicit SystemFile(void* handle)
        : handle_(handle)
    {
    }
    void* handle_;
    // A second handle of the same opening, which keeps the run's lock once
    // handle_ is closed.
    void* hold_ = nullptr;
#else
    explicit SystemFile(int fd)
        : fd_(fd)
    {
    }
    int fd_;
    // A copy of the descriptor that holds the run's lock once fd_ is closed.
    int hold_ = -1;
#endif
};

// An existing file opened for reading and writing, or null; never created,
// truncated or extended.
std::unique_ptr<SystemFile> OpenForUpdate(const std::string& path);
// An existing file opened for reading only, or null. A folder counts as not
// opened: it is no key file.
std::unique_ptr<SystemFile> OpenForReading(const std::string& path);

} // namespace cipher
