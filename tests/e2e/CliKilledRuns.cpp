// morvane-cli.exe killed outright part-way through a file, with no chance to
// tidy up, then the same command run again: the file carries its note, the
// finish makes the bytes of an unbroken run, and whatever cannot finish it
// changes nothing. Also other runs on a file a held run has open, the key
// file of XOR, and the same in folders the Linux side makes (an exFAT
// volume, a folder that takes no new file; the HostFolder tests, which
// tests/e2e/HostFolders.cmake prepares).
//
// The kill lands where the test chooses, however fast the machine: this
// program starts morvane-cli.exe as its debugger and holds it at a
// breakpoint on WriteFile, where the write about to be made is known by its
// length; the process is terminated there, before the write or after it has
// written as many of its bytes as the case wants, or let go on.
// Usage: cli_killed_e2e PATH-TO-morvane-cli.exe [GoogleTest options]
#include "CliTestMain.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace test;

namespace {

std::wstring cli;

constexpr std::int64_t Chunk = 65536;
constexpr std::int64_t MiB = 1 << 20;
// Four MiB and a part, ending in a short page: one stretch of notes, which
// the engine's own tests split into many.
constexpr std::int64_t Size = 4 * MiB + 12345;
constexpr DWORD TailWrite = static_cast<DWORD>(Size % Chunk);
const std::string Password = "a password of the run";

// Deadlines of seconds, since a loaded machine may keep a program waiting
// that long under Wine.
constexpr DWORD Deadline = 120000;

using e2e::Wide;

std::wstring CommandLine(const std::vector<std::string>& args)
{
    std::wstring line = L"\"" + cli + L"\"";
    for (const std::string& arg : args)
        line += L" \"" + Wide(arg) + L"\"";
    return line;
}

std::string ReadText(const std::filesystem::path& path)
{
    const Bytes bytes = ReadFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// What a finished morvane-cli.exe left: its exit status and its two outputs.
struct Ran {
    DWORD status = 0;
    std::string out;
    std::string err;
};

// The outputs go to files, read once the program has ended, in a folder of
// their own: the folder the program runs in may take no new file.
class Outputs {
public:
    Outputs()
        : outPath_(files_.Path("out.txt")),
          errPath_(files_.Path("err.txt"))
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        out_ = CreateFileW(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                           0, nullptr);
        err_ = CreateFileW(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                           0, nullptr);
        in_ =
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    ~Outputs() { Close(); }
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    STARTUPINFOW Startup() const
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in_;
        si.hStdOutput = out_;
        si.hStdError = err_;
        return si;
    }

    void Into(Ran& ran)
    {
        Close();
        ran.out = ReadText(outPath_);
        ran.err = ReadText(errPath_);
    }

private:
    void Close()
    {
        for (HANDLE* h : {&out_, &err_, &in_})
            if (*h != INVALID_HANDLE_VALUE) {
                CloseHandle(*h);
                *h = INVALID_HANDLE_VALUE;
            }
    }

    TempDir files_;
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE err_ = INVALID_HANDLE_VALUE;
    HANDLE in_ = INVALID_HANDLE_VALUE;
};

// Runs morvane-cli.exe in the folder where to its end.
Ran RunCli(const std::filesystem::path& where, const std::vector<std::string>& args)
{
    Ran ran;
    Outputs outputs;
    STARTUPINFOW si = outputs.Startup();
    std::wstring line = CommandLine(args);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cli.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, where.c_str(), &si,
                        &pi)) {
        ADD_FAILURE() << "cannot start morvane-cli.exe: error " << GetLastError();
        return ran;
    }
    CloseHandle(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, Deadline) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "morvane-cli.exe did not end within " << Deadline / 1000 << " s";
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, Deadline);
    }
    GetExitCodeProcess(pi.hProcess, &ran.status);
    CloseHandle(pi.hProcess);
    outputs.Into(ran);
    return ran;
}

