#include "cli/StopRequests.h"

#include <csignal>
#include <initializer_list>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t running = 0;

constexpr char RunWillFinish[] =
    "\nmorvane-cli: stop requested: the file being rewritten runs to its end; no further file is started\n";

extern "C" void OnStopRequest(int)
{
    stopRequested = 1;
    if (running) {
        // write() is safe in a handler; nothing to do if it fails.
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, RunWillFinish, sizeof RunWillFinish - 1);
    }
}

} // namespace

void CatchStopRequests()
{
    struct sigaction action {};
    action.sa_handler = OnStopRequest;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting on the terminal is interrupted and
    // counts as unanswered.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A reader of standard error that went away must not end the program in
    // the middle of a file.
    std::signal(SIGPIPE, SIG_IGN);
    // A dump of this process would hold the password typed at its prompt
    // or read from its file: none is written, whatever the system's core
    // pattern (a pipe to a collector ignores the size limit alone).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

bool StopRequested()
{
    return stopRequested != 0;
}

void RunBegins()
{
    running = 1;
}

void RunEnds()
{
    running = 0;
}

} // namespace cli
