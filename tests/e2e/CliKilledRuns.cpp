// morvane-cli.exe killed outright part-way through a file, with no chance to
// tidy up, then the same command run again: the file carries its note, the
// finish makes the bytes of an unbroken run, and whatever cannot finish it
// changes nothing.
//
// The kill lands where the test chooses, however fast the machine: this
// program starts morvane-cli.exe as its debugger and holds it at a
// breakpoint on WriteFile, where the write about to be made is known by its
// length; the process is terminated there, before the write or after it has
// written as many of its bytes as the case wants.
// Usage: cli_killed_e2e PATH-TO-morvane-cli.exe [GoogleTest options]
#include "CliTestMain.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The outputs go to files, read once the program has ended.
class Outputs {
public:
    explicit Outputs(const TempDir& dir)
        : outPath_(dir.Path("out.txt")),
          errPath_(dir.Path("err.txt"))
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

    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE err_ = INVALID_HANDLE_VALUE;
    HANDLE in_ = INVALID_HANDLE_VALUE;
};

// Runs morvane-cli.exe in dir to its end.
Ran RunCli(const TempDir& dir, const std::vector<std::string>& args)
{
    Ran ran;
    Outputs outputs(dir);
    STARTUPINFOW si = outputs.Startup();
    std::wstring line = CommandLine(args);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cli.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        dir.Path("").c_str(), &si, &pi)) {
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

// Runs morvane-cli.exe in dir until its chunk write number `write` (from 1)
// has written its first `keep` bytes, and terminates it there. A chunk
// write is told from the program's other writes, its note and its
// messages, by its length: a whole chunk, or the file's short last one.
// Empty when the kill landed as asked, else what went wrong.
// whileHeld: called while the program stands at the point it is killed at,
// before it is.
std::string Kill(const TempDir& dir, const std::vector<std::string>& args, int write, DWORD keep,
                 const std::function<void()>& whileHeld = nullptr)
{
    Outputs outputs(dir);
    STARTUPINFOW si = outputs.Startup();
    std::wstring line = CommandLine(args);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cli.c_str(), line.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS | CREATE_NO_WINDOW,
                        nullptr, dir.Path("").c_str(), &si, &pi))
        return "cannot start morvane-cli.exe: error " + std::to_string(GetLastError());
    CloseHandle(pi.hThread);

    const std::uintptr_t entry = WriteFileEntry();
    Breakpoint atEntry(pi.hProcess, entry);
    // Set while a write is under way, to put the entry's breakpoint back.
    Breakpoint atReturn(pi.hProcess, 0);
    bool armed = false;
    int seen = 0;
    bool killAtReturn = false;
    bool killed = false;
    std::string trouble;
    // Gone before its stopped thread is let go, so not one more instruction
    // of the write it stands at runs.
    const auto kill = [&] {
        if (whileHeld && trouble.empty())
            whileHeld();
        killed = true;
        TerminateProcess(pi.hProcess, 9);
        if (WaitForSingleObject(pi.hProcess, Deadline) != WAIT_OBJECT_0 && trouble.empty())
            trouble = "morvane-cli.exe outlived its termination by " + std::to_string(Deadline / 1000) + " s";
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
            if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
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
                    if (keep == 0) {
                        kill();
                    } else {
                        context.R8 = std::min(keep, length);
                        killAtReturn = true;
                    }
                }
                std::uint64_t caller = 0;
                SIZE_T n = 0;
                if (!killed) {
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
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    Ran ran;
    outputs.Into(ran);
    if (trouble.empty() && !killed)
        trouble = "morvane-cli.exe ended by itself, status " + std::to_string(status) + ", after " +
                  std::to_string(seen) + " chunk writes: " + ran.err;
    return trouble;
}

