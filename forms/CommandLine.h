// How a Windows command line falls apart into arguments. The Win32 backend
// answers ParamStr with it; it is plain string work, so it is tested anywhere.
#pragma once

#include <string>
#include <string_view>

namespace forms {

// Argument `index` (0: the program's own name) of `commandLine`: arguments
// are separated by runs of blanks and control characters; a stretch in
// double quotes may hold blanks and loses its quotes; a pair of double quotes
// where an argument would begin counts as a separator. Empty when there is no
// such argument.
std::string CommandLineArgument(std::string_view commandLine, int index);

} // namespace forms
