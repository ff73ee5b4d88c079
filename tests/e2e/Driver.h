// The means of the end-to-end driver: the window's layout and texts, the
// checks and their report, the files, the program under test and the ways
// of driving it. The scenarios are built from these.
#pragma once

#include "ForeignWindows.h"

#include <windows.h>

#include <shellapi.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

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
inline constexpr std::array<ControlRow, 15> Layout{{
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
inline constexpr std::array<int, 7> LockedDuringRun{Button1, Button4, Button2, Button3, Button6, Button5, Edit3};

inline constexpr std::array<int, 8> TabCycle{Button1, Button2, Button3, Button4, Button5, Button6, Edit3, Button1};

inline constexpr int WindowLeft = 419;
inline constexpr int WindowTop = 205;
inline constexpr int ClientWidth = 343;
inline constexpr int ClientHeight = 223;

inline constexpr const char* AppCaption = "Morvane";
inline constexpr const char* ConfirmCaption = "Tesmody";
inline constexpr const char* ConfirmText = "Proceed?";
inline constexpr const char* AbortedText = "Aborted";
inline constexpr const char* CompletedText = "Cipher completed";
inline constexpr const char* PasswordTooShortText = "Password has to be at least 8 characters long";
inline constexpr const char* NoKeyText = "Unable to load specified key file";
inline constexpr const char* KeyTooShortText = "Unable to carry out XOR cipher. Key file is smaller than target file.";

// More than one 64 KiB chunk, so a run has to carry on past the first.
inline constexpr std::size_t TargetSize = 70000;
inline constexpr const char LongPassword[] = "Morvane-e2e-pw16";
inline constexpr const char ShortPassword[] = "seven77";
static_assert(sizeof LongPassword - 1 == 16);
static_assert(sizeof ShortPassword - 1 == 7);

// How long to go on watching for a box that must not come, once the
// program has shown it has none ready (see ExpectNoBox).
inline constexpr DWORD QuietMs = 1500;

inline const char* NameOf(int id)
{
    for (const auto& row : Layout) {
        if (row.id == id)
            return row.name;
    }
    return "?";
}

// ---------------------------------------------------------------- checks

inline std::string Show(const std::string& s)
{
    return "\"" + s + "\"";
}
inline std::string Show(const char* s)
{
    return Show(std::string(s));
}
inline std::string Show(bool value)
{
    return value ? "true" : "false";
}
template <class Number>
inline std::string Show(Number value)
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

// A wide path names any file; a narrow one is UTF-8.
Bytes ReadAll(const std::filesystem::path& path);
bool WriteAll(const std::filesystem::path& path, const Bytes& bytes);
// Deterministic so a failure can be reproduced, varied so that a transform
// applied to the wrong bytes or the wrong offset shows.
Bytes Pattern(std::size_t size, std::uint32_t seed);
Bytes Rc4(const Bytes& data, const std::string& key);
Bytes XorWith(const Bytes& data, const Bytes& key);
Bytes EachByte(const Bytes& data, std::uint8_t (*rule)(std::uint8_t));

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

// Wine's own loader takes Unix paths; CreateProcess wants a DOS one.
std::string DosPath(const std::string& path);

class Morvane {
public:
    ~Morvane() { Kill(); }

    bool Running() const { return process_ != nullptr; }
    HWND Window() const { return window_; }
    HANDLE Process() const { return process_; }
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

    // The same quoting a shell would use for a path with blanks. The line
    // goes to the system as UTF-16, so a name reaches the program whatever
    // the ANSI code page can spell.
    void Start(const std::string& exe, const std::wstring& target)
    {
        StartCommand(L"\"" + Widen(exe) + L"\" \"" + target + L"\"");
    }
    void Start(const std::string& exe, const std::string& target) { Start(exe, Widen(target)); }

    // A whole command line, as a desktop builds it from a registered command.
    void StartCommand(std::wstring commandLine)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            throw Lost{"CreateProcessW(" + Narrow(commandLine) + ") failed with error " +
                       std::to_string(GetLastError())};
        CloseHandle(info.hThread);
        AwaitWindow(info.hProcess);
    }

    // A verb of the file's context menu, carried out by the shell as
    // Explorer does when the entry is clicked: with the class under whose
    // key the menu found the verb ("*" for a verb on every file), which
    // Wine's shell would not look under by itself.
    void StartVerb(const std::wstring& fileClass, const std::wstring& verb, const std::wstring& file)
    {
        SHELLEXECUTEINFOW execute{};
        execute.cbSize = sizeof execute;
        execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_CLASSNAME;
        execute.lpClass = fileClass.c_str();
        execute.lpVerb = verb.c_str();
        execute.lpFile = file.c_str();
        execute.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&execute))
            throw Lost{"ShellExecuteExW(\"" + Narrow(verb) + "\", " + Narrow(file) + ") failed with error " +
                       std::to_string(GetLastError())};
        if (!execute.hProcess)
            throw Lost{"ShellExecuteExW(\"" + Narrow(verb) + "\") started no process"};
        AwaitWindow(execute.hProcess);
    }

    // Waits for the window of a process just started.
    void AwaitWindow(HANDLE process)
    {
        process_ = process;
        processId_ = GetProcessId(process);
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

std::string ShowButtons(const std::vector<int>& ids);
std::string FocusName(const Morvane& app, HWND focus);
void Click(const Morvane& app, int button);
// The next box must be this one; a different box leaves the scenario
// nowhere sensible to go on from, so it is dismissed and the scenario stops.
Box ExpectBox(Checks& checks, const Morvane& app, const std::string& caption, const std::string& text,
              const std::vector<int>& buttons, int defaultButton = 0);
void Answer(const Box& box, int button);
// No box follows `answered`, the box just answered.
void ExpectNoBox(Checks& checks, const Morvane& app, const Box& answered, const std::string& after);
void Confirm(Checks& checks, const Morvane& app, int answer);
LRESULT BarMax(const Morvane& app);
LRESULT BarMin(const Morvane& app);
LRESULT BarPos(const Morvane& app);
bool AllEnabled(const Morvane& app);
// The display at rest: counters at zero, bar empty, every command available.
void ExpectIdle(Checks& checks, const Morvane& app, const std::string& when);
// One confirmed run to its end, checking what the window shows while the
// closing box is still up and once it has gone.
void RunToCompletion(Checks& checks, const Morvane& app, int button, std::size_t size);
// A command that ends in one message and no run: after OK nothing else comes
// up, the file is as it was and the window is ready again.
void ExpectRefusal(Checks& checks, const Morvane& app, const std::string& message, const Bytes& before,
                   const std::string& target, const std::string& after);
// Types into the password box and waits until it holds that many characters.
void TypePassword(const Morvane& app, const std::string& password);
// Picks a file through the Load button's open dialog, typing the full path
// into its file name field as a user would.
void ChooseWithDialog(Checks& checks, const Morvane& app, int loadButton, int pathPanel, const std::wstring& path);
void ChooseWithDialog(Checks& checks, const Morvane& app, int loadButton, int pathPanel, const std::string& path);

struct Scenario {
    const char* name;
    void (*run)(Context&, Checks&);
};

// What the desktop does to a running program: file names of any script,
// the session's end, close requests during a run, the focus coming back.
// Each starts a morvane.exe of its own and leaves none running.
const std::vector<Scenario>& DesktopScenarios();
// Those of them about file names.
const std::vector<Scenario>& NameScenarios();

} // namespace e2e
