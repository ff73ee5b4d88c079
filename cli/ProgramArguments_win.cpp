/*
 * Splits the process's own UTF-16 command line, ignoring the narrow arguments; a failed split
 * gives an empty list.
 */
#include "cli/ProgramArguments.h"

#include "cipher/WidePath_win.h"

#include <windows.h>

#include <shellapi.h>

namespace cli {

std::vector<std::string> ProgramArguments(int, char**)
{
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return args;
    for (int k = 0; k < count; ++k)
        args.push_back(cipher::NarrowPath(wide[k]));
    // One block holds the array and its strings, so it is freed after the copying.
    LocalFree(wide);
    return args;
}

} // namespace cli