// One byte of another process's code, swapped for a breakpoint and back.
class Breakpoint {
public:
    Breakpoint(HANDLE process, std::uintptr_t at)
        : process_(process),
          at_(at)
    {
    }
    bool Set() { return !set_ ? (set_ = Poke(0xCC, &saved_)) : true; }
    bool Clear()
    {
        if (set_)
            set_ = !Poke(saved_, nullptr);
        return !set_;
    }
    std::uintptr_t At() const { return at_; }

private:
    bool Poke(std::uint8_t value, std::uint8_t* old)
    {
        void* at = reinterpret_cast<void*>(at_);
        DWORD protect = 0;
        if (!VirtualProtectEx(process_, at, 1, PAGE_EXECUTE_READWRITE, &protect))
            return false;
        SIZE_T n = 0;
        const bool ok = (!old || (ReadProcessMemory(process_, at, old, 1, &n) && n == 1)) &&
                        WriteProcessMemory(process_, at, &value, 1, &n) && n == 1;
        VirtualProtectEx(process_, at, 1, protect, &protect);
        FlushInstructionCache(process_, at, 1);
        return ok;
    }

    HANDLE process_;
    std::uintptr_t at_;
    std::uint8_t saved_ = 0;
    bool set_ = false;
};

// Where this process's WriteFile is; the child has the same system
// libraries at the same addresses, which Kill checks before relying on it.
std::uintptr_t WriteFileEntry()
{
    return reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "WriteFile"));
}

// What becomes of a run held at a write: killed there, or let go on to its
// own end.
enum class Then { Kill, LetGo };

// How a held run went: empty trouble when it was held as asked, else what
// went wrong; and, for a run let go, how it ended.
struct Held {
    std::string trouble;
    Ran ran;
};

