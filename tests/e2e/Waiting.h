// Waiting for a condition another process brings about.
#pragma once

#include <windows.h>

namespace e2e {

// The longest any single wait may take before the run counts as lost: a
// start of Wine or a box on a loaded machine can take seconds, and a wait
// ends as soon as its condition holds, so only a failure costs the whole.
inline constexpr DWORD WaitMs = 60000;

template <class Ready>
bool WaitUntil(Ready ready, DWORD ms = WaitMs)
{
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        if (ready())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
}

} // namespace e2e
