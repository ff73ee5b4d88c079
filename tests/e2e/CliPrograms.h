// What the drivers of the real morvane-cli.exe share: its path from their
// own command line, and a look at a file's ends while a run rewrites it.
#pragma once

#include "Waiting.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace e2e {

// The drivers' paths are ASCII: the temp folder and the build folder.
inline std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// The first byte of a file, or its last when fromEnd; 0x100 when it cannot
// be read. Opened to share with the run that is writing it.
inline int EndByte(const std::wstring& path, bool fromEnd)
{
    const HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0x100;
    unsigned char byte = 0;
    DWORD n = 0;
    LARGE_INTEGER back;
    back.QuadPart = -1;
    const bool ok =
        (!fromEnd || SetFilePointerEx(h, back, nullptr, FILE_END)) && ReadFile(h, &byte, 1, &n, nullptr) && n == 1;
    CloseHandle(h);
    return ok ? byte : 0x100;
}

inline int FirstByte(const std::wstring& path)
{
    return EndByte(path, false);
}

inline int LastByte(const std::wstring& path)
{
    return EndByte(path, true);
}

// The path of morvane-cli.exe, the driver's one argument; false, with the
// usage said, without it.
inline bool TakeCliPath(int argc, char** argv, const char* usage, std::wstring& cli)
{
    if (argc != 2) {
        std::printf("usage: %s\n", usage);
        return false;
    }
    cli = Wide(argv[1]);
    return true;
}

} // namespace e2e
