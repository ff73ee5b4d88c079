#include "TestFiles.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

namespace test {

TempDir::TempDir()
{
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("morvane-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken rights away from the folder; without them the removal below could
    // fail. Errors go to ec because a destructor must not throw.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Pattern(std::size_t n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t r = gen();
        // Remainders 0 to 2 give the special bytes; otherwise bits 8 to 15 are used: 0x1234 leaves
        // 5 and gives 0x12.
        b[k] = (r % 7 == 0)   ? std::uint8_t{13}
               : (r % 7 == 1) ? std::uint8_t{10}
               : (r % 7 == 2) ? std::uint8_t{26}
                              : static_cast<std::uint8_t>(r >> 8);
    }
    return b;
}

Bytes RefInvert(Bytes b)
{
    for (auto& x : b)
        x = static_cast<std::uint8_t>(0xFF - x);
    return b;
}

Bytes RefCycle(Bytes b)
{
    for (auto& x : b) {
        std::uint8_t y = 0;
        // 0x12 has bits 1 and 4 set; they move to 5 and 0, giving 0x21.
        for (int k = 0; k < 8; ++k)
            if (x & (1u << k))
                y = static_cast<std::uint8_t>(y | (1u << ((k + 4) % 8)));
        x = y;
    }
    return b;
}

Bytes RefRc4(Bytes b, const std::string& key)
{
    std::uint8_t s[256];
    for (int k = 0; k < 256; ++k)
        s[k] = static_cast<std::uint8_t>(k);
    int j = 0;
    for (int k = 0; k < 256; ++k) {
        // The key must not be empty. The cast keeps bytes above 127 from making the index negative
        // where char is signed.
        j = (j + s[k] + static_cast<unsigned char>(key[k % key.size()])) % 256;
        std::swap(s[k], s[j]);
    }
    int i = 0;
    // The keystream starts from zero, not from where the key setup left j.
    j = 0;
    for (auto& x : b) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        x = static_cast<std::uint8_t>(x ^ s[(s[i] + s[j]) % 256]);
    }
    return b;
}

Bytes RefXor(Bytes b, const Bytes& key)
{
    // A key shorter than the data throws through at(); surplus key bytes are ignored.
    for (std::size_t k = 0; k < b.size(); ++k)
        b[k] = static_cast<std::uint8_t>(b[k] ^ key.at(k));
    return b;
}

std::vector<CodePagePassword> CodePagePasswords(unsigned codePage)
{
    // Ten Cyrillic letters, "parol'klyuch"; ten Greek, "kodikos pa".
    const std::wstring cyrillic = L"\u043F\u0430\u0440\u043E\u043B\u044C\u043A\u043B\u044E\u0447";
    const std::wstring greek = L"\u03BA\u03C9\u03B4\u03B9\u03BA\u03CC\u03C2\u03C0\u03B1\u03C3";
    // German umlauts: letters of 1252, but only look-alikes ('a', 'o') in 1251.
    const std::wstring umlauts = L"p\u00E4ssw\u00F6rd";
    switch (codePage) {
    case 1252:
        return {
            {"umlauts", umlauts, std::string("p\xE4ssw\xF6rd")},
            {"cyrillic", cyrillic, std::nullopt},
            {"greek", greek, std::nullopt},
            // Chinese: no letter of it has even a look-alike.
            {"cjk", L"\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801", std::nullopt},
            // a with macron, which a best-fit conversion writes as a plain 'a'.
            {"macron", L"\u0101\u0101\u0101\u0101bcdef", std::nullopt},
        };
    case 1251:
        return {
            {"cyrillic", cyrillic, std::string("\xEF\xE0\xF0\xEE\xEB\xFC\xEA\xEB\xFE\xF7")},
            {"greek", greek, std::nullopt},
            {"umlauts", umlauts, std::nullopt},
        };
    default:
        return {};
    }
}

} // namespace test
