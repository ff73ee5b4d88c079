#include "cli/PasswordInput.h"

#include "cipher/PasswordRule.h"
#include "cipher/Wipe.h"
#include "cli/Terminal.h"

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include "cipher/WidePath_win.h"

#include <fcntl.h>
#include <io.h>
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

// The first line, without its line end ("\n" or "\r\n"). False when the
// file cannot be read.
bool ReadFirstLine(const std::string& path, std::string& line)
{
    std::FILE* raw = OpenPasswordFile(path);
    if (!raw)
        return false;
    const std::unique_ptr<std::FILE, FileCloser> owned(raw == stdin ? nullptr : raw);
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
        if (!ReadFirstLine(*file, input.password)) {
            cipher::SecureWipe(input.password);
            input.problem = "cannot read the password file " + (*file == "-" ? std::string("(standard input)") : *file);
            return input;
        }
    } else {
        if (!HaveTerminal()) {
            input.problem = "no terminal to ask for the password on; give it with --password-file";
            return input;
        }
        std::optional<std::string> first = AskTerminal("Password: ", false);
        if (!first) {
            input.problem = "no password given";
            return input;
        }
        const cipher::WipeOnExit wipeFirst(*first);
        std::optional<std::string> again = AskTerminal("Password again: ", false);
        if (!again) {
            input.problem = "no password given";
            return input;
        }
        const cipher::WipeOnExit wipeAgain(*again);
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
