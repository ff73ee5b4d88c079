// Drives a real morvane.exe from outside, the way a user would: starts it on
// a target file, looks at its window, types, presses its buttons, answers
// its boxes, and then checks the file on disk against transforms worked out
// here independently.
//
//   morvane_e2e <path to morvane.exe>
//
// Prints one summary line per scenario to stdout and every failed check to
// stderr; exits 0 only when every check passed.
#include "ForeignWindows.h"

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

using Bytes = std::vector<std::uint8_t>;

// Control IDs are the rows of the window's layout, in creation order.
enum ControlId : int {
    Label1 = 1,
    Label2,
    Label3,
    Label4,
    Label5,
    Button1,
    Button2,
    Button3,
    ProgressBar1,
    Button4,
    Edit1,
    Edit2,
    Button5,
    Button6,
    Edit3,
};

struct ControlRow {
    int id;
    const char* name;
    const char* className;
    int left, top, width, height;
    const char* text;
};

// clang-format off
constexpr std::array<ControlRow, 15> Layout{{
    {Label1,       "Label1",       "Static",            8,   200, 6,   13, "0"},
    {Label2,       "Label2",       "Static",            232, 200, 6,   13, "0"},
    {Label3,       "Label3",       "Static",            8,   8,   71,  13, "Target file path"},
    {Label4,       "Label4",       "Static",            8,   56,  58,  13, "Key file path"},
    {Label5,       "Label5",       "Static",            8,   104, 91,  13, "Enter the password"},
    {Button1,      "Button1",      "Button",            248, 24,  75,  25, "Load"},
    {Button2,      "Button2",      "Button",            8,   144, 75,  25, "Invert"},
    {Button3,      "Button3",      "Button",            168, 144, 75,  25, "XOR"},
    {ProgressBar1, "ProgressBar1", "msctls_progress32", 8,   176, 313, 21, ""},
    {Button4,      "Button4",      "Button",            248, 72,  75,  25, "Load"},
    {Edit1,        "Edit1",        "TPanel",            8,   24,  233, 25, nullptr}, // the target path given
    {Edit2,        "Edit2",        "TPanel",            8,   72,  233, 25, "Key file path"},
    {Button5,      "Button5",      "Button",            88,  144, 73,  25, "Cycle"},
    {Button6,      "Button6",      "Button",            248, 144, 75,  25, "RC4"},
    {Edit3,        "Edit3",        "Edit",              8,   120, 313, 21, ""},
}};
// clang-format on

// What a run locks, so nothing can start a second run or change its inputs.
constexpr std::array<int, 7> LockedDuringRun{Button1, Button4, Button2, Button3, Button6, Button5, Edit3};

constexpr std::array<int, 8> TabCycle{Button1, Button2, Button3, Button4, Button5, Button6, Edit3, Button1};

constexpr int WindowLeft = 419;
constexpr int WindowTop = 205;
constexpr int ClientWidth = 343;
constexpr int ClientHeight = 223;

constexpr const char* AppCaption = "Morvane";
constexpr const char* ConfirmCaption = "Tesmody";
constexpr const char* ConfirmText = "Proceed?";
constexpr const char* AbortedText = "Aborted";
constexpr const char* CompletedText = "Cipher completed";
constexpr const char* PasswordTooShortText = "Password has to be at least 8 characters long";
constexpr const char* NoKeyText = "Unable to load specified key file";
constexpr const char* KeyTooShortText = "Unable to carry out XOR cipher. Key file is smaller than target file.";

// More than one 64 KiB chunk, so a run has to carry on past the first.
constexpr std::size_t TargetSize = 70000;
constexpr const char LongPassword[] = "Morvane-e2e-pw16";
constexpr const char ShortPassword[] = "seven77";
static_assert(sizeof LongPassword - 1 == 16);
static_assert(sizeof ShortPassword - 1 == 7);

// How long to watch for a box that must not come.
constexpr DWORD QuietMs = 1500;

const char* NameOf(int id)
{
    for (const auto& row : Layout) {
        if (row.id == id)
            return row.name;
    }
    return "?";
}

// ---------------------------------------------------------------- checks

std::string Show(const std::string& s)
{
    return "\"" + s + "\"";
}
std::string Show(const char* s)
{
    return Show(std::string(s));
}
std::string Show(bool value)
{
    return value ? "true" : "false";
}
template <class Number>
std::string Show(Number value)
{
    return std::to_string(value);
}

class Checks {
public:
    explicit Checks(std::string scenario)
        : scenario_(std::move(scenario))
    {
    }