// Runs morvane-cli.exe in the folder where until its chunk write number
// `write` (from 1) has written its first `keep` bytes, and there either
// terminates it or, with keep 0 only, lets it go on without a breakpoint
// left. A chunk write is told from the program's other writes, its note
// and its messages, by its length: a whole chunk, or the file's short last
// one. whileHeld: called while the program stands at that point.
Held Hold(const std::filesystem::path& where, const std::vector<std::string>& args, int write, DWORD keep, Then then,
          const std::function<void()>& whileHeld = nullptr)
{
    Held held;
    std::string& trouble = held.trouble;
    if (then == Then::LetGo && keep != 0) {
        trouble = "a run is let go only before a write";
        return held;
    }
    Outputs outputs;
    STARTUPINFOW si = outputs.Startup();
    std::wstring line = CommandLine(args);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cli.c_str(), line.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS | CREATE_NO_WINDOW,
                        nullptr, where.c_str(), &si, &pi)) {
        trouble = "cannot start morvane-cli.exe: error " + std::to_string(GetLastError());
        return held;
    }
    CloseHandle(pi.hThread);

    const std::uintptr_t entry = WriteFileEntry();
    Breakpoint atEntry(pi.hProcess, entry);
    // Set while a write is under way, to put the entry's breakpoint back.
    Breakpoint atReturn(pi.hProcess, 0);
    bool armed = false;
    int seen = 0;
    bool killAtReturn = false;
    bool killed = false;
    bool letGo = false;
    // Gone before its stopped thread is let go, so not one more instruction
    // of the write it stands at runs.
    const auto kill = [&] {
        killed = true;
        TerminateProcess(pi.hProcess, 9);
        if (WaitForSingleObject(pi.hProcess, Deadline) != WAIT_OBJECT_0 && trouble.empty())
            trouble = "morvane-cli.exe outlived its termination by " + std::to_string(Deadline / 1000) + " s";
    };
    const auto heldThere = [&] {
        if (whileHeld && trouble.empty())
            whileHeld();
    };
    const ULONGLONG end = GetTickCount64() + Deadline;
    DEBUG_EVENT event{};
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end || !WaitForDebugEvent(&event, static_cast<DWORD>(end - now))) {
            trouble = "no word from morvane-cli.exe within " + std::to_string(Deadline / 1000) + " s";
            TerminateProcess(pi.hProcess, 9);
            break;
        }
        DWORD answer = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: CloseHandle(event.u.CreateProcessInfo.hFile); break;
        case LOAD_DLL_DEBUG_EVENT: CloseHandle(event.u.LoadDll.hFile); break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const auto at = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
            if (record.ExceptionCode != EXCEPTION_BREAKPOINT || letGo) {
                answer = DBG_EXCEPTION_NOT_HANDLED;
                break;
            }
            if (!armed) {
                // The loader's breakpoint: every library the program starts
                // with is mapped.
                std::uint8_t theirs[16] = {};
                SIZE_T n = 0;
                if (!ReadProcessMemory(pi.hProcess, reinterpret_cast<void*>(entry), theirs, sizeof theirs, &n) ||
                    n != sizeof theirs || std::memcmp(theirs, reinterpret_cast<const void*>(entry), n) != 0) {
                    trouble = "morvane-cli.exe has no WriteFile where this program has it";
                    kill();
                } else if (!atEntry.Set()) {
                    trouble = "cannot set a breakpoint in morvane-cli.exe: error " + std::to_string(GetLastError());
                    kill();
                }
                armed = true;
                break;
            }
            if (at != atEntry.At() && (atReturn.At() == 0 || at != atReturn.At())) {
                answer = DBG_EXCEPTION_NOT_HANDLED;
                break;
            }
            const HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
            alignas(16) CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
            if (!thread || !GetThreadContext(thread, &context)) {
                trouble = "cannot read morvane-cli.exe's registers";
                kill();
            } else if (at == atEntry.At()) {
                // x64: the byte count is the third argument, the caller's
                // address on top of the stack.
                const DWORD length = static_cast<DWORD>(context.R8);
                if ((length == Chunk || length == TailWrite) && ++seen == write) {
                    if (then == Then::LetGo) {
                        heldThere();
                        // The write goes ahead as if no breakpoint had ever
                        // been there, and so does the rest of the run.
                        context.Rip = entry;
                        letGo = true;
                        if (!atEntry.Clear() || !SetThreadContext(thread, &context)) {
                            trouble = "cannot let morvane-cli.exe go on";
                            kill();
                        }
                    } else if (keep == 0) {
                        heldThere();
                        kill();
                    } else {
                        context.R8 = std::min(keep, length);
                        killAtReturn = true;
                    }
                }
                std::uint64_t caller = 0;
                SIZE_T n = 0;
                if (!killed && !letGo) {
                    ReadProcessMemory(pi.hProcess, reinterpret_cast<void*>(context.Rsp), &caller, sizeof caller, &n);
                    atReturn = Breakpoint(pi.hProcess, caller);
                    context.Rip = entry;
                    if (!atEntry.Clear() || !atReturn.Set() || !SetThreadContext(thread, &context)) {
                        trouble = "cannot step morvane-cli.exe over its write";
                        kill();
                    }
                }
            } else {
                if (killAtReturn) {
                    heldThere();
                    kill();
                } else {
                    context.Rip = atReturn.At();
                    if (!atReturn.Clear() || !atEntry.Set() || !SetThreadContext(thread, &context)) {
                        trouble = "cannot put the breakpoint back in morvane-cli.exe";
                        kill();
                    }
                    atReturn = Breakpoint(pi.hProcess, 0);
                }
            }
            if (thread)
                CloseHandle(thread);
            break;
        }
        default: break;
        }
        const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
        if (exited)
            break;
    }
    WaitForSingleObject(pi.hProcess, Deadline);
    GetExitCodeProcess(pi.hProcess, &held.ran.status);
    CloseHandle(pi.hProcess);
    outputs.Into(held.ran);
    if (trouble.empty() && !killed && !letGo)
        trouble = "morvane-cli.exe ended by itself, status " + std::to_string(held.ran.status) + ", after " +
                  std::to_string(seen) + " chunk writes: " + held.ran.err;
    return held;
}

// Killed at a write, as Hold holds it; empty when the kill landed as asked,
// else what went wrong.
std::string Kill(const std::filesystem::path& where, const std::vector<std::string>& args, int write, DWORD keep)
{
    return Hold(where, args, write, keep, Then::Kill).trouble;
}

// The stream holds a note in either of its two 4 KiB slots, after the
// slot's number and length.
bool HasNote(const std::filesystem::path& where, const std::string& name)
{
    const std::wstring stream = (where / name).wstring() + L":morvane.run";
    const HANDLE h = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> slots(2 * 4096);
    DWORD n = 0;
    const bool read = ReadFile(h, slots.data(), static_cast<DWORD>(slots.size()), &n, nullptr);
    CloseHandle(h);
    const auto magicAt = [&](DWORD at) { return n >= at + 4 && std::memcmp(slots.data() + at, "MVRN", 4) == 0; };
    return read && (magicAt(12) || magicAt(4096 + 12));
}

