// A walk on a thread of its own, heard on the thread that started it: every
// event there and in order, the walk at most a chunk ahead of a hearer that
// pauses after each chunk, and never held back by one that only wants the
// latest count.
#include "cipher/RunBeside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cipher {
namespace {

constexpr std::int64_t Chunks = 50;

// What a hearer heard, each event with the thread it was heard on.
struct Heard final : RunObserver {
    std::vector<std::string> events;
    std::vector<std::int64_t> progress;
    bool allHere = true;
    std::thread::id here = std::this_thread::get_id();
    std::function<void(std::int64_t)> onAdvanced;

    void Note(const std::string& event)
    {
        events.push_back(event);
        allHere = allHere && std::this_thread::get_id() == here;
    }
    void SetUp(std::int64_t total) override { Note("set up " + std::to_string(total)); }
    void Advanced(std::int64_t done) override
    {
        Note("advanced");
        progress.push_back(done);
        if (onAdvanced)
            onAdvanced(done);
    }
    void Ended(const RunEnd& end) override { Note("ended at " + std::to_string(end.failedAt)); }
};

// A walk of Chunks chunks that counts each chunk before it reports it.
RunEnd CountedWalk(RunObserver& observer, std::atomic<std::int64_t>& worked)
{
    observer.SetUp(Chunks);
    for (std::int64_t chunk = 1; chunk <= Chunks; ++chunk) {
        worked = chunk;
        observer.Advanced(chunk);
    }
    const RunEnd end{Chunks, -1};
    observer.Ended(end);
    return end;
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(RunBeside, EveryChunkIsHeardHereInOrderWithTheWalkAtMostItsLeadAhead)
{
    Heard heard;
    std::atomic<std::int64_t> worked{0};
    std::int64_t mostAhead = 0;
    bool overlapped = false;
    constexpr std::size_t Lead = 3;
    heard.onAdvanced = [&](std::int64_t done) {
        // The walk goes on while the hearer pauses...
        if (done == 1)
            overlapped = WaitUntil([&] { return worked >= static_cast<std::int64_t>(1 + Lead); });
        // ...but no further than its lead, and the chunk it works on.
        mostAhead = std::max(mostAhead, worked - done);
    };
    RunBeside beside(heard, RunBeside::Pace::EveryChunk, Lead);
    const RunEnd end = beside.Walk([&](RunObserver& relay) { return CountedWalk(relay, worked); });

    EXPECT_TRUE(end.Completed());
    EXPECT_TRUE(heard.allHere);
    EXPECT_TRUE(overlapped);
    EXPECT_LE(mostAhead, static_cast<std::int64_t>(Lead) + 1);
    std::vector<std::int64_t> every;
    for (std::int64_t chunk = 1; chunk <= Chunks; ++chunk)
        every.push_back(chunk);
    EXPECT_EQ(every, heard.progress);
    ASSERT_EQ(heard.events.size(), static_cast<std::size_t>(Chunks + 2));
    EXPECT_EQ("set up 50", heard.events.front());
    EXPECT_EQ("ended at -1", heard.events.back());
}

TEST(RunBeside, TheLatestCountNeverHoldsTheWalkBack)
{
    Heard heard;
    std::atomic<std::int64_t> worked{0};
    bool walkedOn = false;
    // A hearer stuck in the first count it hears: the walk finishes
    // meanwhile.
    heard.onAdvanced = [&](std::int64_t) {
        if (heard.progress.size() == 1)
            walkedOn = WaitUntil([&] { return worked == Chunks; });
    };
    RunBeside beside(heard, RunBeside::Pace::Latest);
    beside.Walk([&](RunObserver& relay) { return CountedWalk(relay, worked); });

    EXPECT_TRUE(walkedOn);
    EXPECT_TRUE(heard.allHere);
    ASSERT_FALSE(heard.progress.empty());
    EXPECT_EQ(Chunks, heard.progress.back());
    EXPECT_TRUE(std::is_sorted(heard.progress.begin(), heard.progress.end()));
    EXPECT_EQ("ended at -1", heard.events.back());
}

TEST(RunBeside, AQuestionFromTheWalkIsAnsweredHereAfterTheEventsBeforeIt)
{
    Heard heard;
    std::thread::id answeredOn;
    std::size_t eventsBefore = 0;
    RunBeside beside(heard, RunBeside::Pace::EveryChunk);
    const auto ask = [&] {
        answeredOn = std::this_thread::get_id();
        eventsBefore = heard.events.size();
        return std::string("Vault-Key-7319");
    };
    std::string answer;
    beside.Walk([&](RunObserver& relay) {
        relay.SetUp(1);
        answer = beside.Ask(ask);
        relay.Ended({1, -1});
        return RunEnd{1, -1};
    });
    EXPECT_EQ("Vault-Key-7319", answer);
    EXPECT_EQ(heard.here, answeredOn);
    EXPECT_EQ(1u, eventsBefore);

    // With no walk going, asked at once.
    EXPECT_EQ("Vault-Key-7319", beside.Ask(ask));
}

TEST(RunBeside, AWalkThatThrowsThrowsHereOnceItsEventsAreHeard)
{
    Heard heard;
    RunBeside beside(heard, RunBeside::Pace::EveryChunk);
    EXPECT_THROW(beside.Walk([](RunObserver& relay) -> RunEnd {
        relay.SetUp(1);
        throw std::runtime_error("out of memory");
    }),
                 std::runtime_error);
    EXPECT_EQ(std::vector<std::string>{"set up 1"}, heard.events);
}

TEST(RunBeside, AHearerThatFailsStopsTheWalk)
{
    struct Failed {};
    // In the set-up, before the walk's first chunk: nothing is worked. In
    // a count: the walk stops within its lead.
    for (const std::int64_t failAt : {std::int64_t{0}, std::int64_t{5}}) {
        SCOPED_TRACE("hearer fails at " + std::to_string(failAt));
        struct Failing final : RunObserver {
            std::int64_t failAt;
            void SetUp(std::int64_t) override
            {
                if (failAt == 0)
                    throw Failed{};
            }
            void Advanced(std::int64_t done) override
            {
                if (done == failAt)
                    throw Failed{};
            }
            void Ended(const RunEnd&) override {}
        } hearer;
        hearer.failAt = failAt;
        std::atomic<std::int64_t> worked{0};
        constexpr std::size_t Lead = 2;
        RunBeside beside(hearer, RunBeside::Pace::EveryChunk, Lead);
        EXPECT_THROW(beside.Walk([&](RunObserver& relay) { return CountedWalk(relay, worked); }), Failed);
        if (failAt == 0)
            EXPECT_EQ(0, worked);
        else
            EXPECT_LE(worked, failAt + static_cast<std::int64_t>(Lead) + 1);
    }
}

} // namespace
} // namespace cipher
