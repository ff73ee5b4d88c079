// What the command line's exit status says. When several apply to a batch,
// the first in this order wins: failed mid-run, stopped, refused.
#pragma once

namespace cli {

enum ExitStatus : int {
    // Every file was rewritten from its first byte to its last.
    ExitCompleted = 0,
    // A file could not be read or written part way; its message names the
    // first byte that may not be transformed.
    ExitFailedMidRun = 1,
    // Nothing was started: a mistake in the arguments, no terminal to ask
    // on and no --yes, or no acceptable password.
    ExitNotStarted = 2,
    // A file was left untouched: refused before its first byte was written,
    // or declined at its question.
    ExitRefused = 3,
    // A stop request came: the file being rewritten was finished, the rest
    // were not started. A request during the last file leaves nothing
    // unstarted and does not give this: a script reading 4 as "work left"
    // would run the command again and undo the file.
    ExitStopped = 4,
    // status: some file carries a note its bytes bear out, or bear out as
    // far as they can be checked without the password or key file.
    ExitNoteProven = 5,
    // status: some file carries a note that cannot be trusted.
    ExitNoteUntrusted = 6,
};

} // namespace cli
