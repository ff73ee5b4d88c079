// morvane-cli.exe on a real console, in the two ways only a console gives.
//
// The RC4 password, asked on the console this driver shares with it, which
// the driver types into as a keyboard would: key events written into its
// input buffer. Typed twice alike, the file gets the password's RC4 bytes;
// typed differently, nothing starts. Either way the password never shows on
// the console's screen.
//
// The console closed in the middle of a run, on a console of the program's
// own: the system gives the program only a few seconds after the close
// (Windows about five; Wine ends it sooner), so the file is finished as far
// as that allows, and what is left is finished by the same command from the
// note the run keeps.
// Usage: cli_console_e2e PATH-TO-morvane-cli.exe [GoogleTest options]
#include "CliTestMain.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace test;

namespace {

std::wstring cli;

// As cipher/PasswordRule.h words it; spelt out here, so that a change of
// the program's wording is a change this test sees.
const char* const RefusalText =
    "The password has characters this system's code page cannot hold; use other characters.";

using e2e::WaitUntil;
using e2e::Wide;

// This process's console, fresh for each case, which the program inherits.
class SharedConsole {
public:
    SharedConsole()
    {
        FreeConsole();
        AllocConsole();
        in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
        out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    ~SharedConsole()
    {
        CloseHandle(in_);
        CloseHandle(out_);
        FreeConsole();
    }
    SharedConsole(const SharedConsole&) = delete;
    SharedConsole& operator=(const SharedConsole&) = delete;

    bool Present() const
    {
        DWORD mode = 0;
        return GetConsoleMode(in_, &mode) && GetConsoleMode(out_, &mode);
    }

    // Each character as a key pressed and released; Enter as the Return key.
    bool Type(const std::wstring& text)
    {
        std::vector<INPUT_RECORD> records;
        for (const wchar_t c : text) {
            for (const BOOL down : {TRUE, FALSE}) {
                INPUT_RECORD r{};
                r.EventType = KEY_EVENT;
                r.Event.KeyEvent.bKeyDown = down;
                r.Event.KeyEvent.wRepeatCount = 1;
                r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : LOBYTE(VkKeyScanW(c));
                r.Event.KeyEvent.uChar.UnicodeChar = c;
                records.push_back(r);
            }
        }
        DWORD written = 0;
        return WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written) &&
               written == records.size();
    }

    // Everything on the screen buffer, row after row.
    std::wstring Screen() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(out_, &info))
            return L"";
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        std::wstring text(cells, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out_, text.data(), cells, COORD{0, 0}, &read);
        text.resize(read);
        return text;
    }

    std::size_t Count(const std::wstring& what) const
    {
        const std::wstring screen = Screen();
        std::size_t count = 0;
        for (std::size_t at = screen.find(what); at != std::wstring::npos; at = screen.find(what, at + what.size()))
            ++count;
        return count;
    }

private:
    HANDLE in_ = INVALID_HANDLE_VALUE;
    HANDLE out_ = INVALID_HANDLE_VALUE;
};

struct Exit {
    DWORD status = 0;
    bool ended = false;
    std::string err;
};

// Starts morvane-cli.exe with this command line, standard output and error
// to a pipe, calls meanwhile while it runs, and waits for it. With
// CREATE_NEW_CONSOLE it gets a console of its own; without, it shares this
// driver's.
Exit RunCli(std::wstring command, DWORD flags, const std::function<void(const PROCESS_INFORMATION&)>& meanwhile)
{
    Exit exit;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        ADD_FAILURE() << "no pipe";
        return exit;
    }
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = flags & CREATE_NEW_CONSOLE ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = errWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cli.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start morvane-cli.exe: " << GetLastError();
        CloseHandle(errRead);
        CloseHandle(errWrite);
        return exit;
    }
    CloseHandle(errWrite);
    meanwhile(pi);
    exit.ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
    if (!exit.ended) {
        ADD_FAILURE() << "morvane-cli.exe did not end within 120 s";
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    GetExitCodeProcess(pi.hProcess, &exit.status);
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(errRead, buf, sizeof buf, &n, nullptr) && n > 0)
        exit.err.append(buf, n);
    CloseHandle(errRead);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return exit;
}

// morvane-cli.exe rc4 --yes FILE on the shared console; the two passwords
// typed as their prompts appear. Without again, the first is expected to be
// refused as typed, and nothing more is asked.
Exit RunRc4(SharedConsole& console, const std::string& file, const std::wstring& first,
            const std::optional<std::wstring>& again)
{
    return RunCli(L"\"" + cli + L"\" rc4 --yes \"" + Wide(file) + L"\"", 0, [&](const PROCESS_INFORMATION&) {
        // Each answer is typed once its question is on the screen, as a
        // person would; typed ahead, it would wait in the buffer all the same.
        const bool asked = WaitUntil([&] { return console.Count(L"Password: ") == 1; });
        EXPECT_TRUE(asked) << "no \"Password: \" on the console within 60 s";
        EXPECT_TRUE(asked && console.Type(first + L"\r"));
        if (!again)
            return;
        const bool askedAgain = asked && WaitUntil([&] { return console.Count(L"Password again: ") == 1; });
        EXPECT_TRUE(askedAgain) << "no \"Password again: \" on the console within 60 s";
        EXPECT_TRUE(askedAgain && console.Type(*again + L"\r"));
    });
}

// A name no earlier run used: Wine keeps a file's streams as files beside
// it, which outlive the file, and a new file of an old name would take on
// the old one's note.
std::string ScratchFile(const char* name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "morvane-console-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64()) + "-" + name;
}

void RemoveWithNote(const std::string& path)
{
    DeleteFileA((path + ":morvane.run").c_str());
    DeleteFileA(path.c_str());
}

