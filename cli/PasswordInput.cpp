#include "cli/PasswordInput.h"

#include "cipher/PasswordRule.h"
#include "cipher/Wipe.h"
#include "cli/ShownNames.h"
#include "cli/Terminal.h"

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include "cipher/WidePath_win.h"

#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace cli {

namespace {

// Any line longer than this is refused by the length rule anyway; reading on
// would only take in more of a file that was never a password.
constexpr std::size_t LongestLineRead = 4096;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::FILE* OpenPasswordFile(const std::string& path)
{
    if (path == "-") {
#ifdef _WIN32
        // Bytes as they are: no code page, no CR LF folding.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return stdin;
    }
#ifdef _WIN32
    const auto wide = cipher::WidePath(path);
    return wide ? _wfopen(wide->c_str(), L"rb") : nullptr;
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// A password file others may read is a password others know: refused, with
// what to do about it. Windows keeps who may read a file in its access
// list, which this does not judge.
bool OwnerAlone([[maybe_unused]] std::FILE* file, [[maybe_unused]] std::string& problem)
{
#ifndef _WIN32
    struct stat st {};
    if (::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        problem = std::string("others may read or write it (mode ") + mode +
                  "); make it its owner's alone, with chmod 600";
        return false;
    }
#endif
    return true;
}

// The first line, without its line end ("\n" or "\r\n"). False when the
// file cannot be read, or may be read by others, which problem then says.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& problem)
{
    std::FILE* raw = OpenPasswordFile(path);
    if (!raw)
        return false;
    const std::unique_ptr<std::FILE, FileCloser> owned(raw == stdin ? nullptr : raw);
    if (raw != stdin && !OwnerAlone(raw, problem))
        return false;
    // No stdio buffer: it would keep a copy of the password nobody wipes.
    std::setvbuf(raw, nullptr, _IONBF, 0);
    line.reserve(LongestLineRead + 1);
    int c = 0;
    while (line.size() <= LongestLineRead && (c = std::fgetc(raw)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (std::ferror(raw))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

PasswordInput ObtainPassword(const std::optional<std::string>& file)
{
    PasswordInput input;
    if (file) {
        std::string why;
        if (!ReadFirstLine(*file, input.password, why)) {
            cipher::SecureWipe(input.password);
            input.problem = "cannot read the password file " + (*file == "-" ? std::string("(standard input)") : Shown(*file)) +
                            (why.empty() ? "" : ": " + why);
            return input;
        }
    } else {
        if (!HaveTerminal()) {
            input.problem = "no terminal to ask for the password on; give it with --password-file";
            return input;
        }
        // A character the system's code page cannot hold is refused as soon
        // as it is typed, rather than asked for again.
        bool unheld = false;
        std::optional<std::string> first = AskTerminal("Password: ", false, &unheld);
        if (!first) {
            input.problem = "no password given";
            return input;
        }
        const cipher::WipeOnExit wipeFirst(*first);
        if (unheld) {
            input.problem = cipher::MsgPasswordNotInCodePage;
            return input;
        }
        std::optional<std::string> again = AskTerminal("Password again: ", false, &unheld);
        if (!again) {
            input.problem = "no password given";
            return input;
        }
        const cipher::WipeOnExit wipeAgain(*again);
        if (unheld) {
            input.problem = cipher::MsgPasswordNotInCodePage;
            return input;
        }
        if (*first != *again) {
            input.problem = "the two passwords differ";
            return input;
        }
        input.password.reserve(first->size() + 1);
        input.password.assign(*first);
    }
    if (const char* refusal = cipher::PasswordRefusal(input.password.size())) {
        cipher::SecureWipe(input.password);
        input.problem = refusal;
    }
    return input;
}

} // namespace cli
