// What the Win32 backend offers beyond the layer: tests hand it the command
// line that ParamStr answers from, and the taskbar the runs report to.
#pragma once

#include <optional>
#include <string>

struct ITaskbarList3;

namespace forms::win32 {

// Replaces the process's own command line for ParamStr, in UTF-8; nullopt
// restores it.
void SetCommandLine(std::optional<std::string> line);

// The taskbar list that runs report their progress to from now on, in place
// of the shell's; null gives the shell's back. The caller keeps it alive.
void ReplaceTaskbarList(ITaskbarList3* list);

} // namespace forms::win32
