// File names on Windows: a path travels as WTF-8 and must reach exactly the
// file of that UTF-16 name, whatever the ANSI code page can spell, and two
// names of one file must be told apart from two files.
#include "cipher/RunFile.h"
#include "cipher/SameFile.h"
#include "cipher/WidePath_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Names the ANSI code pages mangle: 0x80 and 0x93 of code page 1252 (the
// euro sign and a curly quote), Cyrillic (code page 1251), letters that
// 1252 maps to look-alikes (alpha to a, beta to sharp s), Japanese, a letter
// beyond the 16-bit plane.
struct Name {
    const char* what;
    std::wstring base;
};
const std::vector<Name>& Names()
{
    static const std::vector<Name> names = {
        {"euro sign", L"euro\u20AC.bin"},
        {"left double quote", L"quote\u201C.bin"},
        {"Cyrillic", L"\u0444\u0430\u0439\u043B.bin"},
        {"Greek", L"\u03B1\u03B2.bin"},
        {"Japanese", L"\u65E5\u672C\u8A9E.bin"},
        {"beyond 16 bits", L"clef\U0001D11E.bin"},
    };
    return names;
}

// A lone surrogate, which no code page and no UTF-8 spells but NTFS
// accepts in a name. Wine cannot store one, so it is only converted here.
const std::wstring LoneSurrogateName = std::wstring(L"lone") + wchar_t(0xD800) + L".bin";

std::string Utf8(const std::wstring& wide)
{
    return cipher::NarrowPath(wide);
}

class WideDir {
public:
    WideDir()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        std::random_device rd;
        root_ = std::wstring(temp) + L"morvane-paths-" + std::to_wstring(rd());
        CreateDirectoryW(root_.c_str(), nullptr);
    }
    ~WideDir()
    {
        for (const std::wstring& file : created_)
            DeleteFileW(file.c_str());
        RemoveDirectoryW(root_.c_str());
    }
    WideDir(const WideDir&) = delete;
    WideDir& operator=(const WideDir&) = delete;

    std::wstring Path(const std::wstring& name) const { return root_ + L"\\" + name; }

    std::wstring Create(const std::wstring& name, const std::string& content)
    {
        const std::wstring path = Path(name);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot create a test file, error " << GetLastError();
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
        created_.push_back(path);
        return path;
    }
    void Remember(const std::wstring& path) { created_.push_back(path); }

private:
    std::wstring root_;
    std::vector<std::wstring> created_;
};

std::string Content(const std::wstring& path)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<cannot open>";
    char buffer[256];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

TEST(WidePath, NamesSurviveTheRoundTripExactly)
{
    for (const Name& name : Names()) {
        SCOPED_TRACE(name.what);
        const std::string narrow = Utf8(name.base);
        EXPECT_EQ(cipher::WidePath(narrow), name.base);
    }
    EXPECT_EQ(Utf8(LoneSurrogateName), "lone\xED\xA0\x80.bin");
    EXPECT_EQ(cipher::WidePath(Utf8(LoneSurrogateName)), LoneSurrogateName);
    // Every 16-bit unit and random sequences of them, surrogates in any
    // order included: the narrow form gives the same units back, so no two
    // names share one.
    std::wstring all;
    for (wchar_t unit = 1; unit != 0; ++unit)
        all += unit;
    EXPECT_EQ(cipher::WidePath(cipher::NarrowPath(all)), all);
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::wstring s;
        for (int k = 0; k < 6; ++k)
            s += static_cast<wchar_t>(0xD7F0 + random() % 0x820); // around the surrogates
        ASSERT_EQ(cipher::WidePath(cipher::NarrowPath(s)), s);
    }
    // UTF-8 is read as the standard spells it.
    EXPECT_EQ(cipher::WidePath("a\xC3\x9F\xE2\x82\xAC\xF0\x9D\x84\x9E"), std::wstring(L"a\u00DF\u20AC\U0001D11E"));
}

TEST(WidePath, BytesThatSpellNoNameAreRefused)
{
    const char* const refused[] = {
        "a\x80.bin",                // a continuation byte alone: code page text, not UTF-8
        "caf\xE9.bin",              // code page 1252's e acute
        "\xC0\xAF",                 // an overlong slash
        "\xE0\x80\xAF",             // another one
        "\xC3",                     // cut short
        "\xE2\x82",                 // cut short
        "\xF4\x90\x80\x80",         // above U+10FFFF
        "\xED\xA0\x80\xED\xB0\x80", // a pair written as its halves: the pair has one spelling
    };
    for (const char* bytes : refused)
        EXPECT_FALSE(cipher::WidePath(bytes).has_value()) << testing::PrintToString(bytes);
    EXPECT_FALSE(cipher::WidePath(std::string("a\0b", 3)).has_value()) << "a NUL would cut the name short";
    // A lone half is a name of its own.
    EXPECT_EQ(cipher::WidePath("\xED\xA0\x80x"), std::wstring(1, wchar_t(0xD800)) + L"x");
}

