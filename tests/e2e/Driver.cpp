#include "Driver.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace e2e {

// ---------------------------------------------------------------- files

// In one read: the desktop scenarios read files of hundreds of MiB, which
// a character at a time takes long enough to matter on a busy machine.
Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool WriteAll(const std::filesystem::path& path, const Bytes& bytes)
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

// A window as a check shows it: its handle and caption.
static std::string OwnerName(HWND window)
{
    if (window == nullptr)
        return "no window";
    char caption[256] = "";
    GetWindowTextA(window, caption, sizeof caption);
    return std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " \"" + caption + "\"";
}

// The next box must be this one; a different box leaves the scenario
// nowhere sensible to go on from, so it is dismissed and the scenario stops.
Box ExpectBox(Checks& checks, const Morvane& app, const std::string& caption, const std::string& text,
              const std::vector<int>& buttons, int defaultButton)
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
    // Owned by the main window, so that it stays above it and goes with it.
    checks.Equal(text + ": owner", OwnerName(app.Window()), OwnerName(GetWindow(box->hwnd, GW_OWNER)));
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

void ExpectNoBox(Checks& checks, const Morvane& app, const Box& answered, const std::string& after)
{
    // A box that follows another comes from the same handler before the
    // program reads its messages again, so once the program has answered
    // us, such a box exists, if only hidden; this holds however slow the
    // machine. The watch after it is for a box that would come later still.
    if (!SendFor(app.Window(), WM_NULL, 0, 0))
        throw Lost{"the program did not answer within " + std::to_string(ReplyMs / 1000) + " s after " + after};
    auto box = BuiltBox(app.ProcessId(), answered.hwnd);
    if (!box)
        box = WaitForBox(app.ProcessId(), QuietMs);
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
    const Box box = ExpectBox(checks, app, AppCaption, message, {IDOK});
    Answer(box, IDOK);
    ExpectNoBox(checks, app, box, after);
    checks.SameBytes("file after " + after, before, ReadAll(target));
    ExpectIdle(checks, app, "after " + after);
}

void TypePassword(const Morvane& app, const std::string& password)
{
    const HWND edit = app.Control(Edit3);
    if (!SendFor(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("")))
        throw Lost{"Edit3 did not answer WM_SETTEXT"};
    PostChars(edit, password);
    // Its length, unlike its text, any process may read; a run must not
    // start on part of the password.
    if (!WaitUntil([&] { return SendFor(edit, WM_GETTEXTLENGTH, 0, 0) == LRESULT(password.size()); }))
        throw Lost{"Edit3 did not hold the " + std::to_string(password.size()) + " typed characters within " +
                   std::to_string(WaitMs / 1000) + " s"};
}

namespace {

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

} // namespace

// The name is typed into the dialog as UTF-16 and the panel read back as
// UTF-16, so a name in any script goes through unchanged.
void ChooseWithDialog(Checks& checks, const Morvane& app, int loadButton, int pathPanel, const std::wstring& path)
{
    Click(app, loadButton);
    const auto dialog = WaitForBox(app.ProcessId(), WaitMs);
    if (!dialog || !dialog->fileDialog) {
        if (dialog)
            Dismiss(*dialog);
        throw Lost{"no open dialog came after " + std::string(NameOf(loadButton)) +
                   (dialog ? "; seen " + Show(dialog->caption) + " / " + Show(dialog->text) : "")};
    }
    checks.Equal("the open dialog's owner", OwnerName(app.Window()), OwnerName(GetWindow(dialog->hwnd, GW_OWNER)));
    if (!SetWideText(FileNameField(dialog->hwnd), path))
        throw Lost{"the open dialog's file name field did not answer WM_SETTEXT"};
    Answer(*dialog, IDOK);
    const HWND panel = app.Control(pathPanel);
    WaitUntil([&] { return SameNameIgnoringCase(WideTextOf(panel), path); });
    // The dialog may hand back the path with its own idea of letter case.
    const std::wstring shown = WideTextOf(panel);
    checks.Expect(SameNameIgnoringCase(shown, path), std::string(NameOf(pathPanel)) + " after choosing",
                  Show(Narrow(path)) + " (any case)", Show(Narrow(shown)));
}

void ChooseWithDialog(Checks& checks, const Morvane& app, int loadButton, int pathPanel, const std::string& path)
{
    ChooseWithDialog(checks, app, loadButton, pathPanel, Widen(path));
}

} // namespace e2e
