#include "cli/Terminal.h"

#include "cipher/WidePath_win.h"
#include "cipher/Wipe.h"

#include <windows.h>

#include <string>

namespace cli {

namespace {

std::wstring Wide(std::string_view text)
{
    // WTF-8, so that a file name the system gave us is shown as it is.
    return cipher::WidePath(text).value_or(std::wstring(text.begin(), text.end()));
}

bool IsConsole(HANDLE h)
{
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

void WriteTo(HANDLE h, std::string_view text)
{
    if (IsConsole(h)) {
        // The console shows UTF-16; bytes would go through its code page,
        // which is rarely UTF-8.
        const std::wstring wide = Wide(text);
        DWORD written = 0;
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The console itself, whatever the standard handles were redirected to.
class Console {
public:
    Console()
        : in_(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr)),
          out_(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Console()
    {
        if (in_ != INVALID_HANDLE_VALUE)
            CloseHandle(in_);
        if (out_ != INVALID_HANDLE_VALUE)
            CloseHandle(out_);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool Present() const { return IsConsole(in_) && IsConsole(out_); }
    HANDLE In() const { return in_; }
    HANDLE Out() const { return out_; }

private:
    HANDLE in_;
    HANDLE out_;
};

} // namespace

void Say(std::string_view text)
{
    WriteTo(GetStdHandle(STD_ERROR_HANDLE), text);
}

std::size_t ErrorColumns()
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (!IsConsole(err))
        return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(err, &info) || info.srWindow.Right <= info.srWindow.Left)
        return 80;
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool HaveTerminal()
{
    return Console().Present();
}

std::optional<std::string> AskTerminal(std::string_view prompt, bool echo, bool* unheld)
{
    const Console console;
    if (!console.Present())
        return std::nullopt;
    DWORD saved = 0;
    GetConsoleMode(console.In(), &saved);
    DWORD mode = saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    if (!echo)
        mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    else
        mode |= ENABLE_ECHO_INPUT;
    SetConsoleMode(console.In(), mode);
    WriteTo(console.Out(), prompt);

    std::wstring line;
    line.reserve(1024);
    bool ended = false;
    for (;;) {
        wchar_t c = 0;
        DWORD read = 0;
        // Ctrl+C ends the read with nothing in it.
        if (!ReadConsoleW(console.In(), &c, 1, &read, nullptr) || read == 0) {
            ended = true;
            break;
        }
        if (c == L'\n')
            break;
        if (c != L'\r')
            line.push_back(c);
    }
    SetConsoleMode(console.In(), saved);
    if (!echo)
        WriteTo(console.Out(), "\r\n");

    // The ANSI code page, as the window's password box gives its text, so
    // that one password keys the same bytes in both programs; never a
    // best-fit stand-in for a character it lacks.
    std::optional<std::string> narrow;
    if (unheld)
        *unheld = false;
    if (!ended) {
        narrow.emplace();
        if (!cipher::AnsiBytes(line, *narrow) && unheld)
            *unheld = true;
    }
    cipher::SecureWipe(line.data(), line.size() * sizeof(wchar_t));
    return narrow;
}

} // namespace cli
