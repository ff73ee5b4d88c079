// The installed Morvane started on a file the two ways Explorer starts it.
// "Open with": the open command registered for morvane.exe is read back from
// the registry, "%1" is replaced by the file's path, and that command line
// starts the program. The context menu's "Rewrite with Morvane": the shell
// carries out the verb on a file whose name has blanks, an apostrophe, a
// leading dash and letters outside every ANSI code page. Each time the window
// must show the file as its target, invert it, and close when asked.
//   from_explorer_e2e            (run after the installer, in its Wine prefix)
#include "Driver.h"

#include <cstdio>
#include <string>

using namespace e2e;

namespace {

constexpr wchar_t OpenCommandKey[] = L"Software\\Classes\\Applications\\morvane.exe\\shell\\open\\command";
// The verb the installer adds to the context menu of every file.
constexpr wchar_t RewriteVerb[] = L"Morvane";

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

// Invert on the file the window was started with, then a close request.
void InvertAndClose(Morvane& app, Checks& checks, const std::wstring& file)
{
    const Bytes before = ReadAll(std::filesystem::path(file));
    checks.Equal("target path panel", Narrow(file), Narrow(WideTextOf(app.Control(Edit1))));
    RunToCompletion(checks, app, Button2, before.size());
    checks.SameBytes("file after Invert", EachByte(before, [](std::uint8_t b) { return std::uint8_t(~b); }),
                     ReadAll(std::filesystem::path(file)));

    PostMessageA(app.Window(), WM_CLOSE, 0, 0);
    const auto code = app.WaitForExit();
    if (!code)
        throw Lost{"morvane.exe still running " + std::to_string(WaitMs / 1000) + " s after WM_CLOSE"};
    checks.Equal("exit code after WM_CLOSE", DWORD{0}, *code);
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

    ctx.app.StartCommand(command);
    InvertAndClose(ctx.app, checks, Widen(ctx.files.target));
}

void VerbInvert(Context& ctx, Checks& checks)
{
    const std::wstring file = Widen(ctx.files.folder) + L"\\-Rewrite me, it's \u00FC \u1E9E \u65E5.bin";
    if (!CopyFileW(Widen(ctx.files.target).c_str(), file.c_str(), TRUE))
        throw Lost{"could not copy the target to " + Narrow(file)};
    try {
        ctx.app.StartVerb(L"*", RewriteVerb, file);
        InvertAndClose(ctx.app, checks, file);
    } catch (...) {
        ctx.app.Kill();
        DeleteFileW(file.c_str());
        throw;
    }
    DeleteFileW(file.c_str());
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
    struct Scenario {
        const char* name;
        void (*run)(Context&, Checks&);
    };
    bool passed = true;
    for (const Scenario& scenario : {Scenario{"open with the registered command, Invert", OpenWithInvert},
                                     Scenario{"the context menu's verb on an awkward name, Invert", VerbInvert}}) {
        Checks checks(scenario.name);
        const ULONGLONG started = GetTickCount64();
        try {
            scenario.run(ctx, checks);
        } catch (const Lost& lost) {
            checks.Stopped(lost.why);
        }
        ctx.app.Kill();
        checks.Summary(GetTickCount64() - started);
        passed = checks.Passed() && passed;
    }
    ctx.files.Remove();
    return passed ? 0 : 1;
}