TEST(Win32Names, EveryNameReachesItsOwnFile)
{
    WideDir dir;
    // The look-alikes the ANSI conversion of code page 1252 would pick.
    const std::wstring decoy = dir.Create(L"a\u00DF.bin", "decoy");
    for (const Name& name : Names()) {
        SCOPED_TRACE(name.what);
        const std::wstring path = dir.Create(name.base, "0123456789");
        const auto file = cipher::OpenForUpdate(Utf8(path));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->WriteAt(0, "AB", 2));
        // Opened by its wide name, the file still shares reading and
        // writing, as the narrow open did.
        HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(other, INVALID_HANDLE_VALUE) << "the file denies others access, error " << GetLastError();
        CloseHandle(other);
        EXPECT_TRUE(file->Close());
        EXPECT_EQ(Content(path), "AB23456789");

        const auto key = cipher::OpenForReading(Utf8(path));
        ASSERT_TRUE(key);
        char first[2] = {};
        EXPECT_TRUE(key->ReadAt(0, first, 2));
        EXPECT_EQ(std::string(first, 2), "AB");
        key->Close();

        // A folder of such a name is no key file.
        const std::wstring folder = dir.Path(L"folder " + name.base);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        EXPECT_FALSE(cipher::OpenForReading(Utf8(folder)));
        RemoveDirectoryW(folder.c_str());
    }
    EXPECT_EQ(Content(decoy), "decoy");

    // A name that is not there is not opened under another one.
    EXPECT_FALSE(cipher::OpenForUpdate(Utf8(dir.Path(L"\u03B1\u00DF.bin"))));
    EXPECT_FALSE(cipher::OpenForUpdate("a\xDF.bin")) << "code page bytes are no name";
}

TEST(Win32Names, OneFileUnderAnyOfItsNamesIsTheSameFile)
{
    WideDir dir;
    for (const Name& name : Names()) {
        SCOPED_TRACE(name.what);
        const std::wstring path = dir.Create(name.base, "same content");
        const std::wstring twin = dir.Create(L"twin-" + name.base, "same content");
        const std::wstring link = dir.Path(L"link-" + name.base);
        ASSERT_TRUE(CreateHardLinkW(link.c_str(), path.c_str(), nullptr)) << GetLastError();
        dir.Remember(link);
        std::wstring upper = path;
        CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
        wchar_t shortName[MAX_PATH] = {};
        ASSERT_NE(GetShortPathNameW(path.c_str(), shortName, MAX_PATH), 0u);

        struct Pair {
            const char* what;
            std::wstring a, b;
            bool same;
        };
        const Pair pairs[] = {
            {"same name", path, path, true},
            {"other letter case", path, upper, true},
            {"8.3 name", shortName, path, true},
            {"hard link", path, link, true},
            {"hard link, 8.3 name", link, shortName, true},
            {"another file of the same content", path, twin, false},
            {"a missing file", path, dir.Path(L"missing-" + name.base), false},
        };
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.what);
            EXPECT_EQ(cipher::IsSameFile(Utf8(pair.a), Utf8(pair.b)), pair.same);
            EXPECT_EQ(cipher::IsSameFile(Utf8(pair.b), Utf8(pair.a)), pair.same);
        }
        // The check neither keeps the runs' files out nor is kept out by
        // them.
        const auto target = cipher::OpenForUpdate(Utf8(path));
        ASSERT_TRUE(target);
        EXPECT_TRUE(cipher::IsSameFile(Utf8(path), Utf8(link)));
        EXPECT_TRUE(target->Close());
    }
}

TEST(Win32Names, AnyNamedPipeIsRefusedWithoutWaiting)
{
    // A pipe with a server that never writes: a read would wait for good.
    std::random_device rd;
    const std::wstring name = L"\\\\.\\pipe\\morvane-test-" + std::to_wstring(rd());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    std::wstring unc = name;
    unc.replace(0, 4, L"\\\\localhost\\"); // \\localhost\pipe\...
    std::wstring upper = name;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    for (const std::wstring& path : {name, upper, std::wstring(L"\\\\?\\pipe\\") + name.substr(9), unc}) {
        SCOPED_TRACE(Utf8(path));
        EXPECT_FALSE(cipher::OpenForReading(Utf8(path)));
        EXPECT_FALSE(cipher::OpenForUpdate(Utf8(path)));
    }
    // Nobody connected: the refusal came from the name alone. An overlapped
    // listen answers at once: still listening, or a client came.
    OVERLAPPED listen{};
    listen.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ConnectNamedPipe(server, &listen));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_IO_PENDING}) << "somebody connected to the pipe";
    CancelIo(server);
    CloseHandle(listen.hEvent);
    CloseHandle(server);
}

} // namespace
