#include "cipher/RunBeside.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <utility>

namespace cipher {

namespace {

std::atomic<bool> g_walkBeside{true};

// How often a hearer of the latest count looks for it: about once a frame
// of a display, which shows no more. Looking more often took time from the
// walk (0.82 to 0.88 of its yardstick at 4 ms, 0.86 to 0.88 at 16).
constexpr std::chrono::milliseconds LatestLook{16};

// Thrown on the walk's thread once the hearer has failed: the walk unwinds
// and writes nothing more, as it would if it ran on the hearer's thread and
// the hearer's exception came through it.
struct Abandoned {};

} // namespace

void WalkBeside(bool beside)
{
    g_walkBeside = beside;
}

RunBeside::RunBeside(RunObserver& hearer, Pace pace, std::size_t lead)
    : hearer_(hearer),
      pace_(pace),
      lead_(lead < 1 ? 1 : lead)
{
}

RunEnd RunBeside::Walk(const std::function<RunEnd(RunObserver&)>& walk)
{
    if (!g_walkBeside)
        return walk(hearer_);

    {
        const std::lock_guard lock(mutex_);
        events_.clear();
        abandoned_ = false;
        posted_ = heard_ = 0;
    }
    RunEnd result;
    std::exception_ptr walkFailure;
    std::thread walker([&] {
        {
            const std::lock_guard lock(mutex_);
            walker_ = std::this_thread::get_id();
        }
        try {
            result = walk(relay_);
        } catch (const Abandoned&) {
        } catch (...) {
            walkFailure = std::current_exception();
        }
        Post({Kind::Over, 0, {}}, false);
    });

    std::exception_ptr hearerFailure;
    for (;;) {
        Event event;
        bool makeRoom = false;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return !events_.empty(); };
            if (pace_ == Pace::Latest) {
                // The count is not worth a wake of its own: it is looked
                // for about once a frame. Every other event wakes.
                while (!ready())
                    changed_.wait_for(lock, LatestLook);
            } else {
                changed_.wait(lock, ready);
            }
            event = events_.front();
            events_.pop_front();
            // A walk waiting for room goes on once half its lead is free,
            // not at every event: waking a thread costs the window more
            // than hearing a chunk.
            makeRoom = waitingForRoom_ && events_.size() <= lead_ / 2;
            if (makeRoom)
                waitingForRoom_ = false;
        }
        if (makeRoom)
            changed_.notify_all();
        if (event.kind == Kind::Over)
            break;
        if (hearerFailure)
            continue;
        try {
            Hear(event);
        } catch (...) {
            hearerFailure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            heard_ = event.number;
            abandoned_ = hearerFailure != nullptr;
        }
        // Only a walk waiting for this event to be heard, or to learn that
        // the hearer failed, needs waking.
        if (event.waited || hearerFailure)
            changed_.notify_all();
    }
    walker.join();
    {
        const std::lock_guard lock(mutex_);
        walker_ = {};
    }
    if (hearerFailure)
        std::rethrow_exception(hearerFailure);
    if (walkFailure)
        std::rethrow_exception(walkFailure);
    return result;
}

std::string RunBeside::Ask(const std::function<std::string()>& ask)
{
    {
        std::unique_lock lock(mutex_);
        if (walker_ == std::thread::id{} || walker_ != std::this_thread::get_id()) {
            lock.unlock();
            return ask();
        }
        ask_ = &ask;
    }
    Post({Kind::Ask, 0, {}}, true);
    std::unique_lock lock(mutex_);
    ask_ = nullptr;
    // Swapped out rather than copied: the answer may be a password, and
    // no copy of it is left behind here.
    std::string answer;
    answer.swap(answer_);
    return answer;
}

void RunBeside::Post(Event event, bool waitUntilHeard)
{
    std::unique_lock lock(mutex_);
    // The walk's last word goes through whatever became of the hearer.
    if (abandoned_ && event.kind != Kind::Over)
        throw Abandoned{};
    event.number = ++posted_;
    event.waited = waitUntilHeard;
    events_.push_back(event);
    changed_.notify_all();
    if (!waitUntilHeard)
        return;
    changed_.wait(lock, [&] { return heard_ >= event.number || abandoned_; });
    if (abandoned_)
        throw Abandoned{};
}

void RunBeside::PostProgress(std::int64_t done)
{
    std::unique_lock lock(mutex_);
    if (abandoned_)
        throw Abandoned{};
    if (pace_ == Pace::Latest) {
        if (!events_.empty() && events_.back().kind == Kind::Advanced)
            events_.back().value = done;
        else
            events_.push_back({Kind::Advanced, done, {}, ++posted_});
        return;
    }
    while (events_.size() >= lead_ && !abandoned_) {
        waitingForRoom_ = true;
        changed_.wait(lock);
    }
    if (abandoned_)
        throw Abandoned{};
    events_.push_back({Kind::Advanced, done, {}, ++posted_});
    changed_.notify_all();
}

void RunBeside::Hear(const Event& event)
{
    switch (event.kind) {
    case Kind::SetUp: hearer_.SetUp(event.value); break;
    case Kind::Resumed: hearer_.Resumed(event.value); break;
    case Kind::Advanced: hearer_.Advanced(event.value); break;
    case Kind::Ended: hearer_.Ended(event.end); break;
    case Kind::Ask: {
        const std::function<std::string()>* ask = nullptr;
        {
            const std::lock_guard lock(mutex_);
            ask = ask_;
        }
        std::string answer = (*ask)();
        const std::lock_guard lock(mutex_);
        answer_.swap(answer);
        break;
    }
    case Kind::Over: break;
    }
}

} // namespace cipher