// The four commands, each with the arguments that start it on a.bin and
// the bytes an unbroken run makes of a file.
struct Command {
    const char* name;
    std::vector<std::string> args;
    std::function<Bytes(const Bytes&)> reference;
};

class CliKilledRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (folder.empty())
            folder = dir.Path("");
        WriteFile(In("key.bin"), key);
        WriteFile(In("other-key.bin"), Pattern(Size, 29));
        const std::string pw = Password + "\r\n";
        WriteFile(In("pw.txt"), Bytes(pw.begin(), pw.end()));
        const std::string wrong = "not the password\r\n";
        WriteFile(In("wrong-pw.txt"), Bytes(wrong.begin(), wrong.end()));
    }

    const Command& Named(const std::string& name) const
    {
        return *std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
    }

    std::string In(const std::string& name) const { return (folder / name).string(); }

    // Where the run's note is found: the target's stream.
    virtual bool NoteLeft() const { return HasNote(folder, "a.bin"); }

    // Killed after `at` bytes: in the middle of the write that holds byte
    // at, or just before the write that starts there.
    void KillAt(const Command& command, std::int64_t at)
    {
        WriteFile(In("a.bin"), original);
        const int write = static_cast<int>(at / Chunk) + 1;
        const std::string trouble = Kill(folder, command.args, write, static_cast<DWORD>(at % Chunk));
        ASSERT_EQ(trouble, "");
        ASSERT_TRUE(NoteLeft()) << "no note on the killed file";
        // Done up to the kill and not a byte further: caught mid-file.
        Bytes left = command.reference(original);
        std::copy(original.begin() + at, original.end(), left.begin() + at);
        ASSERT_TRUE(ReadFile(In("a.bin")) == left) << "the file is not as a kill after byte " << at << " leaves it";
    }

    TempDir dir;
    // The folder the programs run in: dir, unless a test chooses another.
    std::filesystem::path folder;
    Bytes original = Pattern(Size, 21);
    Bytes key = Pattern(Size, 23);
    const std::vector<Command> commands = {
        {"invert", {"invert", "--yes", "a.bin"}, [](const Bytes& b) { return RefInvert(b); }},
        {"cycle", {"cycle", "--yes", "a.bin"}, [](const Bytes& b) { return RefCycle(b); }},
        {"rc4",
         {"rc4", "--password-file", "pw.txt", "--yes", "a.bin"},
         [](const Bytes& b) { return RefRc4(b, Password); }},
        {"xor", {"xor", "--yes", "a.bin", "key.bin"}, [this](const Bytes& b) { return RefXor(b, key); }},
    };
};

TEST_F(CliKilledRunTest, TheSameCommandFinishesAKilledRunToTheBytesOfAnUnbrokenOne)
{
    // Early, inside a page, just before a write, on a page edge in the
    // middle, and one byte short of the end.
    const std::int64_t points[] = {5 * Chunk, MiB - 5000, 2 * MiB, 3 * MiB + 8 * Chunk + 3 * 4096, Size - 1};
    for (const Command& command : commands)
        for (const std::int64_t at : points) {
            SCOPED_TRACE(std::string(command.name) + " killed after byte " + std::to_string(at));
            KillAt(command, at);
            if (HasFailure())
                return;
            const Ran finish = RunCli(folder, command.args);
            EXPECT_EQ(finish.status, 0u) << finish.err;
            EXPECT_NE(finish.err.find("a.bin: Cipher completed"), std::string::npos) << finish.err;
            EXPECT_TRUE(ReadFile(In("a.bin")) == command.reference(original)) << "not the bytes of an unbroken run";
            EXPECT_FALSE(HasNote(folder, "a.bin")) << "the note outlived the finish";
        }
}

