// What of a run's writes the disk is known to hold, which decides when a
// note may be stored (only once every byte before its stretch is durable)
// and when the end may be said (only once every byte is). After a failed
// sync nothing written since the last good one is known to be there.
#pragma once

#include <cstdint>

namespace cipher {

class DiskLedger {
public:
    // done: the first byte not done. durableTo: the bytes before it are on
    // the disk; a finish knows that only of those before its note's
    // stretch, and has the rest to write again. dirty: a sync is owed
    // before the first note, as a finish owes one whatever it writes.
    DiskLedger(std::int64_t done, std::int64_t durableTo, bool dirty)
        : done_(done),
          durableTo_(durableTo),
          writebackFrom_(done),
          dirty_(dirty)
    {
    }

    std::int64_t Done() const { return done_; }
    std::int64_t DurableTo() const { return durableTo_; }
    // Written since the last sync that went through.
    bool Dirty() const { return dirty_; }

    void Wrote(std::int64_t to)
    {
        done_ = to;
        dirty_ = true;
    }
    // Told after a sync that began once the bytes up to to were written.
    void Synced(std::int64_t to)
    {
        durableTo_ = to;
        dirty_ = done_ > to;
    }

    // Where the written bytes not yet sent to the disk start, and how
    // many: a run hands them over a step at a time, so that the disk works
    // while it reads and transforms.
    std::int64_t Unsent() const { return done_ - writebackFrom_; }
    std::int64_t UnsentFrom() const { return writebackFrom_; }
    void Sent() { writebackFrom_ = done_; }

private:
    std::int64_t done_;
    std::int64_t durableTo_;
    std::int64_t writebackFrom_;
    bool dirty_;
};

} // namespace cipher