TEST(ConsolePassword, TypedTwiceWithoutEchoKeysTheFileAndAMismatchStartsNothing)
{
    const std::string file = ScratchFile("a.bin");
    const Bytes original = Pattern(300000, 7);
    const std::string password = "typed-on-the-console";

    struct Case {
        const char* what;
        std::wstring again;
        DWORD status;
        Bytes after;
    };
    const Case cases[] = {
        {"the same twice", Wide(password), 0, RefRc4(original, password)},
        {"two different", Wide(password + "-not"), 2, original},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, original);
        SharedConsole console;
        ASSERT_TRUE(console.Present()) << "this driver has no console to share";
        const Exit ended = RunRc4(console, file, Wide(password), c.again);
        EXPECT_EQ(ended.status, c.status) << ended.err;
        EXPECT_TRUE(ReadFile(file) == c.after) << "not the bytes expected; " << ended.err;
        // The prompts are there, the password is not, in any row.
        EXPECT_EQ(console.Count(L"Password again: "), 1u);
        EXPECT_EQ(console.Count(Wide(password)), 0u) << "the password was echoed";
        if (c.status == 0)
            EXPECT_NE(ended.err.find("Cipher completed"), std::string::npos) << ended.err;
        else
            EXPECT_EQ(ended.err.find("Cipher completed"), std::string::npos) << ended.err;
    }
    RemoveWithNote(file);
}

// The window's password box and this console key alike: a password the
// ANSI code page holds keys the file with its bytes there, one it cannot
// hold is refused once typed, with the file untouched. MORVANE_TEST_CODE_PAGE
// names the code page a run is meant to be under.
TEST(ConsolePassword, BeyondTheCodePageIsRefusedAndWithinKeysItsBytes)
{
    if (const char* wanted = std::getenv("MORVANE_TEST_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(GetACP()), wanted) << "the locale did not give the code page";
    }
    const std::vector<CodePagePassword> rows = CodePagePasswords(GetACP());
    if (rows.empty())
        GTEST_SKIP() << "no passwords written out for code page " << GetACP();
    const std::string refusal = std::string("morvane-cli: ") + RefusalText;
    for (const CodePagePassword& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = ScratchFile("cp.bin");
        const Bytes original = Pattern(100000, 5);
        WriteFile(file, original);
        SharedConsole console;
        ASSERT_TRUE(console.Present()) << "this driver has no console to share";
        const Exit ended = RunRc4(console, file, row.typed,
                                  row.key ? std::optional<std::wstring>(row.typed) : std::nullopt);
        EXPECT_EQ(ended.status, row.key ? 0u : 2u) << ended.err;
        EXPECT_TRUE(ReadFile(file) == (row.key ? RefRc4(original, *row.key) : original))
            << "not the bytes expected; " << ended.err;
        EXPECT_EQ(ended.err.find(refusal) != std::string::npos, !row.key) << ended.err;
        EXPECT_EQ(console.Count(L"Password again: "), row.key ? 1u : 0u);
        RemoveWithNote(file);
    }
}

bool AllBytesAre(const std::string& path, std::uint8_t value, std::size_t size)
{
    const Bytes bytes = ReadFile(path);
    return bytes.size() == size && std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
}

TEST(ConsoleClosed, MidRunTheFileIsFinishedAsFarAsTheSystemAllowsAndTheRestFromItsNote)
{
    const std::string file = ScratchFile("closed.bin");
    const std::size_t size = std::size_t(256) << 20;
    WriteFile(file, Bytes(size, 0));
    const std::wstring command = L"\"" + cli + L"\" invert --yes \"" + Wide(file) + L"\"";

    const Exit closed = RunCli(command, CREATE_NEW_CONSOLE, [&](const PROCESS_INFORMATION& pi) {
        // Under way once its first chunk is inverted.
        ASSERT_TRUE(WaitUntil([&] { return e2e::FirstByte(Wide(file)) == 0xFF; })) << "the run never started";
        // The close goes to the program's console alone: this driver looks
        // the console's window up from inside it, then leaves it.
        FreeConsole();
        ASSERT_TRUE(AttachConsole(pi.dwProcessId)) << "cannot reach the program's console: " << GetLastError();
        const HWND window = GetConsoleWindow();
        FreeConsole();
        ASSERT_NE(window, nullptr) << "the program's console has no window to close";
        ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    });
    ASSERT_TRUE(closed.ended) << "the program outlived its console by two minutes";
    const bool finished = AllBytesAre(file, 0xFF, size);
    std::printf("console closed mid-run: exit %lu, the file %s; it said: %s\n", closed.status,
                finished ? "finished before the end" : "left part-way with its note", closed.err.c_str());

    if (!finished) {
        const Exit finish = RunCli(command, CREATE_NEW_CONSOLE, [](const PROCESS_INFORMATION&) {});
        EXPECT_TRUE(finish.ended && finish.status == 0)
            << "the finish ended with " << finish.status << ": " << finish.err;
        EXPECT_TRUE(AllBytesAre(file, 0xFF, size)) << "the finish did not make the bytes of an unbroken run";
    }
    const Exit status = RunCli(L"\"" + cli + L"\" status \"" + Wide(file) + L"\"", CREATE_NEW_CONSOLE,
                               [](const PROCESS_INFORMATION&) {});
    EXPECT_EQ(status.status, 0u) << "a note is left on the file: " << status.err;
    RemoveWithNote(file);
}

} // namespace

int main(int argc, char** argv)
{
    return e2e::RunCliTests(argc, argv, "cli_console_e2e PATH-TO-morvane-cli.exe [GoogleTest options]", cli);
}
