// Drives a real morvane.exe from outside, the way a user would: starts it on
// a target file, looks at its window, types, presses its buttons, answers
// its boxes, and then checks the file on disk against transforms worked out
// here independently.
//
//   morvane_e2e <path to morvane.exe> [names|desktop]
//
// With "names" it runs only the scenarios about file names, for a second run
// under another ANSI code page; with "desktop" only those about what the
// desktop does to the program.
//
// Prints one summary line per scenario to stdout and every failed check to
// stderr; exits 0 only when every check passed.
#include "Driver.h"
#include "ScreenReader.h"

#include <windows.h>
// commctrl.h needs windows.h before it.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// ---------------------------------------------------------------- scenarios

void StartAndLayout(Context& ctx, Checks& checks)
{
    const Morvane& app = ctx.app;
    const HWND window = app.Window();

    checks.Equal("main window class", "TForm1", ClassOf(window));
    checks.Equal("main window title", AppCaption, TextOf(window));
    checks.Equal("main window is a tool window", true,
                 (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == WS_EX_TOOLWINDOW);
    RECT outer{};
    GetWindowRect(window, &outer);
    checks.Equal("window left", WindowLeft, outer.left);
    checks.Equal("window top", WindowTop, outer.top);
    RECT client{};
    GetClientRect(window, &client);
    checks.Equal("client width", ClientWidth, client.right);
    checks.Equal("client height", ClientHeight, client.bottom);

    // Every control answers to its own ID, and there is nothing else.
    std::vector<int> ids;
    for (HWND child : ChildrenInZOrder(window))
        ids.push_back(GetDlgCtrlID(child));
    std::sort(ids.begin(), ids.end());
    std::vector<int> expectedIds;
    for (const auto& row : Layout)
        expectedIds.push_back(row.id);
    checks.Equal("child control IDs", ShowButtons(expectedIds), ShowButtons(ids));

    std::string widths;
    for (const auto& row : Layout) {
        const std::string name = row.name;
        const HWND control = GetDlgItem(window, row.id);
        if (!checks.Expect(control != nullptr, name + " present", "a control with ID " + std::to_string(row.id),
                           "none"))
            continue;
        const bool label = std::strcmp(row.className, "Static") == 0;
        const std::string className = ClassOf(control);
        checks.Expect(SameTextIgnoringCase(className, row.className), name + " class", Show(row.className),
                      Show(className));
        checks.Equal(name + " text", row.text ? std::string(row.text) : ctx.files.target, TextOf(control));
        const RECT r = RectInParent(control);
        checks.Equal(name + " left", row.left, r.left);
        checks.Equal(name + " top", row.top, r.top);
        checks.Equal(name + " height", row.height, r.bottom - r.top);
        if (label) {
            // Labels fit their text, and the font Wine substitutes decides how wide that is.
            checks.Expect(r.right > r.left && r.right <= ClientWidth, name + " width", "> 0 and within the client area",
                          Show(r.right - r.left));
            widths += " " + name + "=" + std::to_string(r.right - r.left) + " (" + std::to_string(row.width) + ")";
        } else {
            checks.Equal(name + " width", row.width, r.right - r.left);
        }
    }
    checks.Note("label widths seen (designed):" + widths);

    checks.Equal("Edit3 hides what is typed (ES_PASSWORD)", true,
                 (GetWindowLongA(app.Control(Edit3), GWL_STYLE) & ES_PASSWORD) != 0);
    checks.Equal("bar minimum at start", LRESULT{0}, BarMin(app));
    checks.Equal("bar maximum at start", LRESULT{100}, BarMax(app));
    checks.Equal("bar position at start", LRESULT{0}, BarPos(app));

    SetForegroundWindow(window);
    WaitUntil([&] { return FocusOf(app.ThreadId()) == app.Control(Button1); });
    HWND focus = FocusOf(app.ThreadId());
    checks.Equal("focus at start", "Button1", FocusName(app, focus));
    for (std::size_t step = 1; step < TabCycle.size() && focus; ++step) {
        const HWND from = focus;
        PostTab(from);
        WaitUntil([&] { return FocusOf(app.ThreadId()) != from; });
        focus = FocusOf(app.ThreadId());
        checks.Equal(std::string("Tab from ") + FocusName(app, from), NameOf(TabCycle[step]), FocusName(app, focus));
    }
}

void Rc4Run(Context& ctx, Checks& checks)
{
    const Morvane& app = ctx.app;
    const Bytes before = ReadAll(ctx.files.target);
    TypePassword(app, LongPassword);
    // Whether another process can read a password box back differs between
    // systems, so it is reported, not checked.
    checks.Note("Edit3 read from outside after typing: " + Show(TextOf(app.Control(Edit3))));
    RunToCompletion(checks, app, Button6, before.size());
    checks.SameBytes("file after RC4 = reference RC4 with the password", Rc4(before, LongPassword),
                     ReadAll(ctx.files.target));
}

void Rc4Declined(Context& ctx, Checks& checks)
{
    const Morvane& app = ctx.app;
    const Bytes before = ReadAll(ctx.files.target);
    // A valid password, so the confirmation is what stops the run (and so a
    // fresh morvane.exe after an earlier failure is in the same state).
    TypePassword(app, LongPassword);
    Click(app, Button6);
    Confirm(checks, app, IDNO);
    ExpectRefusal(checks, app, AbortedText, before, ctx.files.target, "No");
}

void Rc4ShortPassword(Context& ctx, Checks& checks)
{
    const Morvane& app = ctx.app;
    const Bytes before = ReadAll(ctx.files.target);
    TypePassword(app, ShortPassword);
    Click(app, Button6);
    // The length is refused before any confirmation is asked for.
    ExpectRefusal(checks, app, PasswordTooShortText, before, ctx.files.target, "a 7-byte password");
}

void XorWithoutKey(Context& ctx, Checks& checks)
{
    const Morvane& app = ctx.app;
    const Bytes before = ReadAll(ctx.files.target);
    checks.Equal("Edit2 before any key is chosen", "Key file path", TextOf(app.Control(Edit2)));
    Click(app, Button3);
    Confirm(checks, app, IDYES);
    ExpectRefusal(checks, app, NoKeyText, before, ctx.files.target, "XOR without a key");
}

void XorWithKeys(Context& ctx, Checks& checks)
{
    const Morvane& app = ctx.app;
    const Bytes before = ReadAll(ctx.files.target);

    ChooseWithDialog(checks, app, Button4, Edit2, ctx.files.shortKey);
    Click(app, Button3);
    Confirm(checks, app, IDYES);
    ExpectRefusal(checks, app, KeyTooShortText, before, ctx.files.target, "XOR with a key one byte short");

    ChooseWithDialog(checks, app, Button4, Edit2, ctx.files.key);
    const Bytes key = ReadAll(ctx.files.key);
    RunToCompletion(checks, app, Button3, before.size());
    checks.SameBytes("file after XOR = target XOR key", XorWith(before, key), ReadAll(ctx.files.target));
    RunToCompletion(checks, app, Button3, before.size());
    checks.SameBytes("file after XOR twice = as before", before, ReadAll(ctx.files.target));
}

void ByteRulesRoundTrip(Context& ctx, Checks& checks)
{
    struct Rule {
        int button;
        std::uint8_t (*apply)(std::uint8_t);
    };
    const Rule rules[] = {
        {Button2, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); }},
        {Button5, [](std::uint8_t b) { return static_cast<std::uint8_t>((b << 4) | (b >> 4)); }},
    };
    for (const auto& rule : rules) {
        const std::string name = NameOf(rule.button);
        const Bytes before = ReadAll(ctx.files.target);
        RunToCompletion(checks, ctx.app, rule.button, before.size());
        checks.SameBytes(name + " once: every byte transformed", EachByte(before, rule.apply),
                         ReadAll(ctx.files.target));
        RunToCompletion(checks, ctx.app, rule.button, before.size());
        checks.SameBytes(name + " twice: file as before", before, ReadAll(ctx.files.target));
    }
}

