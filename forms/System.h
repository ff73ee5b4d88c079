#pragma once

#include <string>

namespace forms {

// Argument `index` of the command line (0: the program), as the platform
// splits it: bytes on POSIX, UTF-8 on Windows (WTF-8, so that any name
// arrives exactly); empty when there is none.
std::string ParamStr(int index);

// Whether the name is that of a folder (after following links); false for a
// file, for nothing, and for a name the system cannot look up. Bytes on
// POSIX, WTF-8 on Windows, as ParamStr gives them.
bool DirectoryExists(const std::string& name);

// Suspends the thread for about that many milliseconds.
void Sleep(unsigned milliseconds);

} // namespace forms
