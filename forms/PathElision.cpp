#include "forms/PathElision.h"

#include <cstddef>

namespace forms {

namespace {
bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Moves a cut that would fall between the two halves of a pair one unit
// towards the text that is dropped anyway.
std::size_t HeadCut(const std::u16string& text, std::size_t at)
{
    return at > 0 && at < text.size() && IsLowSurrogate(text[at]) ? at - 1 : at;
}

std::size_t TailCut(const std::u16string& text, std::size_t at)
{
    return at < text.size() && IsLowSurrogate(text[at]) ? at + 1 : at;
}

// The largest n in [0, limit] for which fits(n) holds, given that fits only
// ever goes from true to false as n grows; -1 when not even fits(0) holds.
// Measuring is a font call per try, so the search halves.
long LargestFitting(std::size_t limit, const std::function<bool(std::size_t)>& fits)
{
    if (!fits(0))
        return -1;
    std::size_t low = 0, high = limit;
    while (low < high) {
        const std::size_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return static_cast<long>(low);
}
} // namespace

std::u16string ElidePath(const std::u16string& path, int width,
                         const std::function<int(std::u16string_view)>& measure)
{
    if (measure(path) <= width)
        return path;

    const std::size_t separator = path.find_last_of(u"/\\");
    if (separator != std::u16string::npos && separator > 0) {
        const std::u16string name = path.substr(separator);
        const auto shown = [&](std::size_t head) { return path.substr(0, HeadCut(path, head)) + Ellipsis + name; };
        // At least one unit of the start: a path shown as the ellipsis and
        // its name alone would hide which tree the file is in.
        const long head = LargestFitting(separator, [&](std::size_t n) { return measure(shown(n)) <= width; });
        if (head >= 1)
            return shown(static_cast<std::size_t>(head));
    }

    // The name alone is too wide: both ends of it, the start a unit ahead.
    const auto shown = [&](std::size_t kept) {
        const std::size_t back = kept / 2;
        return path.substr(0, HeadCut(path, kept - back)) + Ellipsis +
               path.substr(TailCut(path, path.size() - back));
    };
    const long kept = LargestFitting(path.size() - 1, [&](std::size_t n) { return measure(shown(n)) <= width; });
    return kept < 0 ? std::u16string() : shown(static_cast<std::size_t>(kept));
}

} // namespace forms
