// Requests to stop: SIGINT, SIGTERM and SIGHUP, and on Windows Ctrl+C,
// Ctrl+Break and the console closing. None of them cuts a file short: the
// file being rewritten runs to its end, and no further file is started. A
// file cut in the middle would be half transformed, which no command can
// undo.
#pragma once

namespace cli {

// From here on, stop requests are only noted.
void CatchStopRequests();

bool StopRequested();

// Bracket the rewriting of one file. A request that arrives in between is
// answered with a word that the run will finish; on Windows a closing
// console is held until the run ends, as far as the system waits.
void RunBegins();
void RunEnds();

} // namespace cli