    bool Expect(bool ok, const std::string& what, const std::string& expected, const std::string& seen)
    {
        ++count_;
        if (!ok) {
            ++failed_;
            std::fprintf(stderr, "FAIL [%s] %s: expected %s, seen %s\n", scenario_.c_str(), what.c_str(),
                         expected.c_str(), seen.c_str());
            std::fflush(stderr);
        }
        return ok;
    }

    template <class T, class U>
    bool Equal(const std::string& what, const T& expected, const U& seen)
    {
        return Expect(expected == seen, what, Show(expected), Show(seen));
    }

    bool SameBytes(const std::string& what, const Bytes& expected, const Bytes& seen)
    {
        if (expected == seen)
            return Expect(true, what, "", "");
        if (expected.size() != seen.size())
            return Expect(false, what, Show(expected.size()) + " bytes", Show(seen.size()) + " bytes");
        const auto at = std::mismatch(expected.begin(), expected.end(), seen.begin());
        const std::size_t offset = static_cast<std::size_t>(at.first - expected.begin());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            differing += expected[i] != seen[i];
        char want[64];
        char got[96];
        std::snprintf(want, sizeof want, "0x%02X at offset %zu", *at.first, offset);
        std::snprintf(got, sizeof got, "0x%02X there (%zu of %zu bytes differ)", *at.second, differing,
                      expected.size());
        return Expect(false, what, want, got);
    }

    // The scenario could not go on; what it had not reached yet is not run.
    void Stopped(const std::string& why)
    {
        ++count_;
        ++failed_;
        std::fprintf(stderr, "FAIL [%s] stopped: %s\n", scenario_.c_str(), why.c_str());
        std::fflush(stderr);
    }

    void Note(const std::string& line) { notes_.push_back(line); }

    void Summary(ULONGLONG ms) const
    {
        std::printf("%s: %s, %d checks, %d failed (%.1f s)\n", scenario_.c_str(), failed_ ? "FAILED" : "passed", count_,
                    failed_, static_cast<double>(ms) / 1000.0);
        for (const auto& note : notes_)
            std::printf("    %s\n", note.c_str());
        std::fflush(stdout);
    }

    bool Passed() const { return failed_ == 0 && count_ > 0; }

private:
    std::string scenario_;
    int count_ = 0;
    int failed_ = 0;
    std::vector<std::string> notes_;
};

// Thrown when the program is no longer where the scenario expects it; the
// driver then ends that morvane.exe and starts afresh for the next scenario.
struct Lost {
    std::string why;
};

// ---------------------------------------------------------------- files

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// Deterministic so a failure can be reproduced, varied so that a transform
// applied to the wrong bytes or the wrong offset shows.
Bytes Pattern(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    std::uint32_t x = seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

Bytes Rc4(const Bytes& data, const std::string& key)
{
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    Bytes out(data);
    int i = 0;
    int j = 0;
    for (auto& b : out) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        b ^= s[(s[i] + s[j]) & 0xFF];
    }
    return out;
}

Bytes XorWith(const Bytes& data, const Bytes& key)
{
    Bytes out(data);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] ^= key[i];
    return out;
}

Bytes EachByte(const Bytes& data, std::uint8_t (*rule)(std::uint8_t))
{
    Bytes out(data.size());
    std::transform(data.begin(), data.end(), out.begin(), rule);
    return out;
}

struct Files {
    std::string folder; // its name has blanks, as users' folders do
    std::string target;
    std::string shortKey; // one byte shorter than the target
    std::string key;      // exactly as long as the target

    bool Create()
    {
        char temp[MAX_PATH] = {};
        if (!GetTempPathA(MAX_PATH, temp))
            return false;
        folder = std::string(temp) + "morvane e2e " + std::to_string(GetCurrentProcessId());
        target = folder + "\\target file.bin";
        shortKey = folder + "\\short key.bin";
        key = folder + "\\full key.bin";
        CreateDirectoryA(folder.c_str(), nullptr);
        return WriteAll(target, Pattern(TargetSize, 0x2545F491)) &&
               WriteAll(shortKey, Pattern(TargetSize - 1, 0x9E3779B9)) &&
               WriteAll(key, Pattern(TargetSize, 0x85EBCA6B));
    }

    void Remove() const
    {
        for (const auto& path : {target, shortKey, key})
            DeleteFileA(path.c_str());
        RemoveDirectoryA(folder.c_str());
    }
};

// ---------------------------------------------------------------- the program

