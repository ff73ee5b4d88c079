// morvane-cli: the command line's entry.
#include "cli/Arguments.h"
#include "cli/Batch.h"
#include "cli/ProgramArguments.h"
#include "cli/StopRequests.h"

#include <variant>

int main(int argc, char** argv)
{
    // Before anything can be asked or written, so that no request to stop
    // ever ends the program by default in the middle of a file.
    cli::CatchStopRequests();
    const auto parsed = cli::ParseArguments(cli::ProgramArguments(argc, argv));
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    return cli::RunBatch(std::get<cli::Arguments>(parsed));
}