// A run holds its target, and its key file, until it ends: another run on
// either meanwhile, whichever file it takes it as, is refused with nothing
// changed, and the held run, let go, leaves its file transformed exactly
// once.
TEST_F(CliKilledRunTest, AFileAnotherRunHoldsIsRefused)
{
    const std::string busy = "Another run is rewriting this file. Nothing was changed.";
    const std::string keyBusy = "Another run is rewriting the key file. Nothing was changed.";
    const Bytes other = Pattern(Size, 25);
    struct Row {
        const char* held;
        std::vector<std::string> attempt;
        std::string said;
    };
    const Row rows[] = {
        {"xor", {"invert", "--yes", "a.bin"}, "a.bin: " + busy},
        {"xor", {"invert", "--yes", "key.bin"}, "key.bin: " + busy},
        {"xor", {"xor", "--yes", "a.bin", "other-key.bin"}, "a.bin: " + busy},
        {"invert", {"xor", "--yes", "b.bin", "a.bin"}, "b.bin: " + keyBusy},
        {"invert", {"xor", "--yes", "a.bin", "key.bin"}, "a.bin: " + busy},
    };
    const char* const names[] = {"a.bin", "b.bin", "key.bin", "other-key.bin"};
    const auto files = [&] {
        std::vector<Bytes> all;
        for (const char* name : names)
            all.push_back(ReadFile(In(name)));
        return all;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.held) + " held, then " + ::testing::PrintToString(row.attempt));
        WriteFile(In("a.bin"), original);
        WriteFile(In("b.bin"), other);
        WriteFile(In("key.bin"), key);
        const Command& held = Named(row.held);
        std::vector<Bytes> before, after;
        Ran refused;
        // Held before its third chunk: its note stored, two chunks written.
        const Held ran = Hold(folder, held.args, 3, 0, Then::LetGo, [&] {
            before = files();
            refused = RunCli(folder, row.attempt);
            after = files();
        });
        ASSERT_EQ(ran.trouble, "");
        EXPECT_EQ(refused.status, 3u) << refused.err;
        EXPECT_NE(refused.err.find(row.said), std::string::npos) << refused.err;
        EXPECT_TRUE(before == after) << "the refused run changed a file";
        EXPECT_FALSE(HasNote(folder, "b.bin")) << "the refused run left a note";
        EXPECT_EQ(ran.ran.status, 0u) << ran.ran.err;
        EXPECT_NE(ran.ran.err.find("a.bin: Cipher completed"), std::string::npos) << ran.ran.err;
        EXPECT_TRUE(ReadFile(In("a.bin")) == held.reference(original)) << "not the bytes of one " << row.held;
        EXPECT_TRUE(ReadFile(In("b.bin")) == other);
        EXPECT_TRUE(ReadFile(In("key.bin")) == key);
        EXPECT_FALSE(HasNote(folder, "a.bin")) << "the note outlived the run";
    }
}

