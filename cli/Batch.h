// The command line's work: the parsed command run over its files, one after
// the other, each on the same engine as the window.
#pragma once

#include "cli/Arguments.h"

namespace cli {

// Returns the exit status.
int RunBatch(const Arguments& arguments);

} // namespace cli
