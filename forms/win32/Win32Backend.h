// What the Win32 backend offers beyond the layer: tests hand it the command
// line that ParamStr answers from.
#pragma once

#include <optional>
#include <string>

namespace forms::win32 {

// Replaces the process's own command line for ParamStr, in UTF-8; nullopt
// restores it.
void SetCommandLine(std::optional<std::string> line);

} // namespace forms::win32
