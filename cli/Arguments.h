// The command line's grammar: a command, its files and its few options.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

enum class Command { Invert, Cycle, Rc4, Xor, Status, Forget };

struct Arguments {
    Command command = Command::Invert;
    // The targets, in the order given; one for xor.
    std::vector<std::string> files;
    std::string keyFile;
    std::optional<std::string> passwordFile;
    bool yes = false;
};

// args: the program's arguments, its own name first. Either what to do, or
// the exit status to end with, once help, the version or the mistake has
// been printed.
std::variant<Arguments, int> ParseArguments(const std::vector<std::string>& args);

} // namespace cli