TEST_F(CliKilledRunTest, WhatCannotFinishAKilledRunChangesNothingAndStatusReportsIt)
{
    constexpr std::int64_t At = MiB + 4 * Chunk;
    const std::string left = "a.bin: left part-way through ";
    const std::string where = " at byte " + std::to_string(At) + " of " + std::to_string(Size);
    // status prints through the C runtime's standard output, in text mode,
    // so its lines end as Windows' do.
    const std::string lineEnd = "\r\n";
    const std::string stream = " (note kept in its stream morvane.run)";
    struct Attempt {
        std::vector<std::string> args;
        DWORD status;
        // Standard output for status, standard error for the rest.
        std::string text;
    };
    struct Row {
        const char* killed;
        std::vector<Attempt> attempts;
    };
    const Row rows[] = {
        {"invert",
         {{{"cycle", "--yes", "a.bin"},
           3,
           "a.bin: Unable to run cycle: the file was left part-way through invert" + where +
               "; finish it with invert first. Nothing was changed.\n"},
          {{"status", "a.bin"}, 5, left + "invert" + where + "; the file's bytes bear it out" + stream + lineEnd}}},
        {"rc4",
         {{{"rc4", "--password-file", "wrong-pw.txt", "--yes", "a.bin"},
           3,
           "a.bin: This is not the password the unfinished run was started with. Nothing was changed.\n"},
          {{"invert", "--yes", "a.bin"},
           3,
           "a.bin: Unable to run invert: the file was left part-way through rc4" + where +
               "; finish it with rc4 first. Nothing was changed.\n"},
          {{"status", "a.bin"},
           5,
           left + "rc4" + where + "; the file's bytes agree as far as they can be checked without the password" +
               stream + lineEnd}}},
        {"xor",
         {{{"xor", "--yes", "a.bin", "other-key.bin"},
           3,
           "a.bin: This is not the key file the unfinished run was started with. Nothing was changed.\n"},
          {{"status", "a.bin"},
           5,
           left + "xor" + where + "; the file's bytes agree as far as they can be checked without the key file" +
               stream + lineEnd}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.killed) + " killed");
        const Command& command = Named(row.killed);
        KillAt(command, At);
        if (HasFailure())
            return;
        const Bytes killed = ReadFile(In("a.bin"));
        for (const Attempt& attempt : row.attempts) {
            SCOPED_TRACE(attempt.args.front());
            const Ran ran = RunCli(folder, attempt.args);
            EXPECT_EQ(ran.status, attempt.status) << ran.err << ran.out;
            EXPECT_EQ(attempt.args.front() == "status" ? ran.out : ran.err, attempt.text);
            EXPECT_TRUE(ReadFile(In("a.bin")) == killed) << "the file changed";
            EXPECT_TRUE(HasNote(folder, "a.bin")) << "the note is gone";
        }
        // Still finishable once refused.
        const Ran finish = RunCli(folder, command.args);
        EXPECT_EQ(finish.status, 0u) << finish.err;
        EXPECT_TRUE(ReadFile(In("a.bin")) == command.reference(original)) << "not the bytes of an unbroken run";
        EXPECT_FALSE(HasNote(folder, "a.bin")) << "the note outlived the finish";
    }
}

