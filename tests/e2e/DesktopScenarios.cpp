// What the desktop does to a running morvane.exe: names in any script, from
// the command line and from the open dialog; the end of the session; close
// requests while XOR runs; the focus when the window comes back.
#include "Driver.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

namespace {

constexpr const char* SameFileText = "Unable to carry out XOR cipher. Key file and target file are the same file.";

// Long enough that a request made once a run is under way reaches it
// before its end, even when a loaded machine keeps us waiting for a second
// or two: well over a thousand chunks for the in-place run, which pauses
// after each, and a bigger file for XOR, which does not. That it did is
// checked each time (RunWatch), not assumed.
constexpr std::size_t InPlaceSize = 1600 * 65536 + 123;
constexpr std::size_t XorSize = std::size_t{128} << 20;

// A folder of test files under wide names, removed afterwards.
class WideFolder {
public:
    WideFolder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"morvane names " + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~WideFolder()
    {
        for (const std::wstring& file : files_)
            DeleteFileW(file.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    WideFolder(const WideFolder&) = delete;
    WideFolder& operator=(const WideFolder&) = delete;

    std::wstring Create(const std::wstring& name, const Bytes& bytes)
    {
        const std::wstring file = Path(name);
        if (!WriteAll(file, bytes))
            throw Lost{"could not write " + Narrow(file)};
        files_.push_back(file);
        return file;
    }
    std::wstring HardLink(const std::wstring& name, const std::wstring& to)
    {
        const std::wstring link = Path(name);
        if (!CreateHardLinkW(link.c_str(), to.c_str(), nullptr))
            throw Lost{"could not make a hard link " + Narrow(link)};
        files_.push_back(link);
        return link;
    }
    std::wstring Path(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

std::wstring ShortName(const std::wstring& path)
{
    wchar_t shortName[MAX_PATH] = {};
    if (GetShortPathNameW(path.c_str(), shortName, MAX_PATH) == 0)
        throw Lost{"no 8.3 name for " + Narrow(path)};
    return shortName;
}

std::wstring Upper(std::wstring s)
{
    CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

void StartOn(Context& ctx, const std::wstring& target)
{
    ctx.app.Start(ctx.exe, target);
}

void CloseAndExpectExit(Checks& checks, Morvane& app, const std::string& after)
{
    PostMessageA(app.Window(), WM_CLOSE, 0, 0);
    const auto code = app.WaitForExit();
    checks.Expect(code.has_value(), "program ended after " + after, "exit", "still running");
    if (code)
        checks.Equal("exit code after " + after, DWORD{0}, *code);
}

// ---------------------------------------------------------------- names

// Names each ANSI code page spells differently or not at all: the euro sign
// and a curly quote are bytes 0x80 and 0x93 of code page 1252; Cyrillic is
// code page 1251; Japanese is in neither.
struct Name {
    const char* what;
    std::wstring base;
};
const Name Names[] = {
    {"euro sign", L"euro\u20AC.bin"},
    {"left double quote", L"quote\u201C.bin"},
    {"Cyrillic", L"\u0444\u0430\u0439\u043B.bin"},
    {"Japanese", L"\u65E5\u672C\u8A9E.bin"},
};

// Started on the name from the command line, the program shows it, Invert
// rewrites that file, and XOR refuses that file as its own key under every
// other name of it chosen in the dialog.
void NamesByCommandLine(Context& ctx, Checks& checks)
{
    WideFolder folder;
    for (const Name& name : Names) {
        const std::string what = name.what;
        const Bytes original = Pattern(TargetSize, 0x51ED270B);
        const std::wstring target = folder.Create(name.base, original);
        const std::wstring link = folder.HardLink(L"link " + name.base, target);
        StartOn(ctx, target);
        Morvane& app = ctx.app;
        checks.Equal(what + ": Edit1 shows the name given", Narrow(target), Narrow(WideTextOf(app.Control(Edit1))));
        RunToCompletion(checks, app, Button2, original.size());
        const Bytes inverted = EachByte(original, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
        checks.SameBytes(what + ": the named file inverted", inverted, ReadAll(target));

        struct Spelling {
            const char* what;
            std::wstring key;
        };
        const Spelling spellings[] = {
            {"the same name", target},
            {"another letter case", Upper(target)},
            {"the 8.3 name", ShortName(target)},
            {"a hard link", link},
        };
        for (const Spelling& spelling : spellings) {
            ChooseWithDialog(checks, app, Button4, Edit2, spelling.key);
            Click(app, Button3);
            Confirm(checks, app, IDYES);
            const std::string after = what + ", key " + spelling.what;
            Answer(ExpectBox(checks, app, AppCaption, SameFileText, {IDOK}), IDOK);
            checks.SameBytes("file after " + after, inverted, ReadAll(target));
            ExpectIdle(checks, app, "after " + after);
        }
        CloseAndExpectExit(checks, app, what);
    }
}

// Folders inside one another under `base`, each with a long name, until
// their path is longer than MAX_PATH; removed with the file in them. The
// driver reaches them through the \\?\ prefix, which needs no long-path
// support of its own.
class DeepFolder {
public:
    explicit DeepFolder(std::wstring path)
    {
        while (path.size() <= MAX_PATH) {
            path += L"\\a folder with a long name, one of several " + std::to_wstring(folders_.size());
            if (!CreateDirectoryW(Prefixed(path).c_str(), nullptr))
                throw Lost{"could not make " + Narrow(path)};
            folders_.push_back(path);
        }
    }
    ~DeepFolder()
    {
        DeleteFileW(Prefixed(file_).c_str());
        for (auto at = folders_.rbegin(); at != folders_.rend(); ++at)
            RemoveDirectoryW(Prefixed(*at).c_str());
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    std::wstring Create(const std::wstring& name, const Bytes& bytes)
    {
        file_ = folders_.back() + L"\\" + name;
        if (!WriteAll(Prefixed(file_), bytes))
            throw Lost{"could not write " + Narrow(file_)};
        return file_;
    }
    static std::wstring Prefixed(const std::wstring& path) { return L"\\\\?\\" + path; }

private:
    std::vector<std::wstring> folders_;
    std::wstring file_;
};

// A target whose full path is longer than MAX_PATH, given on the command
// line as it is, without the prefix: Invert rewrites that file, and a
// second Invert gives it back.
void LongPathByCommandLine(Context& ctx, Checks& checks)
{
    WideFolder base;
    std::wstring basePath = base.Path(L"");
    basePath.pop_back();
    DeepFolder deep(basePath);
    const Bytes original = Pattern(TargetSize, 0x7A11C0DE);
    const std::wstring target = deep.Create(L"target.bin", original);
    checks.Note("the target's path is " + std::to_string(target.size()) + " characters long");

    StartOn(ctx, target);
    Morvane& app = ctx.app;
    checks.Equal("Edit1 shows the long path", Narrow(target), Narrow(WideTextOf(app.Control(Edit1))));
    RunToCompletion(checks, app, Button2, original.size());
    checks.SameBytes("the long path's file inverted",
                     EachByte(original, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); }),
                     ReadAll(DeepFolder::Prefixed(target)));
    RunToCompletion(checks, app, Button2, original.size());
    checks.SameBytes("inverted twice: as before", original, ReadAll(DeepFolder::Prefixed(target)));
    // Closed before the folders go, so the program holds nothing in them.
    CloseAndExpectExit(checks, app, "the long path");
}

// The names a best-fit conversion would confuse: code page 1252 spells
// alpha-beta as "aß", the name of another file beside it. Choosing the one
// in the dialog rewrites that one and leaves the other alone; so does a
// Japanese name, which no code page of the West spells at all. The password
// stays in the code page.
void NamesByDialog(Context& ctx, Checks& checks)
{
    WideFolder folder;
    const Bytes original = Pattern(TargetSize, 0x2F6B1D3A);
    const Bytes decoyBytes = Pattern(TargetSize, 0x68E31DA4);
    const std::wstring decoy = folder.Create(L"a\u00DF.bin", decoyBytes);
    const std::wstring greek = folder.Create(L"\u03B1\u03B2.bin", original);
    const std::wstring japanese = folder.Create(L"\u65E5\u672C\u8A9E.bin", original);
    StartOn(ctx, Widen(ctx.files.target));
    Morvane& app = ctx.app;
    const auto invert = [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); };

    ChooseWithDialog(checks, app, Button1, Edit1, greek);
    RunToCompletion(checks, app, Button2, original.size());
    checks.SameBytes("the Greek name's file inverted", EachByte(original, invert), ReadAll(greek));
    checks.SameBytes("its look-alike untouched", decoyBytes, ReadAll(decoy));

    // The dialog opens on the chosen name, and a cancel changes nothing.
    Click(app, Button1);
    const auto dialog = WaitForBox(app.ProcessId(), WaitMs);
    if (!dialog || !dialog->fileDialog)
        throw Lost{"no open dialog came after Button1"};
    const std::wstring prefilled = WideTextOf(FileNameField(dialog->hwnd));
    const std::wstring greekName = L"\u03B1\u03B2.bin";
    checks.Expect(prefilled.size() >= greekName.size() &&
                      prefilled.compare(prefilled.size() - greekName.size(), greekName.size(), greekName) == 0,
                  "the dialog's file name field", "ending in " + Show(Narrow(greekName)), Show(Narrow(prefilled)));
    Answer(*dialog, IDCANCEL);
    checks.Equal("Edit1 after Cancel", Narrow(greek), Narrow(WideTextOf(app.Control(Edit1))));

    ChooseWithDialog(checks, app, Button1, Edit1, japanese);
    RunToCompletion(checks, app, Button5, original.size());
    checks.SameBytes("the Japanese name's file cycled",
                     EachByte(original, [](std::uint8_t b) { return static_cast<std::uint8_t>((b << 4) | (b >> 4)); }),
                     ReadAll(japanese));
    checks.SameBytes("the look-alike still untouched", decoyBytes, ReadAll(decoy));

    // The password, unlike a name, is the bytes of the ANSI code page, as it
    // always was, so files encrypted before decrypt the same. These bytes
    // are letters in code pages 1252 and 1251 alike.
    const std::string password = "\xC0\xC1\xC2\xC3-\xE0\xE1\xE2\xE3";
    const Bytes cycled = ReadAll(japanese);
    TypePassword(app, password);
    RunToCompletion(checks, app, Button6, cycled.size());
    checks.SameBytes("RC4 with the password's code page bytes", Rc4(cycled, password), ReadAll(japanese));
    CloseAndExpectExit(checks, app, "the names chosen in the dialog");
}

// ---------------------------------------------------------------- session end

std::optional<LRESULT> AskToEndSession(const Morvane& app)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(app.Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, ReplyMs,
                             &answer))
        return std::nullopt;
    return static_cast<LRESULT>(answer);
}

void EndSession(const Morvane& app)
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(app.Window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, ReplyMs, &ignored);
}

std::string ShowAnswer(const std::optional<LRESULT>& answer)
{
    return answer ? std::to_string(*answer) : "no answer within " + std::to_string(ReplyMs / 1000) + " s";
}

// Waits for the program to end by itself, failing if any box shows up
// meanwhile. The exit code, or nullopt.
std::optional<DWORD> ExitWithoutBox(Checks& checks, Morvane& app, const std::string& after)
{
    WaitUntil([&] {
        if (WaitForSingleObject(app.Process(), 0) == WAIT_OBJECT_0)
            return true;
        if (const auto box = WaitForBox(app.ProcessId(), 0)) {
            checks.Expect(false, "no box after " + after, "none", Show(box->caption) + " / " + Show(box->text));
            Dismiss(*box);
        }
        return false;
    });
    const auto code = app.WaitForExit();
    checks.Expect(code.has_value(), "program ended after " + after, "exit", "still running");
    if (code)
        checks.Equal("exit code after " + after, DWORD{0}, *code);
    return code;
}

// A run writes the file's last bytes last, and closes the file before it
// lets the session end or shows its closing box. So while those bytes are
// as they were, the run is still going: read after the program answered a
// request, they prove the request came during the run, however long a
// loaded machine kept us from making it.
class RunWatch {
public:
    // `run` is what the run makes of the bytes; they must change.
    RunWatch(std::wstring target, const std::function<Bytes(const Bytes&)>& run)
        : target_(std::move(target)),
          before_(Tail(target_))
    {
        if (run(before_) == before_)
            throw Lost{"the run would leave the last bytes of " + Narrow(target_) + " as they are"};
    }

