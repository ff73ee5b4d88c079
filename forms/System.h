#pragma once

#include <string>

namespace forms {

// Argument `index` of the command line (0: the program), as the platform
// splits it; empty when there is none.
std::string ParamStr(int index);

// Suspends the thread for about that many milliseconds.
void Sleep(unsigned milliseconds);

} // namespace forms
