#include "forms/CommandLine.h"

namespace forms {

namespace {

bool IsSeparator(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads the argument starting at or after `at`; returns where the next
// search begins, or npos when there is no argument left.
std::size_t NextArgument(std::string_view line, std::size_t at, std::string& argument)
{
    argument.clear();
    for (;;) {
        while (at < line.size() && IsSeparator(line[at]))
            ++at;
        if (at + 1 < line.size() && line[at] == '"' && line[at + 1] == '"')
            at += 2;
        else
            break;
    }
    if (at >= line.size())
        return std::string_view::npos;
    while (at < line.size() && !IsSeparator(line[at])) {
        if (line[at] == '"') {
            ++at;
            while (at < line.size() && line[at] != '"')
                argument += line[at++];
            if (at < line.size())
                ++at; // the closing quote
        } else {
            argument += line[at++];
        }
    }
    return at;
}

} // namespace

std::string CommandLineArgument(std::string_view commandLine, int index)
{
    std::string argument;
    std::size_t at = 0;
    for (int k = 0; k <= index; ++k) {
        at = NextArgument(commandLine, at, argument);
        if (at == std::string_view::npos)
            return {};
    }
    return argument;
}

} // namespace forms
