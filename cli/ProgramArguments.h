// The program's arguments as the engine takes paths: bytes on POSIX, WTF-8
// of the UTF-16 command line on Windows, where the narrow argv would have
// lost every character outside the ANSI code page.
#pragma once

#include <string>
#include <vector>

namespace cli {

std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace cli
