// The command line's progress: one line on a terminal, redrawn in place a few
// times a second, gone when the run ends. Nothing at all when standard error
// is a file or a pipe, where redrawn lines would pile up.
#pragma once

#include "cipher/RunObserver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

// "NAME: DONE of TOTAL bytes, P%, R MiB/s, T left"; the rate and the time
// left only once some time has passed. With columns (0: no limit) the name
// loses its start to "..." so that the line stays narrower than the
// terminal: a line that wraps can no longer be redrawn in place.
// from: the bytes done before this run began, which count toward the
// percentage and not toward the rate.
std::string ProgressText(std::string_view name, std::int64_t done, std::int64_t total, double seconds,
                         std::size_t columns = 0, std::int64_t from = 0);

class ProgressLine final : public cipher::RunObserver {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(std::string_view)>;

    // columns: the terminal's width; 0 when standard error is no terminal,
    // and then nothing is drawn at all.
    ProgressLine(std::string name, std::size_t columns, Writer write);

    void SetUp(std::int64_t total) override;
    void Advanced(std::int64_t done) override;
    void Resumed(std::int64_t at) override;
    void Ended(const cipher::RunEnd& end) override;

private:
    void Draw(std::int64_t done, Clock::time_point now);

    std::string name_;
    std::size_t columns_;
    Writer write_;
    std::int64_t total_ = 0;
    std::int64_t from_ = 0;
    Clock::time_point start_{};
    Clock::time_point drawn_{};
    std::size_t width_ = 0;
};

} // namespace cli
