#pragma once

#include <string>

namespace forms {

// Argument `index` of the command line (0: the program), as the platform
// splits it: bytes on POSIX, UTF-8 on Windows (WTF-8, so that any name
// arrives exactly); empty when there is none.
std::string ParamStr(int index);

// Suspends the thread for about that many milliseconds.
void Sleep(unsigned milliseconds);

} // namespace forms
