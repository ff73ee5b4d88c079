#include "cli/StopRequests.h"

#include <windows.h>

#include <atomic>

namespace cli {

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> running{false};
// Signalled while no file is being rewritten.
HANDLE idle = nullptr;

constexpr char RunWillFinish[] =
    "\r\nmorvane-cli: stop requested: the file being rewritten runs to its end; no further file is started\r\n";

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    stopRequested = true;
    if (running) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), RunWillFinish, sizeof RunWillFinish - 1, &written, nullptr);
    }
    switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: wait for the file to be
        // done. The system waits only so long (about five seconds for a
        // closing console) before it ends the process anyway.
        WaitForSingleObject(idle, INFINITE);
        return TRUE;
    default: return TRUE;
    }
}

} // namespace

void CatchStopRequests()
{
    idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested()
{
    return stopRequested;
}

void RunBegins()
{
    running = true;
    ResetEvent(idle);
}

void RunEnds()
{
    running = false;
    SetEvent(idle);
}

} // namespace cli
