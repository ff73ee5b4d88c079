// morvane-cli.exe on a console shared with this driver, sent Ctrl+C twice in
// the middle of a file: the file runs to its end, the next file is not started, and the
// exit status says it was stopped.
// Usage: cli_stop_e2e PATH-TO-morvane-cli.exe
#include "CliPrograms.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

bool WriteBytes(const std::wstring& path, const std::vector<char>& bytes)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    return CloseHandle(h) && ok;
}

// A file of zeros, sized without writing them.
bool MakeZeros(const std::wstring& path, LONGLONG size)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = size;
    const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    return CloseHandle(h) && ok;
}

// Reads the file in blocks, calling see on each; false when it cannot.
template <class See>
bool ReadAll(const std::wstring& path, See see)
{
    const HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> block(1 << 20);
    DWORD n = 0;
    bool ok = true;
    while (ok && ReadFile(h, block.data(), static_cast<DWORD>(block.size()), &n, nullptr) && n > 0)
        ok = see(block.data(), n);
    CloseHandle(h);
    return ok;
}

// Adds what the pipe holds now to `out`, without waiting for more.
void ReadAvailable(HANDLE pipe, std::string& out)
{
    DWORD available = 0;
    char buf[4096];
    DWORD n = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(pipe, buf, std::min<DWORD>(sizeof buf, available), &n, nullptr) && n > 0)
        out.append(buf, n);
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

constexpr char RunsToItsEnd[] = "the file being rewritten runs to its end";

} // namespace

int main(int argc, char** argv)
{
    std::wstring cli;
    if (!e2e::TakeCliPath(argc, argv, "cli_stop_e2e PATH-TO-morvane-cli.exe", cli))
        return 2;

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"morvane-cli-stop-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring big = dir + L"\\big.bin";
    const std::wstring small = dir + L"\\small.bin";
    constexpr LONGLONG BigSize = 512LL << 20;
    const std::vector<char> smallBytes(1000, 0x11);
    if (!MakeZeros(big, BigSize) || !WriteBytes(small, smallBytes)) {
        std::printf("FAIL: cannot make the files in %ls\n", dir.c_str());
        return 1;
    }

    // A console of our own, which Ctrl+C can be sent through. The driver
    // takes the Ctrl+C it sends; a handler, unlike ignoring Ctrl+C, is not
    // passed on to the program.
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = errWrite;
    si.hStdError = errWrite;
    std::wstring command = L"\"" + cli + L"\" invert --yes \"" + big + L"\" \"" + small + L"\"";
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cli.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
        std::printf("FAIL: cannot start %s (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    CloseHandle(errWrite);

    // The first chunk inverted: the run is under way.
    const bool started = e2e::WaitUntil([&] { return e2e::FirstByte(big) == 0xFF; });
    Check(started, "the run never started within 60 s");
    // Each request is taken by a handler on a thread of its own, which says
    // so; the file's last byte still untouched once it has spoken shows the
    // request landed mid-file, however long the machine took to deliver it.
    std::string err;
    bool caught = started;
    for (int request = 1; caught && request <= 2; ++request) {
        Check(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), "Ctrl+C not sent: " + std::to_string(GetLastError()));
        const auto spoken = [&] {
            ReadAvailable(errRead, err);
            return Count(err, RunsToItsEnd) >= static_cast<std::size_t>(request);
        };
        e2e::WaitUntil([&] { return spoken() || e2e::LastByte(big) != 0x00; });
        const bool taken = spoken();
        caught = taken && e2e::LastByte(big) == 0x00;
        if (!caught && e2e::LastByte(big) != 0x00) {
            std::printf("FAIL: big.bin was done before Ctrl+C number %d was taken, so it was not caught mid-file; "
                        "make it bigger\n",
                        request);
            ++failures;
        } else {
            Check(taken, "Ctrl+C number " + std::to_string(request) + " was not taken within 60 s: " + err);
        }
    }

    char buf[4096];
    DWORD n = 0;
    while (ReadFile(errRead, buf, sizeof buf, &n, nullptr) && n > 0)
        err.append(buf, n);
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    // What the requests did, once both are known to have landed mid-file.
    if (caught) {
        Check(status == 4, "exit status " + std::to_string(status) + ", want 4; " + err);
        Check(err.find(RunsToItsEnd) != std::string::npos, "no word that it finishes: " + err);
        Check(err.find("big.bin: Cipher completed") != std::string::npos, "big.bin not completed: " + err);
        Check(err.find("small.bin:") == std::string::npos, "small.bin was started: " + err);

        LONGLONG seen = 0;
        bool allInverted = true;
        ReadAll(big, [&](const char* p, DWORD count) {
            for (DWORD k = 0; k < count; ++k)
                allInverted = allInverted && static_cast<unsigned char>(p[k]) == 0xFF;
            seen += count;
            return true;
        });
        Check(allInverted && seen == BigSize, "big.bin is not inverted to its end");
        std::vector<char> smallAfter;
        ReadAll(small, [&](const char* p, DWORD count) {
            smallAfter.insert(smallAfter.end(), p, p + count);
            return true;
        });
        Check(smallAfter == smallBytes, "small.bin changed");
    }

    DeleteFileW(big.c_str());
    DeleteFileW(small.c_str());
    RemoveDirectoryW(dir.c_str());
    if (failures == 0)
        std::printf("ok\n");
    return failures == 0 ? 0 : 1;
}
