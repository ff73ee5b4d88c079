#include "cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace cli {

namespace {

// A few redraws a second: enough to see it move, too few to cost anything.
constexpr std::chrono::milliseconds RedrawEvery{250};
// Before this the rate is mostly start-up noise.
constexpr double SteadyAfterSeconds = 0.5;

std::string Duration(double seconds)
{
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

} // namespace

std::string ProgressText(std::string_view name, std::int64_t done, std::int64_t total, double seconds,
                         std::size_t columns, std::int64_t from)
{
    std::string text = ": " + std::to_string(done) + " of " + std::to_string(total) + " bytes";
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    text += ", " + std::to_string(percent) + "%";
    if (seconds >= SteadyAfterSeconds && done > from) {
        const double rate = static_cast<double>(done - from) / seconds;
        char mib[32];
        std::snprintf(mib, sizeof mib, "%.1f", rate / (1024.0 * 1024.0));
        text += std::string(", ") + mib + " MiB/s, " + Duration(static_cast<double>(total - done) / rate) + " left";
    }
    if (columns > 0 && name.size() + text.size() >= columns) {
        const std::string_view dots = "...";
        const std::size_t room = columns - 1 > text.size() + dots.size() ? columns - 1 - text.size() - dots.size() : 0;
        std::string_view tail = name.substr(name.size() - std::min(room, name.size()));
        // Never half a UTF-8 character.
        while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80)
            tail.remove_prefix(1);
        return std::string(dots) + std::string(tail) + text;
    }
    return std::string(name) + text;
}

ProgressLine::ProgressLine(std::string name, std::size_t columns, Writer write)
    : name_(std::move(name)),
      columns_(columns),
      write_(std::move(write))
{
}

void ProgressLine::SetUp(std::int64_t total)
{
    total_ = total;
    start_ = Clock::now();
    if (columns_ > 0)
        Draw(0, start_);
}

void ProgressLine::Advanced(std::int64_t done)
{
    if (columns_ == 0)
        return;
    const auto now = Clock::now();
    if (now - drawn_ >= RedrawEvery)
        Draw(done, now);
}

void ProgressLine::Resumed(std::int64_t at)
{
    from_ = at;
    if (columns_ > 0)
        Draw(at, Clock::now());
}

// The line goes: the closing message takes its place.
void ProgressLine::Ended(const cipher::RunEnd&)
{
    if (columns_ == 0 || width_ == 0)
        return;
    std::string blank(width_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    write_(blank);
}

void ProgressLine::Draw(std::int64_t done, Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string text = ProgressText(name_, done, total_, seconds, columns_, from_);
    const std::size_t width = text.size();
    // Blanks over whatever the longer line before left, since not every
    // console knows the escape that clears to the end of the line.
    if (width < width_)
        text.append(width_ - width, ' ');
    text.insert(text.begin(), '\r');
    write_(text);
    width_ = std::max(width_, width);
    drawn_ = now;
}

} // namespace cli