std::uint64_t LastWritten(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// How a key file may be found when a run starts.
enum class KeyState {
    Writable,
    ReadOnly,
    // Open in another program, which lets others read it but not write it.
    HeldForReading,
};

// Puts the key file at path in that state until it goes.
class KeyInState {
public:
    KeyInState(const std::string& path, KeyState state)
        : path_(Wide(path))
    {
        SetFileAttributesW(path_.c_str(),
                           state == KeyState::ReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
        if (state == KeyState::HeldForReading)
            other_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ok_ = state != KeyState::HeldForReading || other_ != INVALID_HANDLE_VALUE;
    }
    ~KeyInState()
    {
        if (other_ != INVALID_HANDLE_VALUE)
            CloseHandle(other_);
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    KeyInState(const KeyInState&) = delete;
    KeyInState& operator=(const KeyInState&) = delete;

    bool Made() const { return ok_; }

private:
    std::wstring path_;
    HANDLE other_ = INVALID_HANDLE_VALUE;
    bool ok_ = false;
};

// XOR makes its key file durable before the target's first byte, through
// an opening of its own that may write where the key may be written, yet
// never writes it: whoever may write the key, the run goes, and the key
// ends as it was, to its bytes, its attributes and its time of writing.
TEST_F(CliKilledRunTest, AnXorRunGoesWhoeverMayWriteItsKeyFileAndNeverWritesIt)
{
    struct Row {
        const char* what;
        KeyState state;
    };
    const Row rows[] = {
        {"a key file the user may write", KeyState::Writable},
        {"a read-only key file", KeyState::ReadOnly},
        {"a key file another program lets no one else write", KeyState::HeldForReading},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(In("a.bin"), original);
        WriteFile(In("key.bin"), key);
        Ran ran;
        std::uint64_t before = 0, after = 0;
        DWORD attributes = 0;
        {
            const KeyInState state(In("key.bin"), row.state);
            ASSERT_TRUE(state.Made()) << "error " << GetLastError();
            before = LastWritten(In("key.bin"));
            ran = RunCli(folder, {"xor", "--yes", "a.bin", "key.bin"});
            after = LastWritten(In("key.bin"));
            attributes = GetFileAttributesW(Wide(In("key.bin")).c_str());
        }
        EXPECT_EQ(ran.status, 0u) << ran.err;
        EXPECT_NE(ran.err.find("a.bin: Cipher completed"), std::string::npos) << ran.err;
        EXPECT_TRUE(ReadFile(In("a.bin")) == RefXor(original, key)) << "not the bytes of one XOR";
        EXPECT_TRUE(ReadFile(In("key.bin")) == key) << "the key file changed";
        EXPECT_NE(before, 0u);
        EXPECT_EQ(after, before) << "the key file was written";
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, row.state == KeyState::ReadOnly);
    }
}

// A folder the Linux side made for these tests, as Wine names it, from the
// variable tests/e2e/HostFolders.cmake's fixture sets; empty without it.
std::filesystem::path HostFolder(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

std::vector<std::string> Entries(const std::filesystem::path& where)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(where))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The note files in a folder, where a volume without streams keeps notes.
std::vector<std::string> NoteFiles(const std::filesystem::path& where)
{
    std::vector<std::string> found;
    for (const std::string& name : Entries(where))
        if (name.rfind(".morvane-run-", 0) == 0)
            found.push_back(name);
    return found;
}

// What the exFAT driver's log says was done to one file. The driver names
// a file by its path when it is opened, and its other calls by the opening's
// number.
struct DriverCalls {
    int opened = 0;
    int flushed = 0;
    int written = 0;
};

DriverCalls CallsOn(const std::string& log, const std::string& path)
{
    DriverCalls calls;
    std::vector<std::string> handles;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        at = end + 1;
        line.erase(0, line.find_first_not_of(' '));
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const std::string call = line.substr(0, open);
        const std::string handle = line.substr(open + 1, close - open - 1);
        const bool known = std::find(handles.begin(), handles.end(), handle) != handles.end();
        if ((call == "open" || call == "create") && line.size() > path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line[line.size() - path.size() - 1] == ' ') {
            ++calls.opened;
            if (!known)
                handles.push_back(handle);
        } else if (known && call == "fsync") {
            ++calls.flushed;
        } else if (known && call == "write") {
            ++calls.written;
        }
    }
    return calls;
}

// The same runs on an exFAT volume, which keeps no named streams: Wine
// reports no volume's streams either way, so it is the engine's own probe
// that must find the volume takes none and choose the note file beside the
// target.
class HostFolderExfatTest : public CliKilledRunTest {
protected:
    void SetUp() override
    {
        const std::filesystem::path volume = HostFolder("MORVANE_E2E_EXFAT");
        if (volume.empty())
            GTEST_SKIP() << "MORVANE_E2E_EXFAT names no exFAT folder; tests/e2e/HostFolders.cmake makes one";
        own = volume / ("run-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
        std::filesystem::create_directory(own);
        folder = own;
        CliKilledRunTest::SetUp();
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!own.empty())
            std::filesystem::remove_all(own, ec);
    }

    bool NoteLeft() const override { return NoteFiles(folder).size() == 1 && !HasNote(folder, "a.bin"); }

    std::filesystem::path own;
};

TEST_F(HostFolderExfatTest, AKilledRunIsFinishedFromTheNoteFileBesideItWhichStatusNames)
{
    constexpr std::int64_t At = 2 * MiB + 3 * Chunk;
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        KillAt(command, At);
        if (HasFailure())
            return;
        const std::vector<std::string> notes = NoteFiles(folder);
        ASSERT_EQ(notes.size(), 1u);
        const Ran status = RunCli(folder, {"status", "a.bin"});
        EXPECT_EQ(status.status, 5u) << status.err << status.out;
        const std::string begins = "a.bin: left part-way through " + std::string(command.name) + " at byte " +
                                   std::to_string(At) + " of " + std::to_string(Size) + "; ";
        const std::string ends = " (note kept in " + notes.front() + " beside it)\r\n";
        EXPECT_EQ(status.out.rfind(begins, 0), 0u) << status.out;
        EXPECT_TRUE(status.out.size() > ends.size() &&
                    status.out.compare(status.out.size() - ends.size(), ends.size(), ends) == 0)
            << status.out;
        const Ran finish = RunCli(folder, command.args);
        EXPECT_EQ(finish.status, 0u) << finish.err;
        EXPECT_EQ(finish.err.find("warning"), std::string::npos) << finish.err;
        EXPECT_NE(finish.err.find("a.bin: Cipher completed"), std::string::npos) << finish.err;
        EXPECT_TRUE(ReadFile(In("a.bin")) == command.reference(original)) << "not the bytes of an unbroken run";
        EXPECT_TRUE(NoteFiles(folder).empty()) << "the note file outlived the finish";
    }
}

