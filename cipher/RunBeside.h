// A run's walk on a thread of its own, its observer's events heard on the
// thread that started it. The window's thread keeps its display, its message
// pump and its pause between chunks, while the walk already reads,
// transforms and writes the next chunk: a run then takes about as long as
// the slower of the two, not the two one after the other. The file sees the
// same reads, writes, syncs and notes in the same order as a walk on the
// window's thread would make them.
#pragma once

#include "cipher/RunObserver.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace cipher {

class RunBeside {
public:
    // How the walk keeps step with the hearer.
    enum class Pace {
        // The hearer hears every chunk, and the walk is never more than
        // `lead` chunks' events ahead of it: a pause after each chunk stays
        // a pause after each chunk, while the walk can sync its stretch
        // without the hearer waiting for it.
        EveryChunk,
        // The walk never waits for the hearer, which hears the latest
        // progress whenever it comes back for more.
        Latest,
    };

    // lead: how many events the walk may have waiting for the hearer; the
    // latest pace keeps one.
    RunBeside(RunObserver& hearer, Pace pace, std::size_t lead = 1);
    RunBeside(const RunBeside&) = delete;
    RunBeside& operator=(const RunBeside&) = delete;

    // Runs walk on a thread of its own, with an observer that hands every
    // event to the hearer on this thread, in order, and returns what walk
    // returned once it has ended and every event has been heard.
    RunEnd Walk(const std::function<RunEnd(RunObserver&)>& walk);

    // From the walk's thread: runs ask on the thread that started the walk,
    // after the events before it, and waits for its answer. From any other
    // thread, or with no walk going: runs it at once. What the walk needs of
    // the window (a password box) is read where the window lives.
    std::string Ask(const std::function<std::string()>& ask);

private:
    enum class Kind { SetUp, Resumed, Advanced, Ended, Ask, Over };
    struct Event {
        Kind kind = Kind::Over;
        std::int64_t value = 0;
        RunEnd end;
        std::uint64_t number = 0;
        // The walk waits until it is heard.
        bool waited = false;
    };

    // The walk's observer. The set-up and a resumed start are heard before
    // the walk goes on: a hearer that fails there leaves the file as it
    // found it, as it would if the walk ran on the hearer's thread.
    class Relay final : public RunObserver {
    public:
        explicit Relay(RunBeside& beside)
            : beside_(beside)
        {
        }
        void SetUp(std::int64_t total) override { beside_.Post({Kind::SetUp, total, {}}, true); }
        void Resumed(std::int64_t at) override { beside_.Post({Kind::Resumed, at, {}}, true); }
        void Advanced(std::int64_t done) override { beside_.PostProgress(done); }
        void Ended(const RunEnd& end) override { beside_.Post({Kind::Ended, 0, end}, false); }

    private:
        RunBeside& beside_;
    };

    // From the walk's thread. Once the hearer has failed they throw, and
    // the walk unwinds.
    void Post(Event event, bool waitUntilHeard);
    void PostProgress(std::int64_t done);
    void Hear(const Event& event);

    RunObserver& hearer_;
    const Pace pace_;
    const std::size_t lead_;
    Relay relay_{*this};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id walker_;
    std::deque<Event> events_;
    std::uint64_t posted_ = 0;
    std::uint64_t heard_ = 0;
    // The walk waits for room in its lead.
    bool waitingForRoom_ = false;
    // The hearer failed: the walk is to write nothing more.
    bool abandoned_ = false;
    // The question the walk waits on, and its answer once given.
    const std::function<std::string()>* ask_ = nullptr;
    std::string answer_;
};

// A switch the programs never touch: tests that step in at an exact chunk
// walk on the hearer's own thread, so that the file is where the display
// says it is.
void WalkBeside(bool beside);

} // namespace cipher
