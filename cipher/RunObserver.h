// What a run tells its front end while it works: the window's counters, bar
// and message pump, or the command line's progress line, hang on this.
#pragma once

#include "cipher/RunMessages.h"

#include <cstdint>
#include <string>

namespace cipher {

// How a run that got as far as its first chunk ended.
struct RunEnd {
    std::int64_t total = 0;
    // The offset of the chunk that could not be read or written; -1 when
    // every byte was done and the file closed cleanly.
    std::int64_t failedAt = -1;
    // Why it stopped at failedAt: a read or write of the files, or, before
    // any byte from failedAt on was written, one of the Why* reasons of
    // StoppedBeforeText.
    const char* stoppedBefore = nullptr;

    bool Completed() const { return failedAt < 0; }
    // The closing message, the same in every front end.
    std::string Message() const
    {
        if (Completed())
            return MsgCompleted;
        return stoppedBefore ? StoppedBeforeText(failedAt, total, stoppedBefore) : FailedAtText(failedAt, total);
    }
};

class RunObserver {
public:
    // The files are open, measured and accepted; nothing is keyed or
    // written yet.
    virtual void SetUp(std::int64_t total) = 0;
    // The first done bytes are transformed and handed to the system.
    virtual void Advanced(std::int64_t done) = 0;
    // Straight after SetUp when a run finishes one that was killed: the
    // first at bytes were done before this run began.
    virtual void Resumed(std::int64_t at) { Advanced(at); }
    // The files are closed and the keyed state forgotten.
    virtual void Ended(const RunEnd& end) = 0;

protected:
    ~RunObserver() = default;
};

} // namespace cipher