// What reaches the volume of the key file, seen by its driver: where the key
// may be written it is opened so and flushed through that opening before
// the run writes the target, and it is never written through any.
TEST_F(HostFolderExfatTest, AnXorRunFlushesItsKeyFileWhereItMayAndNeverWritesIt)
{
    const std::filesystem::path log = HostFolder("MORVANE_E2E_EXFAT_LOG");
    ASSERT_FALSE(log.empty()) << "MORVANE_E2E_EXFAT_LOG names no log of the exFAT driver";
    const std::string key = "/" + own.filename().string() + "/key.bin";
    struct Row {
        const char* what;
        KeyState state;
        bool flushed;
    };
    const Row rows[] = {
        {"a key file the user may write", KeyState::Writable, true},
        {"a key file another program lets no one else write", KeyState::HeldForReading, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(In("a.bin"), original);
        const std::size_t from = ReadText(log).size();
        Ran ran;
        {
            const KeyInState state(In("key.bin"), row.state);
            ASSERT_TRUE(state.Made()) << "error " << GetLastError();
            ran = RunCli(folder, {"xor", "--yes", "a.bin", "key.bin"});
        }
        const DriverCalls calls = CallsOn(ReadText(log).substr(from), key);
        EXPECT_EQ(ran.status, 0u) << ran.err;
        EXPECT_NE(ran.err.find("a.bin: Cipher completed"), std::string::npos) << ran.err;
        EXPECT_TRUE(ReadFile(In("a.bin")) == RefXor(original, this->key)) << "not the bytes of one XOR";
        EXPECT_GT(calls.opened, 0) << "the driver's log names no opening of " << key;
        EXPECT_EQ(calls.flushed > 0, row.flushed) << calls.flushed << " flushes of the key file";
        EXPECT_EQ(calls.written, 0) << "the key file was written";
    }
}

// A folder no file can be added to: neither a stream (which Wine keeps as
// a file beside the target) nor a note file can be kept there, so a run is
// warned of before it starts, and goes on without a note.
TEST(HostFolderLocked, NoNoteCanBeKeptSoTheRunIsWarnedOfAndGoesOnWithout)
{
    const std::filesystem::path locked = HostFolder("MORVANE_E2E_LOCKED");
    if (locked.empty())
        GTEST_SKIP() << "MORVANE_E2E_LOCKED names no locked folder; tests/e2e/HostFolders.cmake makes one";
    const HANDLE probe = CreateFileW((locked / "probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE)
        CloseHandle(probe);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "the folder takes new files, so the case cannot be made there";
    const std::string a = (locked / "a.bin").string();
    const Bytes original = Pattern(Size, 21);
    const Bytes key = Pattern(Size, 23);
    WriteFile((locked / "key.bin").string(), key);
    const std::string warning =
        "a.bin: warning: No note can be kept for this file where it is, so a run cut short here (by a crash, a power "
        "cut or a drive pulled out) cannot be finished: the file would stay part-way for good. Keep a copy first.\n";
    struct Row {
        std::vector<std::string> args;
        Bytes made;
    };
    const Row rows[] = {
        {{"invert", "--yes", "a.bin"}, RefInvert(original)},
        {{"xor", "--yes", "a.bin", "key.bin"}, RefXor(original, key)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front());
        WriteFile(a, original);
        const Ran ran = RunCli(locked, row.args);
        EXPECT_EQ(ran.status, 0u) << ran.err;
        const std::size_t warned = ran.err.find(warning);
        EXPECT_NE(warned, std::string::npos) << ran.err;
        EXPECT_LT(warned, ran.err.find("a.bin: Cipher completed")) << ran.err;
        EXPECT_TRUE(ReadFile(a) == row.made) << "not the bytes of an unbroken run";
    }
}

} // namespace

int main(int argc, char** argv)
{
    return e2e::RunCliTests(argc, argv, "cli_killed_e2e PATH-TO-morvane-cli.exe [GoogleTest options]", cli);
}
