// How a path panel fits a path that is wider than itself. The one thing a
// user must see before a run is which file it will rewrite, so the cut
// falls in the folders, never in the file name: the start of the path and
// its whole name stay in view. Both backends measure with their own fonts
// and draw what this gives them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace forms {

// What the panels put where text was left out.
inline constexpr char16_t Ellipsis = u'\u2026';

// path itself when it is at most width wide; else the start of the path, the
// ellipsis and the last separator with the name after it, keeping as much
// of the start as fits. When even the name does not fit, as much of the
// path's start and end as fits either side of the ellipsis. width and
// measure are in the same unit (pixels, for a backend). A surrogate pair is
// never split.
std::u16string ElidePath(const std::u16string& path, int width,
                         const std::function<int(std::u16string_view)>& measure);

} // namespace forms
