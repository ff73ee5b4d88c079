// Scratch files for the run tests, and reference transforms written
// independently of the program's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// A folder of its own under the system's temp folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path Path(const std::string& name) const { return root_ / name; }
    std::string operator()(const std::string& name) const { return Path(name).string(); }

private:
    std::filesystem::path root_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// n bytes that differ by seed, with carriage returns, line feeds and byte 26
// sprinkled in, since those are what a text-mode stream would mangle.
Bytes Pattern(std::size_t n, std::uint32_t seed = 1);

Bytes RefInvert(Bytes b);
Bytes RefCycle(Bytes b); // bit k moves to bit (k + 4) mod 8
Bytes RefRc4(Bytes b, const std::string& key);
Bytes RefXor(Bytes b, const Bytes& key);

// Passwords beyond ASCII as Windows keys them: the bytes of the ANSI code
// page, written out here by hand from the code page's table, or no key at
// all where that code page cannot hold every character and the password is
// refused. Both programs are tried on the rows of the code page they run
// under.
struct CodePagePassword {
    const char* what;
    std::wstring typed;
    std::optional<std::string> key;
};
std::vector<CodePagePassword> CodePagePasswords(unsigned codePage);

} // namespace test
