// File names as morvane-cli prints them. Names come from wherever files came
// from (an archive, another account's folder), so none may steer the
// terminal it is shown on, or the shell a suggested command is pasted into.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// name with each control character (C0, DEL, and C1 written in UTF-8) shown
// as \xHH, so that no escape sequence reaches the terminal.
std::string Shown(std::string_view name);

// name as one word of a command line to paste: quoted for the POSIX shell
// (for cmd and PowerShell on Windows) unless it holds nothing a shell reads
// specially, and shown as Shown does.
std::string ShellWord(std::string_view name);

} // namespace cli