#pragma pack(push, 2)
// An entry of an icon group resource, as the resource compiler lays it out.
struct IconGroupEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroup {
    WORD reserved, type, count;
    IconGroupEntry entries[1];
};
#pragma pack(pop)

// The version record and the manifest are read by the resource tests.
void FileResources(Context& ctx, Checks& checks)
{
    // One icon, 32 x 32 in 256 colours: the program's icon.
    HMODULE image = LoadLibraryExA(ctx.exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr)
        throw Lost{"morvane.exe cannot be opened as an image"};
    HRSRC found = FindResourceA(image, "MORVANE", MAKEINTRESOURCEA(14)); // RT_GROUP_ICON
    const auto* group = found ? static_cast<const IconGroup*>(LockResource(LoadResource(image, found))) : nullptr;
    if (checks.Expect(group != nullptr, "icon group MORVANE", "present", "missing")) {
        checks.Equal("images in the icon", WORD{1}, group->count);
        const IconGroupEntry& entry = group->entries[0];
        checks.Equal("icon size", std::string("32x32"),
                     std::to_string(entry.width) + "x" + std::to_string(entry.height));
        checks.Equal("icon bits per pixel", WORD{8}, entry.bitCount);
    }
    FreeLibrary(image);
    checks.Equal("icons in the file", UINT{1}, ExtractIconExA(ctx.exe.c_str(), -1, nullptr, nullptr, 0));
    // Wine answers WM_GETICON from another process with nothing, so the
    // window's icon is checked by the Win32 window tests, in process.
}

