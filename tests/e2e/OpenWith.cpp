// The installed Morvane opened on a file the way Explorer's "Open with" does:
// the open command registered for morvane.exe is read back from the
// registry, "%1" is replaced by the file's path, and that command line
// starts the program. The window must then show the file as its target and
// invert it, and close when asked.
//   open_with_e2e            (run after the installer, in its Wine prefix)
#include "Driver.h"

#include <cstdio>
#include <string>

using namespace e2e;

namespace {

constexpr wchar_t OpenCommandKey[] = L"Software\\Classes\\Applications\\morvane.exe\\shell\\open\\command";

// The registered command, from the 64-bit view as a 64-bit Explorer sees it.
std::wstring RegisteredOpenCommand()
{
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, OpenCommandKey, nullptr, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                     nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::wstring command(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, OpenCommandKey, nullptr, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                     command.data(), &size) != ERROR_SUCCESS)
        return {};
    command.resize(size / sizeof(wchar_t));
    while (!command.empty() && command.back() == L'\0')
        command.pop_back();
    return command;
}

void OpenWithInvert(Context& ctx, Checks& checks)
{
    const std::wstring registered = RegisteredOpenCommand();
    if (registered.empty())
        throw Lost{"no open command under HKLM\\" + Narrow(OpenCommandKey)};
    const std::size_t at = registered.find(L"%1");
    if (!checks.Expect(at != std::wstring::npos, "the open command names the file as %1", "a %1",
                       Show(Narrow(registered))))
        return;
    std::wstring command = registered;
    command.replace(at, 2, Widen(ctx.files.target));

    const Bytes before = ReadAll(ctx.files.target);
    ctx.app.StartCommand(command);
    const Morvane& app = ctx.app;
    checks.Equal("target path panel", ctx.files.target, TextOf(app.Control(Edit1)));
    RunToCompletion(checks, app, Button2, before.size());
    checks.SameBytes("file after Invert", EachByte(before, [](std::uint8_t b) { return std::uint8_t(~b); }),
                     ReadAll(ctx.files.target));

    PostMessageA(app.Window(), WM_CLOSE, 0, 0);
    const auto code = ctx.app.WaitForExit();
    if (!code)
        throw Lost{"morvane.exe still running " + std::to_string(WaitMs / 1000) + " s after WM_CLOSE"};
    checks.Equal("exit code after WM_CLOSE", DWORD{0}, *code);
}

} // namespace

int main()
{
    Context ctx;
    if (!ctx.files.Create()) {
        std::fprintf(stderr, "could not write the test files under %s\n", ctx.files.folder.c_str());
        ctx.files.Remove();
        return 1;
    }
    Checks checks("open with the registered command, Invert");
    const ULONGLONG started = GetTickCount64();
    try {
        OpenWithInvert(ctx, checks);
    } catch (const Lost& lost) {
        checks.Stopped(lost.why);
    }
    ctx.app.Kill();
    ctx.files.Remove();
    checks.Summary(GetTickCount64() - started);
    return checks.Passed() ? 0 : 1;
}
