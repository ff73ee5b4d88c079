/*
 * Copies argv byte for byte, program name included, into owned strings.
 */
#include "cli/ProgramArguments.h"

namespace cli {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace cli
