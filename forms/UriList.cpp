/*
 * Turns a text/uri-list into local paths, all or nothing. LocalFilesOfUriList cuts the list into
 * lines, LocalPathOf checks and strips scheme and host, and PercentDecoded turns the remainder
 * into bytes. A nullopt from either helper ends the whole call and drops the paths already
 * gathered.
 */
#include "forms/UriList.h"

#include <algorithm>
#include <cctype>

namespace forms {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char above 127 can
               // be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Zero is a valid digit, so failure needs a negative value.
    return -1;
}

// Every %XX becomes its byte, whatever it is; a % without two hex digits
// spoils the URI. A NUL cannot stand in a path.
std::optional<std::string> PercentDecoded(std::string_view encoded)
{
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t k = 0; k < encoded.size(); ++k) {
        if (encoded[k] != '%') {
            bytes += encoded[k];
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end is refused.
        if (k + 2 >= encoded.size())
            return std::nullopt;
        const int high = HexDigit(encoded[k + 1]);
        const int low = HexDigit(encoded[k + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        bytes += static_cast<char>(high * 16 + low);
        // Skips the digits, so decoding happens once: "%2541" becomes "%41", not "A".
        k += 2;
    }
    // Searching the decoded bytes catches a raw NUL and "%00" alike.
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    return bytes;
}

// file:///path, file://host/path or file:/path.
std::optional<std::string> LocalPathOf(std::string_view uri, std::string_view localHost)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size() || !SameIgnoringCase(uri.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !SameIgnoringCase(host, "localhost") && !SameIgnoringCase(host, localHost))
            return std::nullopt;
        // The slash stays, as it starts the absolute path: "//localhost/tmp/a" leaves "/tmp/a".
        rest.remove_prefix(slash);
    }
    // A query or a fragment is no part of a file's name; a name holding ?
    // or # has them percent-encoded.
    if (!rest.starts_with('/') || rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    return PercentDecoded(rest);
}

} // namespace

std::optional<std::vector<std::string>> LocalFilesOfUriList(std::string_view list, std::string_view localHost)
{
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // A last line without a newline gives npos; npos + 1 would wrap to 0, remove nothing and
        // loop forever.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        std::optional<std::string> path = LocalPathOf(line, localHost);
        if (!path)
            return std::nullopt;
        paths.push_back(std::move(*path));
    }
    // A list of only comments and blank lines gets here with no path.
    if (paths.empty())
        return std::nullopt;
    return paths;
}

} // namespace forms
