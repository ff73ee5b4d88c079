// How the names of files dropped on a Linux desktop are read from the
// text/uri-list that the file manager sends (RFC 2483 for the list, RFC 8089
// for file: URIs).
#include "forms/UriList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Names = std::optional<std::vector<std::string>>;

struct Row {
    const char* why;
    std::string list;
    Names names;
};

TEST(LocalFilesOfUriList, ReadsLocalFileNamesByteForByte)
{
    const std::string host = "workstation";
    const Row rows[] = {
        {"one file, as file managers write it", "file:///home/ann/report.pdf\r\n", {{"/home/ann/report.pdf"}}},
        {"no line end after the last", "file:///a.bin", {{"/a.bin"}}},
        {"blanks and non-ASCII are escaped",
         "file:///tmp/my%20files/caf%C3%A9.bin\r\n",
         {{"/tmp/my files/caf\xC3\xA9.bin"}}},
        // A Latin-1 name on a UTF-8 desktop: byte E9 alone is no UTF-8, and
        // must not become U+FFFD or the two bytes of "é".
        {"a byte that is not UTF-8", "file:///tmp/caf%E9.bin\r\n", {{"/tmp/caf\xE9.bin"}}},
        {"lower-case hex", "file:///tmp/caf%e9.bin", {{"/tmp/caf\xE9.bin"}}},
        {"an escaped percent, hash and question mark", "file:///tmp/100%25%23%3F", {{"/tmp/100%#?"}}},
        {"two files in order", "file:///a\r\nfile:///b\r\n", {{"/a", "/b"}}},
        {"bare line feeds", "file:///a\nfile:///b\n", {{"/a", "/b"}}},
        {"comments and empty lines are skipped", "# from the file manager\r\n\r\nfile:///a\r\n", {{"/a"}}},
        {"localhost", "file://localhost/etc/hosts", {{"/etc/hosts"}}},
        {"this machine's name, any case", "file://WorkStation/etc/hosts", {{"/etc/hosts"}}},
        {"the short form", "file:/etc/hosts", {{"/etc/hosts"}}},
        {"the scheme in capitals", "FILE:///etc/hosts", {{"/etc/hosts"}}},

        {"nothing at all", "", std::nullopt},
        {"only a comment", "# nothing\r\n", std::nullopt},
        {"a web address", "https://example.org/a.bin\r\n", std::nullopt},
        {"another machine's file", "file://fileserver/share/a.bin", std::nullopt},
        {"a file and a web address", "file:///a\r\nhttps://example.org/b\r\n", std::nullopt},
        {"a relative path", "file:a.bin", std::nullopt},
        {"a host with no path", "file://localhost", std::nullopt},
        {"a broken escape", "file:///tmp/100%", std::nullopt},
        {"an escape that is not hex", "file:///tmp/%G1", std::nullopt},
        {"an escaped NUL, which no path holds", "file:///tmp/a%00b", std::nullopt},
        {"a query", "file:///tmp/a.bin?x=1", std::nullopt},
        {"a fragment", "file:///tmp/a.bin#top", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(forms::LocalFilesOfUriList(row.list, host), row.names) << row.why;
}

} // namespace
