#include "cli/ShownNames.h"

#include <cstdio>

namespace cli {

namespace {

void AppendEscaped(std::string& out, unsigned char c)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
}

bool Plain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '/' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%';
}

} // namespace

std::string Shown(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t k = 0; k < name.size(); ++k) {
        const auto c = static_cast<unsigned char>(name[k]);
        // U+0080..U+009F, two bytes in UTF-8: some terminals act on them as
        // on the escape sequences they stand for.
        if (c == 0xC2 && k + 1 < name.size() && static_cast<unsigned char>(name[k + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[k + 1]) <= 0x9F) {
            AppendEscaped(out, c);
            AppendEscaped(out, static_cast<unsigned char>(name[++k]));
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string ShellWord(std::string_view name)
{
    bool plain = !name.empty() && name.front() != '-';
    for (const char c : name)
        plain = plain && Plain(c);
    if (plain)
        return std::string(name);
#ifdef _WIN32
    // Windows names hold no double quote; inside one, cmd and PowerShell
    // take the rest as it is, but for PowerShell's $ and `.
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '$' || c == '`')
            quoted.push_back('`');
        quoted.push_back(c);
    }
    return Shown(quoted + "\"");
#else
    // Inside single quotes the shell reads nothing specially; a single
    // quote itself ends the quotes, is escaped, and starts them again.
    std::string quoted = "'";
    for (const char c : name) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    return Shown(quoted + "'");
#endif
}

} // namespace cli