void CloseWindow(Context& ctx, Checks& checks)
{
    const HWND window = ctx.app.Window();
    PostMessageA(window, WM_CLOSE, 0, 0);
    const auto code = ctx.app.WaitForExit();
    if (!code)
        throw Lost{"morvane.exe still running " + std::to_string(WaitMs / 1000) + " s after WM_CLOSE"};
    checks.Equal("exit code after WM_CLOSE", DWORD{0}, *code);
    checks.Equal("main window gone", false, IsWindow(window) != FALSE);
}

// One morvane.exe serves them in order; they share its state (the typed
// password, the chosen key), so the order matters: the missing-key case has
// to come before any key is chosen.
constexpr Scenario Scenarios[] = {
    {"a. start with a quoted path, layout, tab order", StartAndLayout},
    {"a2. what a screen reader reads of each control", ScreenReaderReadsEveryControl},
    {"b. RC4 with a 16-byte password", Rc4Run},
    {"c. RC4 declined", Rc4Declined},
    {"d. RC4 with a 7-byte password", Rc4ShortPassword},
    {"e. XOR without a key", XorWithoutKey},
    {"f. XOR with a short key, then a full one", XorWithKeys},
    {"g. Invert and Cycle twice each", ByteRulesRoundTrip},
    {"h. icon", FileResources},
    {"i. WM_CLOSE", CloseWindow},
};

} // namespace

int main(int argc, char** argv)
{
    const std::string group = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && group != "names" && group != "desktop")) {
        std::fprintf(stderr, "usage: morvane_e2e <path to morvane.exe> [names|desktop]\n");
        return 2;
    }
    Context ctx;
    ctx.exe = DosPath(argv[1]);
    if (GetFileAttributesA(ctx.exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "no file at %s\n", ctx.exe.c_str());
        return 1;
    }
    if (!ctx.files.Create()) {
        std::fprintf(stderr, "could not write the test files under %s\n", ctx.files.folder.c_str());
        ctx.files.Remove();
        return 1;
    }

    bool allPassed = true;
    std::string startFailure; // once the program will not start, trying again only costs time
    // A run meant for another code page fails when the system gave it none.
    if (const char* wanted = std::getenv("MORVANE_E2E_CODE_PAGE")) {
        Checks checks("ANSI code page");
        checks.Equal("the ANSI code page", std::string(wanted), std::to_string(GetACP()));
        checks.Summary(0);
        allPassed = allPassed && checks.Passed();
    }
    const auto run = [&](const Scenario& scenario, bool startsItsOwn) {
        Checks checks(scenario.name);
        const ULONGLONG started = GetTickCount64();
        try {
            if (!startFailure.empty())
                throw Lost{"not run: " + startFailure};
            if (startsItsOwn) {
                ctx.app.Kill();
            } else if (!ctx.app.Running()) {
                try {
                    ctx.app.Start(ctx.exe, ctx.files.target);
                } catch (const Lost& lost) {
                    startFailure = "morvane.exe did not start: " + lost.why;
                    throw Lost{startFailure};
                }
            }
            scenario.run(ctx, checks);
        } catch (const Lost& lost) {
            checks.Stopped(lost.why);
            ctx.app.Kill();
        }
        if (startsItsOwn)
            ctx.app.Kill();
        checks.Summary(GetTickCount64() - started);
        allPassed = allPassed && checks.Passed();
    };
    if (group.empty()) {
        for (const auto& scenario : Scenarios)
            run(scenario, false);
    }
    for (const auto& scenario : group == "names" ? NameScenarios() : DesktopScenarios())
        run(scenario, true);
    ctx.app.Kill();
    ctx.files.Remove();
    std::printf("%s\n", allPassed ? "all scenarios passed" : "some checks FAILED");
    return allPassed ? 0 : 1;
}
