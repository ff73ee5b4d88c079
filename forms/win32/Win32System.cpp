#include "forms/System.h"

#include "cipher/WidePath_win.h"
#include "forms/CommandLine.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Native.h"

#include <mmsystem.h>

#include <cstdlib>
#include <optional>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace forms {

namespace {
std::optional<std::string> replacedCommandLine;
}

void win32::SetCommandLine(std::optional<std::string> line)
{
    replacedCommandLine = std::move(line);
}

std::string ParamStr(int index)
{
    if (index == 0) {
        // The program's own name is the file it was loaded from.
        std::wstring path(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
            path.resize(path.size() * 2);
        path.resize(length);
        return cipher::NarrowPath(path);
    }
    // Taken as UTF-16 and split as WTF-8: the separators and quotes are
    // ASCII and no byte of a longer character is, so the split is the
    // system's, and every name arrives exactly as the user gave it, whatever
    // the ANSI code page can spell.
    return CommandLineArgument(replacedCommandLine ? *replacedCommandLine : cipher::NarrowPath(GetCommandLineW()),
                               index);
}

bool DirectoryExists(const std::string& name)
{
    const std::optional<std::wstring> wide = cipher::WidePath(name);
    if (!wide || wide->empty())
        return false;
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// The system's sleep rounds up to the timer tick, up to 15.6 ms, which would
// make the in-place run's 1 ms pause after every chunk a pause of a whole
// tick. A high-resolution waitable timer keeps it at about 1 ms; where the
// system has none, the timer resolution is raised to 1 ms for the life of
// the process instead.
class PreciseSleeper {
public:
    PreciseSleeper()
        : timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS))
    {
        if (timer_ == nullptr && timeBeginPeriod(1) == TIMERR_NOERROR)
            raised_ = true;
    }
    ~PreciseSleeper()
    {
        if (timer_ != nullptr)
            CloseHandle(timer_);
        if (raised_)
            timeEndPeriod(1);
    }
    PreciseSleeper(const PreciseSleeper&) = delete;
    PreciseSleeper& operator=(const PreciseSleeper&) = delete;

    void Sleep(unsigned milliseconds)
    {
        if (timer_ != nullptr) {
            // Relative due times are negative, in units of 100 ns.
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
            if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
                WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0)
                return;
        }
        ::Sleep(milliseconds);
    }

private:
    HANDLE timer_;
    bool raised_ = false;
};

} // namespace

void Sleep(unsigned milliseconds)
{
    static PreciseSleeper sleeper;
    sleeper.Sleep(milliseconds);
}

} // namespace forms