// Wine's own loader takes Unix paths; CreateProcess wants a DOS one.
std::string DosPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    using ToDos = WCHAR* (*)(const char*);
    const auto toDos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (!toDos)
        return path;
    WCHAR* wide = toDos(path.c_str());
    if (!wide)
        return path;
    char narrow[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, wide);
    return narrow;
}

class Morvane {
public:
    ~Morvane() { Kill(); }

    bool Running() const { return process_ != nullptr; }
    HWND Window() const { return window_; }
    DWORD ProcessId() const { return processId_; }
    DWORD ThreadId() const { return threadId_; }

    HWND Control(int id) const
    {
        const HWND control = GetDlgItem(window_, id);
        if (!control)
            throw Lost{std::string("the window has no control with ID ") + std::to_string(id) + " (" + NameOf(id) +
                       ")"};
        return control;
    }

    // The same quoting a shell would use for a path with blanks.
    void Start(const std::string& exe, const std::string& target)
    {
        std::string commandLine = "\"" + exe + "\" \"" + target + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            throw Lost{"CreateProcessA(" + commandLine + ") failed with error " + std::to_string(GetLastError())};
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        processId_ = info.dwProcessId;
        WaitForInputIdle(process_, WaitMs);
        const bool shown = WaitUntil([&] {
            window_ = FindOwnWindow();
            return (window_ && IsWindowVisible(window_)) || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
        });
        if (!shown || !window_) {
            DWORD code = 0;
            GetExitCodeProcess(process_, &code);
            throw Lost{
                "no visible TForm1 \"Morvane\" window came within " + std::to_string(WaitMs / 1000) + " s (" +
                (code == STILL_ACTIVE ? std::string("still running") : "exited with code " + std::to_string(code)) +
                ")"};
        }
        threadId_ = GetWindowThreadProcessId(window_, nullptr);
    }

    // Waits for the program to end by itself; its exit code, or nullopt on timeout.
    std::optional<DWORD> WaitForExit()
    {
        if (WaitForSingleObject(process_, WaitMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        Release();
        return code;
    }

    void Kill()
    {
        if (!process_)
            return;
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, WaitMs);
        }
        Release();
    }

private:
    HWND FindOwnWindow() const
    {
        for (HWND w = FindWindowExA(nullptr, nullptr, "TForm1", AppCaption); w;
             w = FindWindowExA(nullptr, w, "TForm1", AppCaption)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == processId_)
                return w;
        }
        return nullptr;
    }

    void Release()
    {
        CloseHandle(process_);
        process_ = nullptr;
        window_ = nullptr;
        processId_ = 0;
        threadId_ = 0;
    }

    HANDLE process_ = nullptr;
    HWND window_ = nullptr;
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
};

struct Context {
    std::string exe;
    Files files;
    Morvane app;
};

// ---------------------------------------------------------------- driving

std::string ShowButtons(const std::vector<int>& ids)
{
    std::string s = "{";
    for (const int id : ids) {
        if (s.size() > 1)
            s += ',';
        s += std::to_string(id);
    }
    s += '}';
    return s;
}

std::string FocusName(const Morvane& app, HWND focus)
{
    if (focus && GetParent(focus) == app.Window())
        return NameOf(GetDlgCtrlID(focus));
    return Describe(focus);
}

void Click(const Morvane& app, int button)
{
    PostMessageA(app.Control(button), BM_CLICK, 0, 0);
}

// The next box must be this one; a different box leaves the scenario
// nowhere sensible to go on from, so it is dismissed and the scenario stops.
Box ExpectBox(Checks& checks, const Morvane& app, const std::string& caption, const std::string& text,
              const std::vector<int>& buttons, int defaultButton = 0)
{
    const auto box = WaitForBox(app.ProcessId(), WaitMs);
    if (!box)
        throw Lost{"no box came within " + std::to_string(WaitMs / 1000) + " s; expected " + Show(caption) + " / " +
                   Show(text)};
    if (box->caption != caption || box->text != text) {
        Dismiss(*box);
        throw Lost{"expected box " + Show(caption) + " / " + Show(text) + ", seen " + Show(box->caption) + " / " +
                   Show(box->text) + (box->fileDialog ? " (a file dialog)" : "")};
    }
    checks.Equal(text + ": buttons", ShowButtons(buttons), ShowButtons(box->buttons));
    if (defaultButton)
        checks.Equal(text + ": default button", defaultButton, box->defaultButton);
    return *box;
}

void Answer(const Box& box, int button)
{
    if (!Press(box, button))
        throw Lost{"pressing button " + std::to_string(button) + " of " + Show(box.caption) + " / " + Show(box.text) +
                   " did not close it"};
}

