// Where the RC4 password comes from: the first line of a file (or of
// standard input), or typed twice on the terminal without echo. Never from
// the command line or the environment, where other users and logs see it.
#pragma once

#include <optional>
#include <string>

namespace cli {

struct PasswordInput {
    // The password, wiped by the caller once every file is done.
    std::string password;
    // Why there is none; empty when there is one.
    std::string problem;
};

// file: the --password-file argument ("-" for standard input), or none for
// the terminal. The password is judged by the window's length rule.
PasswordInput ObtainPassword(const std::optional<std::string>& file);

} // namespace cli