// The stream holds a note in either of its two 4 KiB slots, after the
// slot's number and length.
bool HasNote(const TempDir& dir, const std::string& name)
{
    const std::wstring stream = dir.Path(name).wstring() + L":morvane.run";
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
        WriteFile(dir("key.bin"), key);
        WriteFile(dir("other-key.bin"), Pattern(Size, 29));
        const std::string pw = Password + "\r\n";
        WriteFile(dir("pw.txt"), Bytes(pw.begin(), pw.end()));
        const std::string wrong = "not the password\r\n";
        WriteFile(dir("wrong-pw.txt"), Bytes(wrong.begin(), wrong.end()));
    }

    const Command& Named(const std::string& name) const
    {
        return *std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
    }

    // Killed after `at` bytes: in the middle of the write that holds byte
    // at, or just before the write that starts there.
    void KillAt(const Command& command, std::int64_t at)
    {
        WriteFile(dir("a.bin"), original);
        const int write = static_cast<int>(at / Chunk) + 1;
        const std::string trouble = Kill(dir, command.args, write, static_cast<DWORD>(at % Chunk));
        ASSERT_EQ(trouble, "");
        ASSERT_TRUE(HasNote(dir, "a.bin")) << "no note on the killed file";
        // Done up to the kill and not a byte further: caught mid-file.
        Bytes left = command.reference(original);
        std::copy(original.begin() + at, original.end(), left.begin() + at);
        ASSERT_TRUE(ReadFile(dir("a.bin")) == left) << "the file is not as a kill after byte " << at << " leaves it";
    }

    TempDir dir;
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
            const Ran finish = RunCli(dir, command.args);
            EXPECT_EQ(finish.status, 0u) << finish.err;
            EXPECT_NE(finish.err.find("a.bin: Cipher completed"), std::string::npos) << finish.err;
            EXPECT_TRUE(ReadFile(dir("a.bin")) == command.reference(original)) << "not the bytes of an unbroken run";
            EXPECT_FALSE(HasNote(dir, "a.bin")) << "the note outlived the finish";
        }
}

// A run holds its target, and its key file, until it ends: other runs on
// either meanwhile are refused with nothing changed, and the file ends
// transformed exactly once.
TEST_F(CliKilledRunTest, AFileAnotherRunHoldsIsRefused)
{
    WriteFile(dir("a.bin"), original);
    Ran onTarget, onKey;
    const std::string trouble = Kill(dir, {"xor", "--yes", "a.bin", "key.bin"}, 3, 0, [&] {
        onTarget = RunCli(dir, {"invert", "--yes", "a.bin"});
        onKey = RunCli(dir, {"invert", "--yes", "key.bin"});
    });
    ASSERT_EQ(trouble, "");
    EXPECT_EQ(onTarget.status, 3u) << onTarget.err;
    EXPECT_NE(onTarget.err.find("a.bin: Another run is rewriting this file. Nothing was changed."), std::string::npos)
        << onTarget.err;
    EXPECT_EQ(onKey.status, 3u) << onKey.err;
    EXPECT_NE(onKey.err.find("key.bin: Another run is rewriting this file. Nothing was changed."), std::string::npos)
        << onKey.err;
    EXPECT_TRUE(ReadFile(dir("key.bin")) == key);
    const Ran finish = RunCli(dir, {"xor", "--yes", "a.bin", "key.bin"});
    EXPECT_EQ(finish.status, 0u) << finish.err;
    EXPECT_TRUE(ReadFile(dir("a.bin")) == RefXor(original, key)) << "not the bytes of one XOR";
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
        const Bytes killed = ReadFile(dir("a.bin"));
        for (const Attempt& attempt : row.attempts) {
            SCOPED_TRACE(attempt.args.front());
            const Ran ran = RunCli(dir, attempt.args);
            EXPECT_EQ(ran.status, attempt.status) << ran.err << ran.out;
            EXPECT_EQ(attempt.args.front() == "status" ? ran.out : ran.err, attempt.text);
            EXPECT_TRUE(ReadFile(dir("a.bin")) == killed) << "the file changed";
            EXPECT_TRUE(HasNote(dir, "a.bin")) << "the note is gone";
        }
        // Still finishable once refused.
        const Ran finish = RunCli(dir, command.args);
        EXPECT_EQ(finish.status, 0u) << finish.err;
        EXPECT_TRUE(ReadFile(dir("a.bin")) == command.reference(original)) << "not the bytes of an unbroken run";
        EXPECT_FALSE(HasNote(dir, "a.bin")) << "the note outlived the finish";
    }
}

} // namespace

int main(int argc, char** argv)
{
    return e2e::RunCliTests(argc, argv, "cli_killed_e2e PATH-TO-morvane-cli.exe [GoogleTest options]", cli);
}