    // Stops the scenario, saying so, when the run had written its last
    // chunk by the time the program answered: nothing was checked then.
    void Caught(const std::string& request) const
    {
        if (Tail(target_) != before_)
            throw Lost{"the run was over before " + request + ", so it was not caught in the middle: the file is too "
                       "small for how slowly this machine let us act, or the program did not answer during the run"};
    }

private:
    static Bytes Tail(const std::wstring& path)
    {
        constexpr std::streamoff size = 64;
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        in.seekg(-size, std::ios::end);
        Bytes tail(size);
        if (!in.read(reinterpret_cast<char*>(tail.data()), size))
            throw Lost{"could not read the end of " + Narrow(path)};
        return tail;
    }

    std::wstring target_;
    Bytes before_;
};

Bytes Last(const Bytes& bytes, std::size_t count)
{
    return Bytes(bytes.end() - static_cast<std::ptrdiff_t>(count), bytes.end());
}

Bytes Inverted(const Bytes& bytes)
{
    return EachByte(bytes, [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
}

// Confirms a command and waits until the run is under way: the counter
// shows a first chunk done, so the run holds the session's end.
void StartRun(Checks& checks, const Morvane& app, int button)
{
    Click(app, button);
    Confirm(checks, app, IDYES);
    const auto started = [&] {
        const std::string done = TextOf(app.Control(Label1));
        return !done.empty() && done != "0" &&
               std::all_of(done.begin(), done.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (!WaitUntil(started))
        throw Lost{std::string(NameOf(button)) + " run showed no chunk done within " + std::to_string(WaitMs / 1000) +
                   " s"};
}

// While Invert rewrites the file the session's end is refused; once the run
// is over it is allowed. When the session ends anyway, the run finishes the
// file and the program ends at once, with no closing box and exit code 0.
// Without a run, the session's end closes the program.
void SessionEnd(Context& ctx, Checks& checks)
{
    WideFolder folder;
    const Bytes original = Pattern(InPlaceSize, 0x3C6EF372);
    const std::wstring target = folder.Create(L"session.bin", original);
    StartOn(ctx, target);
    Morvane& app = ctx.app;

    const auto idle = AskToEndSession(app);
    checks.Expect(idle.value_or(0) != 0, "session end asked before any run", "allowed (nonzero)", ShowAnswer(idle));
    const RunWatch first(target, Inverted);
    StartRun(checks, app, Button2);
    const auto during = AskToEndSession(app);
    first.Caught("the session's end was asked");
    checks.Expect(during == LRESULT{0}, "session end asked during Invert", "refused (0)", ShowAnswer(during));
    Answer(ExpectBox(checks, app, AppCaption, CompletedText, {IDOK}), IDOK);
    ExpectIdle(checks, app, "after the Invert run");
    const auto after = AskToEndSession(app);
    checks.Expect(after.value_or(0) != 0, "session end asked after the run", "allowed (nonzero)", ShowAnswer(after));
    checks.SameBytes("file after one Invert", Inverted(original), ReadAll(target));

    // The session ends in the middle of the second run: the file is back as
    // it was, in full.
    const RunWatch second(target, Inverted);
    StartRun(checks, app, Button2);
    EndSession(app);
    second.Caught("the session's end reached it");
    ExitWithoutBox(checks, app, "the session ended during Invert");
    checks.SameBytes("file after the interrupted second Invert", original, ReadAll(target));

    StartOn(ctx, target);
    EndSession(app);
    ExitWithoutBox(checks, app, "the session ended with no run");
    checks.SameBytes("file after a session end with no run", original, ReadAll(target));
}

// ---------------------------------------------------------------- XOR

Bytes XorFiles(WideFolder& folder, std::wstring& target, std::wstring& key)
{
    const Bytes original = Pattern(XorSize, 0x1B873593);
    target = folder.Create(L"xor target.bin", original);
    key = folder.Create(L"xor key.bin", Pattern(XorSize, 0xCC9E2D51));
    return original;
}

// During a long XOR the program answers the system before the run is over,
// but takes no input: typing into the password box changes nothing until the closing
// box is up.
void XorAnswersTheSystemOnly(Context& ctx, Checks& checks)
{
    WideFolder folder;
    std::wstring target, key;
    const Bytes original = XorFiles(folder, target, key);
    StartOn(ctx, target);
    Morvane& app = ctx.app;
    ChooseWithDialog(checks, app, Button4, Edit2, key);
    const HWND edit = app.Control(Edit3);
    const std::string password = TextOf(edit);

    const Bytes keyBytes = ReadAll(key);
    const RunWatch watch(target, [&](const Bytes& tail) { return XorWith(tail, Last(keyBytes, tail.size())); });
    const ULONGLONG clicked = GetTickCount64();
    StartRun(checks, app, Button3);
    PostChars(edit, "typed during XOR");
    const auto during = AskToEndSession(app);
    const std::string typed = TextOf(edit);
    // Answered before the run's end, and so not held up until it.
    watch.Caught("the session's end was asked and the password box read");
    checks.Expect(during == LRESULT{0}, "session end asked during XOR", "refused (0)", ShowAnswer(during));
    checks.Equal("Edit3 during XOR", password, typed);
    Answer(ExpectBox(checks, app, AppCaption, CompletedText, {IDOK}), IDOK);
    checks.Note("XOR of " + std::to_string(XorSize >> 20) + " MiB took about " +
                std::to_string(GetTickCount64() - clicked) + " ms from the click to its closing box");
    ExpectIdle(checks, app, "after XOR");
    checks.SameBytes("file after XOR", XorWith(original, keyBytes), ReadAll(target));
    CloseAndExpectExit(checks, app, "XOR");
}

// A close request made while XOR runs is kept: the run finishes the file,
// no closing box comes, and the program ends with exit code 0. Each way a
// user asks, as the window receives it.
void CloseDuringXor(Context& ctx, Checks& checks)
{
    WideFolder folder;
    std::wstring target, key;
    Bytes expected = XorFiles(folder, target, key);
    const Bytes keyBytes = ReadAll(key);
    struct Request {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Request requests[] = {
        {"a click on the close box", WM_NCLBUTTONDOWN, HTCLOSE, 0},
        // Alt held: bit 29 of lParam; scan code 0x3E.
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 0x203E0001},
        {"Close in the system menu", WM_SYSCOMMAND, SC_CLOSE, 0},
    };
    for (const Request& request : requests) {
        StartOn(ctx, target);
        Morvane& app = ctx.app;
        ChooseWithDialog(checks, app, Button4, Edit2, key);
        const RunWatch watch(target, [&](const Bytes& tail) { return XorWith(tail, Last(keyBytes, tail.size())); });
        StartRun(checks, app, Button3);
        const auto running = AskToEndSession(app);
        PostMessageW(app.Window(), request.message, request.wParam, request.lParam);
        if (request.message == WM_NCLBUTTONDOWN)
            PostMessageW(app.Window(), WM_NCLBUTTONUP, HTCLOSE, 0);
        // Still going now, the run lets messages through at least once more
        // before its end, and so finds the request.
        watch.Caught(std::string(request.what) + " was made");
        checks.Expect(running == LRESULT{0}, std::string(request.what) + ": XOR running when asked", "refused (0)",
                      ShowAnswer(running));
        ExitWithoutBox(checks, app, std::string(request.what) + " during XOR");
        expected = XorWith(expected, keyBytes);
        checks.SameBytes(std::string(request.what) + ": file XORed in full", expected, ReadAll(target));
    }
}

} // namespace

const std::vector<Scenario>& NameScenarios()
{
    static const std::vector<Scenario> scenarios = {
        {"j. names of any script from the command line", NamesByCommandLine},
        {"k. names of any script from the dialog", NamesByDialog},
    };
    return scenarios;
}

const std::vector<Scenario>& DesktopScenarios()
{
    static const std::vector<Scenario> scenarios = [] {
        std::vector<Scenario> all = NameScenarios();
        all.push_back({"l. the session's end during Invert", SessionEnd});
        all.push_back({"m. XOR answers the system, not the user", XorAnswersTheSystemOnly});
        all.push_back({"n. a close request during XOR", CloseDuringXor});
        all.push_back({"o. a path longer than MAX_PATH from the command line", LongPathByCommandLine});
        return all;
    }();
    return scenarios;
}

} // namespace e2e