void ExpectNoBox(Checks& checks, const Morvane& app, const std::string& after)
{
    const auto box = WaitForBox(app.ProcessId(), QuietMs);
    checks.Expect(!box, "no further box after " + after, "none",
                  box ? Show(box->caption) + " / " + Show(box->text) : "none");
    if (box)
        Dismiss(*box);
}

void Confirm(Checks& checks, const Morvane& app, int answer)
{
    Answer(ExpectBox(checks, app, ConfirmCaption, ConfirmText, {IDYES, IDNO}, IDNO), answer);
}

LRESULT BarMax(const Morvane& app)
{
    return SendFor(app.Control(ProgressBar1), PBM_GETRANGE, FALSE, 0).value_or(-1);
}
LRESULT BarMin(const Morvane& app)
{
    return SendFor(app.Control(ProgressBar1), PBM_GETRANGE, TRUE, 0).value_or(-1);
}
LRESULT BarPos(const Morvane& app)
{
    return SendFor(app.Control(ProgressBar1), PBM_GETPOS, 0, 0).value_or(-1);
}

bool AllEnabled(const Morvane& app)
{
    return std::all_of(LockedDuringRun.begin(), LockedDuringRun.end(),
                       [&](int id) { return IsWindowEnabled(app.Control(id)); });
}

// The display at rest: counters at zero, bar empty, every command available.
void ExpectIdle(Checks& checks, const Morvane& app, const std::string& when)
{
    // The reset runs after the closing box returns; give it its moment.
    WaitUntil([&] {
        return TextOf(app.Control(Label1)) == "0" && TextOf(app.Control(Label2)) == "0" && BarPos(app) == 0 &&
               AllEnabled(app);
    });
    checks.Equal("Label1 " + when, "0", TextOf(app.Control(Label1)));
    checks.Equal("Label2 " + when, "0", TextOf(app.Control(Label2)));
    checks.Equal("bar position " + when, LRESULT{0}, BarPos(app));
    for (const int id : LockedDuringRun)
        checks.Equal(std::string(NameOf(id)) + " enabled " + when, true, IsWindowEnabled(app.Control(id)) != FALSE);
}

// One confirmed run to its end, checking what the window shows while the
// closing box is still up and once it has gone.
void RunToCompletion(Checks& checks, const Morvane& app, int button, std::size_t size)
{
    const std::string run = NameOf(button);
    Click(app, button);
    Confirm(checks, app, IDYES);
    const Box done = ExpectBox(checks, app, AppCaption, CompletedText, {IDOK});
    // In the middle of the screen, not over the window that owns it.
    RECT box, work;
    GetWindowRect(done.hwnd, &box);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int dx = (box.left + box.right) - (work.left + work.right);
    const int dy = (box.top + box.bottom) - (work.top + work.bottom);
    checks.Expect(std::abs(dx) <= 2 && std::abs(dy) <= 2, run + ": closing box centred on the screen",
                  "off by at most 1 px", "off by " + Show(dx / 2) + "," + Show(dy / 2) + " px");
    const std::string total = std::to_string(size);
    checks.Equal(run + ": Label1 while done", total, TextOf(app.Control(Label1)));
    checks.Equal(run + ": Label2 while done", total, TextOf(app.Control(Label2)));
    const LRESULT max = BarMax(app);
    checks.Expect(max > 0, run + ": bar maximum while done", "> 0", Show(max));
    checks.Equal(run + ": bar position while done (= its maximum)", max, BarPos(app));
    for (const int id : LockedDuringRun)
        checks.Equal(run + ": " + NameOf(id) + " enabled while done", false, IsWindowEnabled(app.Control(id)) != FALSE);
    Answer(done, IDOK);
    ExpectIdle(checks, app, "after " + run + " finished");
}

// A command that ends in one message and no run: after OK nothing else comes
// up, the file is as it was and the window is ready again.
void ExpectRefusal(Checks& checks, const Morvane& app, const std::string& message, const Bytes& before,
                   const std::string& target, const std::string& after)
{
    Answer(ExpectBox(checks, app, AppCaption, message, {IDOK}), IDOK);
    ExpectNoBox(checks, app, after);
    checks.SameBytes("file after " + after, before, ReadAll(target));
    ExpectIdle(checks, app, "after " + after);
}

void TypePassword(const Morvane& app, const std::string& password)
{
    const HWND edit = app.Control(Edit3);
    if (!SendFor(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("")))
        throw Lost{"Edit3 did not answer WM_SETTEXT"};
    PostChars(edit, password);
}

// Picks a file through the Load button's open dialog, typing the full path
// into its file name field as a user would.
void ChooseWithDialog(Checks& checks, const Morvane& app, int loadButton, int pathPanel, const std::string& path)
{
    Click(app, loadButton);
    const auto dialog = WaitForBox(app.ProcessId(), WaitMs);
    if (!dialog || !dialog->fileDialog) {
        if (dialog)
            Dismiss(*dialog);
        throw Lost{"no open dialog came after " + std::string(NameOf(loadButton)) +
                   (dialog ? "; seen " + Show(dialog->caption) + " / " + Show(dialog->text) : "")};
    }
    const HWND field = FileNameField(dialog->hwnd);
    if (!SendFor(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str())))
        throw Lost{"the open dialog's file name field did not answer WM_SETTEXT"};
    Answer(*dialog, IDOK);
    const HWND panel = app.Control(pathPanel);
    WaitUntil([&] { return SameTextIgnoringCase(TextOf(panel), path); });
    // The dialog may hand back the path with its own idea of letter case.
    const std::string shown = TextOf(panel);
    checks.Expect(SameTextIgnoringCase(shown, path), std::string(NameOf(pathPanel)) + " after choosing",
                  Show(path) + " (any case)", Show(shown));
}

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
    WaitUntil([&] { return FocusOf(app.ThreadId()) == app.Control(Button1); }, 5000);
    HWND focus = FocusOf(app.ThreadId());
    checks.Equal("focus at start", "Button1", FocusName(app, focus));
    for (std::size_t step = 1; step < TabCycle.size() && focus; ++step) {
        const HWND from = focus;
        PostTab(from);
        WaitUntil([&] { return FocusOf(app.ThreadId()) != from; }, 5000);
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
    // systems, so it is reported, not checked. The typed characters are
    // posted and our read is sent, so give them time to land first.
    const HWND edit = app.Control(Edit3);
    WaitUntil([&] { return TextOf(edit).size() >= sizeof LongPassword - 1; }, 2000);
    checks.Note("Edit3 read from outside after typing: " + Show(TextOf(edit)));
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

void FileResources(Context& ctx, Checks& checks)
{
    // The version record: the numbers set, every text left empty.
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeA(ctx.exe.c_str(), &ignored));
    if (info.empty() || !GetFileVersionInfoA(ctx.exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()))
        throw Lost{"morvane.exe has no version record"};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        throw Lost{"the version record has no fixed part"};
    auto version = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
               "." + std::to_string(LOWORD(low));
    };
    checks.Equal("file version", std::string("1.0.0.10"), version(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    checks.Equal("product version", std::string("1.0.0.0"),
                 version(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    for (const char* field : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                              "OriginalFilename", "ProductName", "ProductVersion"}) {
        char* text = nullptr;
        const std::string key = std::string("\\StringFileInfo\\040904E4\\") + field;
        const bool present = VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length);
        checks.Equal(std::string(field) + " text", std::string(), present && text != nullptr ? std::string(text) : "");
    }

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

struct Scenario {
    const char* name;
    void (*run)(Context&, Checks&);
};

// One morvane.exe serves them in order; they share its state (the typed
// password, the chosen key), so the order matters: the missing-key case has
// to come before any key is chosen.
constexpr Scenario Scenarios[] = {
    {"a. start with a quoted path, layout, tab order", StartAndLayout},
    {"b. RC4 with a 16-byte password", Rc4Run},
    {"c. RC4 declined", Rc4Declined},
    {"d. RC4 with a 7-byte password", Rc4ShortPassword},
    {"e. XOR without a key", XorWithoutKey},
    {"f. XOR with a short key, then a full one", XorWithKeys},
    {"g. Invert and Cycle twice each", ByteRulesRoundTrip},
    {"h. version record and icon", FileResources},
    {"i. WM_CLOSE", CloseWindow},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvane_e2e <path to morvane.exe>\n");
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
    for (const auto& scenario : Scenarios) {
        Checks checks(scenario.name);
        const ULONGLONG started = GetTickCount64();
        try {
            if (!startFailure.empty())
                throw Lost{"not run: " + startFailure};
            if (!ctx.app.Running()) {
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
        checks.Summary(GetTickCount64() - started);
        allPassed = allPassed && checks.Passed();
    }
    ctx.app.Kill();
    ctx.files.Remove();
    std::printf("%s\n", allPassed ? "all scenarios passed" : "some checks FAILED");
    return allPassed ? 0 : 1;
}
