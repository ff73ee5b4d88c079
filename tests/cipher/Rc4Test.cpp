// RC4 against published and independently computed keystreams, and the bulk
// routine against the byte-at-a-time generator. Files written by this program
// must stay readable by any other RC4, so the stream has to be bit-exact.
#include "cipher/Rc4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs while the tables below are built, before any test: a typo in a row
// stops the program rather than passing unnoticed.
Bytes FromHex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    Bytes out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ')
            continue;
        const int v = nibble(c);
        if (v < 0)
            throw std::invalid_argument("bad hex digit in table: " + std::string(hex));
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits in table: " + std::string(hex));
    return out;
}

// The first index where the two differ, so a mismatch in a long buffer is
// reported as one line rather than as two dumps of 128 KiB.
testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (a == actual.end())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "first difference at byte " << (a - actual.begin()) << ": 0x" << std::hex
                                       << int(*a) << ", expected 0x" << int(*e);
}

void Init(const Bytes& key)
{
    Rc4Init(key.data(), static_cast<std::uint32_t>(key.size()));
}

Bytes KeystreamByNext(const Bytes& key, std::size_t n)
{
    Init(key);
    Bytes out(n);
    for (auto& b : out)
        b = Rc4Next();
    return out;
}

Bytes KeystreamByXor(const Bytes& key, std::size_t n)
{
    Init(key);
    Bytes out(n, 0);
    Rc4XorBytes(out.data(), out.size());
    return out;
}

struct SavedState {
    std::array<std::uint8_t, 256> S;
    std::uint32_t i;
    std::uint32_t j;
    bool operator==(const SavedState&) const = default;
};

SavedState Save()
{
    SavedState s{};
    std::copy(std::begin(Rc4State.S), std::end(Rc4State.S), s.S.begin());
    s.i = Rc4State.i;
    s.j = Rc4State.j;
    return s;
}

// The algorithm as usually printed, kept deliberately naive: byte table,
// byte counters, no copies. Only the tests use it, as a second opinion.
class TextbookRc4 {
public:
    explicit TextbookRc4(const Bytes& key)
    {
        for (int k = 0; k < 256; ++k)
            S[k] = static_cast<std::uint8_t>(k);
        std::uint8_t jj = 0;
        for (int k = 0; k < 256; ++k) {
            jj = static_cast<std::uint8_t>(jj + S[k] + key[k % key.size()]);
            std::swap(S[k], S[jj]);
        }
    }

    std::uint8_t Next()
    {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + S[i]);
        std::swap(S[i], S[j]);
        return S[static_cast<std::uint8_t>(S[i] + S[j])];
    }

    std::array<std::uint8_t, 256> S{};

private:
    std::uint8_t i = 0;
    std::uint8_t j = 0;
};

Bytes RandomBytes(std::size_t n, std::uint32_t seed, std::uint8_t orMask = 0)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng() | orMask);
    return out;
}

// ---------------------------------------------------------------------------
// Known keystreams: 16 bytes at a given offset into the stream.

struct KeystreamRow {
    const char* source;
    Bytes key;
    std::size_t offset;
    const char* expected;
};

void PrintTo(const KeystreamRow& row, std::ostream* os)
{
    *os << row.source << ", " << row.key.size() * 8 << "-bit key, offset " << row.offset;
}

const Bytes kKey40 = FromHex("0102030405");
const Bytes kKey56 = FromHex("01020304050607");
const Bytes kKey64 = FromHex("0102030405060708");
const Bytes kKey80 = FromHex("0102030405060708090a");
const Bytes kKey128 = FromHex("0102030405060708090a0b0c0d0e0f10");
const Bytes kKey192 = FromHex("0102030405060708090a0b0c0d0e0f101112131415161718");
const Bytes kKey256 = FromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
const Bytes kKeyB40 = FromHex("833222772a");
const Bytes kKeyB128 = FromHex("ebb46227c6cc8b37641910833222772a");

const std::vector<KeystreamRow> kRfc6229 = {
    {"RFC 6229", kKey40, 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
    {"RFC 6229", kKey40, 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
    {"RFC 6229", kKey40, 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
    {"RFC 6229", kKey40, 256, "1c fc f6 2b 03 ed db 64 1d 77 df cf 7f 8d 8c 93"},
    {"RFC 6229", kKey56, 0, "29 3f 02 d4 7f 37 c9 b6 33 f2 af 52 85 fe b4 6b"},
    {"RFC 6229", kKey56, 16, "e6 20 f1 39 0d 19 bd 84 e2 e0 fd 75 20 31 af c1"},
    {"RFC 6229", kKey64, 0, "97 ab 8a 1b f0 af b9 61 32 f2 f6 72 58 da 15 a8"},
    {"RFC 6229", kKey80, 0, "ed e3 b0 46 43 e5 86 cc 90 7d c2 18 51 70 99 02"},
    {"RFC 6229", kKey80, 16, "03 51 6b a7 8f 41 3b eb 22 3a a5 d4 d2 df 67 11"},
    {"RFC 6229", kKey128, 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
    {"RFC 6229", kKey128, 16, "52 48 c4 95 90 14 12 6a 6e 8a 84 f1 1d 1a 9e 1c"},
    {"RFC 6229", kKey128, 240, "06 59 02 e4 b6 20 f6 cc 36 c8 58 9f 66 43 2f 2b"},
    {"RFC 6229", kKey128, 256, "d3 9d 56 6b c6 bc e3 01 07 68 15 15 49 f3 87 3f"},
    {"RFC 6229", kKey192, 0, "05 95 e5 7f e5 f0 bb 3c 70 6e da c8 a4 b2 db 11"},
    {"RFC 6229", kKey192, 16, "df de 31 34 4a 1a f7 69 c7 4f 07 0a ee 9e 23 26"},
    {"RFC 6229", kKey256, 0, "ea a6 bd 25 88 0b f9 3d 3f 5d 1e 4c a2 61 1d 91"},
    {"RFC 6229", kKey256, 16, "cf a4 5c 9f 7e 71 4b 54 bd fa 80 02 7c b1 43 80"},
    {"RFC 6229", kKeyB40, 0, "80 ad 97 bd c9 73 df 8a 2e 87 9e 92 a4 97 ef da"},
    {"RFC 6229", kKeyB40, 16, "20 f0 60 c2 f2 e5 12 65 01 d3 d4 fe a1 0d 5f c0"},
    {"RFC 6229", kKeyB40, 240, "fa a1 48 e9 90 46 18 1f ec 6b 20 85 f3 b2 0e d9"},
    {"RFC 6229", kKeyB40, 256, "f0 da f5 ba b3 d5 96 83 98 57 84 6f 73 fb fe 5a"},
    {"RFC 6229", kKeyB128, 0, "72 0c 94 b6 3e df 44 e1 31 d9 50 ca 21 1a 5a 30"},
    {"RFC 6229", kKeyB128, 16, "c3 66 fd ea cf 9c a8 04 36 be 7c 35 84 24 d2 0b"},
};

// ff fe fd ... 00: the longest key there is, half of it with the top bit set.
Bytes DescendingKey256()
{
    Bytes key(256);
    for (std::size_t k = 0; k < key.size(); ++k)
        key[k] = static_cast<std::uint8_t>(255 - k);
    return key;
}

// Deep offsets and edge keys, computed with OpenSSL 3.0's RC4 (and, for the
// 16-byte keys, `openssl enc -rc4` on zero bytes) and cross-checked with a
// separate implementation.
const std::vector<KeystreamRow> kOpenSsl = {
    {"OpenSSL", kKey40, 1520, "32 94 f7 44 d8 f9 79 05 07 e7 0f 62 e5 bb ce ea"},
    {"OpenSSL", kKey40, 3056, "f2 e3 0f 9b d1 02 ec bf 75 aa ad e9 bc 35 c4 3c"},
    {"OpenSSL", kKey40, 4080, "06 83 26 a2 11 84 16 d2 1f 9d 04 b2 cd 1c a0 50"},
    {"OpenSSL", kKey128, 1520, "b4 01 10 c4 19 0b 56 22 a9 61 16 b0 01 7e d2 97"},
    {"OpenSSL", kKey128, 3056, "fa be b7 60 28 ad e2 d0 e4 87 22 e4 6c 46 15 a3"},
    {"OpenSSL", kKey128, 4080, "ff 38 26 5c 16 42 c1 ab e8 d3 c2 fe 5e 57 2b f8"},
    {"OpenSSL", kKey256, 4080, "a1 3a 7c 79 c7 e1 19 b5 ab 02 96 ab 28 c3 00 b9"},
    {"OpenSSL", kKeyB128, 4080, "a2 22 1a 11 b8 33 cc b4 98 a5 95 40 f0 54 5f 4a"},
    {"OpenSSL", Bytes{0x00}, 0, "de 18 89 41 a3 37 5d 3a 8a 06 1e 67 57 6e 92 6d"},
    {"OpenSSL", Bytes{0x80}, 0, "79 8b 60 fe 87 05 7c 21 c8 a8 60 ef c7 3b 90 20"},
    {"OpenSSL", Bytes{0x80}, 4080, "a6 ad 19 87 f9 45 70 09 a1 66 ca 05 ee 13 df ff"},
    {"OpenSSL", Bytes{0xff}, 0, "6d 25 2f 24 70 53 1b b0 39 4b 93 b4 c4 6f dd 9c"},
    {"OpenSSL", Bytes{0xff}, 4080, "a8 14 b9 49 ff f0 a4 46 d7 01 0d 50 7e 81 a6 22"},
    {"OpenSSL", DescendingKey256(), 0, "2e f8 cd 77 a9 78 24 fe f6 0e 05 fe ae de 47 7c"},
    {"OpenSSL", DescendingKey256(), 4080, "67 56 f0 eb 91 ea ed 47 1a 7d 0c be 91 50 f6 e2"},
};

std::string RowName(const testing::TestParamInfo<KeystreamRow>& info)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "Key" + std::to_string(info.param.key.size() * 8) + "_";
    for (std::size_t k = 0; k < std::min<std::size_t>(info.param.key.size(), 2); ++k) {
        name += kDigits[info.param.key[k] >> 4];
        name += kDigits[info.param.key[k] & 15];
    }
    return name + "_At" + std::to_string(info.param.offset);
}

class Rc4Keystream : public testing::TestWithParam<KeystreamRow> {};

TEST_P(Rc4Keystream, NextProducesTheKnownBytes)
{
    const KeystreamRow& row = GetParam();
    const Bytes expected = FromHex(row.expected);
    ASSERT_EQ(expected.size(), 16u);
    const Bytes stream = KeystreamByNext(row.key, row.offset + expected.size());
    EXPECT_TRUE(SameBytes(Bytes(stream.begin() + row.offset, stream.end()), expected));
}

TEST_P(Rc4Keystream, XorBytesOnZerosProducesTheKnownBytes)
{
    const KeystreamRow& row = GetParam();
    const Bytes expected = FromHex(row.expected);
    ASSERT_EQ(expected.size(), 16u);
    const Bytes stream = KeystreamByXor(row.key, row.offset + expected.size());
    EXPECT_TRUE(SameBytes(Bytes(stream.begin() + row.offset, stream.end()), expected));
}

INSTANTIATE_TEST_SUITE_P(Rfc6229, Rc4Keystream, testing::ValuesIn(kRfc6229), RowName);
INSTANTIATE_TEST_SUITE_P(OpenSsl, Rc4Keystream, testing::ValuesIn(kOpenSsl), RowName);

// ---------------------------------------------------------------------------
// Key schedule and generator against the textbook version, over key lengths
// from 1 to 256 with every key byte at 0x80 or above: a key taken as signed
// char would go wrong exactly there.

TEST(Rc4, MatchesTextbookForHighKeyBytesOfEveryLengthClass)
{
    for (std::size_t length : {1u, 2u, 3u, 5u, 16u, 31u, 128u, 255u, 256u}) {
        SCOPED_TRACE("key length " + std::to_string(length));
        const Bytes key = RandomBytes(length, static_cast<std::uint32_t>(length), 0x80);
        TextbookRc4 reference(key);

        Init(key);
        EXPECT_TRUE(std::equal(reference.S.begin(), reference.S.end(), std::begin(Rc4State.S)))
            << "table after the key schedule differs";

        Bytes expected(5000);
        for (auto& b : expected)
            b = reference.Next();
        Bytes actual(expected.size());
        for (auto& b : actual)
            b = Rc4Next();
        EXPECT_TRUE(SameBytes(actual, expected));
    }
}

TEST(Rc4, InitStartsTheGeneratorAtZeroWhateverRanBefore)
{
    const Bytes first = RandomBytes(16, 1);
    const Bytes second = RandomBytes(7, 2, 0x80);
    Init(first);
    for (int k = 0; k < 1000; ++k)
        Rc4Next();
    Bytes scratch(333);
    Rc4XorBytes(scratch.data(), scratch.size());
    // 1333 bytes in: i is 1333 mod 256, so a missing reset would show.
    ASSERT_NE(Rc4State.i, 0u);

    Init(second);
    EXPECT_EQ(Rc4State.i, 0u);
    EXPECT_EQ(Rc4State.j, 0u);
    const TextbookRc4 reference(second);
    EXPECT_TRUE(std::equal(reference.S.begin(), reference.S.end(), std::begin(Rc4State.S)));
}

TEST(Rc4, RekeyingRepeatsTheStreamWhateverWasGeneratedInBetween)
{
    const Bytes key = RandomBytes(16, 3);
    const Bytes baseline = KeystreamByNext(key, 5000);

    struct Interlude {
        const char* name;
        void (*run)();
    };
    const Interlude interludes[] = {
        {"nothing", [] {}},
        {"one byte", [] { Rc4Next(); }},
        {"more than a chunk under another key",
         [] {
             Init(RandomBytes(256, 4));
             Bytes junk(65537, 0x5a);
             Rc4XorBytes(junk.data(), junk.size());
         }},
        {"a one-byte key, then a few bytes",
         [] {
             Init(Bytes{0xff});
             for (int k = 0; k < 77; ++k)
                 Rc4Next();
         }},
    };
    for (const Interlude& interlude : interludes) {
        SCOPED_TRACE(interlude.name);
        Init(key);
        for (int k = 0; k < 1234; ++k)
            Rc4Next();
        interlude.run();
        EXPECT_TRUE(SameBytes(KeystreamByNext(key, baseline.size()), baseline));
        EXPECT_TRUE(SameBytes(KeystreamByXor(key, baseline.size()), baseline));
    }
}

// ---------------------------------------------------------------------------
// The bulk routine works on a private copy of the table and writes it back;
// however a buffer is cut, the result and the state left behind must be those
// of byte-by-byte generation.

constexpr std::size_t kNextOnce = std::numeric_limits<std::size_t>::max();

struct SplitPlan {
    const char* name;
    std::vector<std::size_t> pieces; // kNextOnce: one byte through Rc4Next
};

void PrintTo(const SplitPlan& plan, std::ostream* os)
{
    *os << plan.name;
}

constexpr std::size_t kStreamLength = 2 * 65536 + 101;

std::vector<std::size_t> RandomPieces()
{
    std::mt19937 rng(5);
    std::vector<std::size_t> pieces;
    std::size_t total = 0;
    while (total < kStreamLength) {
        // Mostly small, now and then empty or longer than a chunk.
        std::size_t piece = 0;
        switch (rng() % 6) {
        case 0: piece = 0; break;
        case 1: piece = 1; break;
        case 2: piece = 65536 + rng() % 3000; break;
        default: piece = rng() % 4000; break;
        }
        piece = std::min(piece, kStreamLength - total);
        pieces.push_back(piece);
        total += piece;
    }
    return pieces;
}

// The bulk routine works eight bytes to a word and finishes with single
// bytes: pieces just under, at and over one and two words put the tail and
// the word loop on every byte offset in turn.
const SplitPlan kPlans[] = {
    {"Whole", {kStreamLength}},
    {"EmptyAndSinglePieces", {0, 1, 0, 0, 1, 1, 2, 0, 1, 3, 0}},
    {"AroundTheWordWidth", {7, 8, 9, 15, 16, 17, 1, 23, 24, 25, 6, 10, 2, 14}},
    {"OddSizes", {1, 3, 5, 7, 9, 11, 13, 33, 63, 65, 127, 129, 255, 257, 4095, 65535}},
    {"ChunkSizedPieces", {65536, 65536, 0, 101}},
    {"PiecesStraddlingTheChunkBoundary", {65535, 2, 65535, 0, 1, 1}},
    {"InterleavedWithNext", {kNextOnce, 5, kNextOnce, kNextOnce, 0, 65536, kNextOnce, 17}},
    {"Random", RandomPieces()},
};

class Rc4Split : public testing::TestWithParam<SplitPlan> {};

TEST_P(Rc4Split, EqualsPerByteXorAndLeavesTheSameState)
{
    const Bytes key = RandomBytes(13, 6, 0x80);
    const Bytes data = RandomBytes(kStreamLength, 7);

    Init(key);
    Bytes expected = data;
    for (auto& b : expected)
        b = static_cast<std::uint8_t>(b ^ Rc4Next());
    const SavedState expectedState = Save();

    Init(key);
    Bytes actual = data;
    std::size_t at = 0;
    for (std::size_t piece : GetParam().pieces) {
        if (piece == kNextOnce) {
            actual[at] = static_cast<std::uint8_t>(actual[at] ^ Rc4Next());
            ++at;
        } else {
            Rc4XorBytes(actual.data() + at, piece);
            at += piece;
        }
    }
    ASSERT_LE(at, actual.size());
    // Whatever the plan leaves over goes through in one call.
    Rc4XorBytes(actual.data() + at, actual.size() - at);

    EXPECT_TRUE(SameBytes(actual, expected));
    EXPECT_TRUE(Save() == expectedState) << "state after the bulk calls differs";
}

INSTANTIATE_TEST_SUITE_P(Plans, Rc4Split, testing::ValuesIn(kPlans),
                         [](const testing::TestParamInfo<SplitPlan>& info) { return std::string(info.param.name); });

// Every piece length from 1 to 70 (past eight words), each over a whole
// stream, for keys of several lengths. The byte-at-a-time generator is the
// reference, for the bytes and for the state left behind.
TEST(Rc4, XorBytesInPiecesOfEveryLengthEqualsNext)
{
    constexpr std::size_t kLength = 1000;
    const Bytes keys[] = {Bytes{0xff}, RandomBytes(8, 8), RandomBytes(16, 9, 0x80), RandomBytes(256, 10)};
    const Bytes data = RandomBytes(kLength, 11);
    for (const Bytes& key : keys) {
        Init(key);
        Bytes expected = data;
        // Each step reads S[i + 1] for the next before storing its exchange;
        // when j lands on that index the value read is stale. The stream must
        // go through that case for the comparison to cover it.
        int jOnNextIndex = 0;
        for (auto& b : expected) {
            b = static_cast<std::uint8_t>(b ^ Rc4Next());
            jOnNextIndex += Rc4State.j == ((Rc4State.i + 1) & 0xFF);
        }
        const SavedState expectedState = Save();
        ASSERT_GT(jOnNextIndex, 0) << "key of " << key.size() << " bytes";

        for (std::size_t piece = 1; piece <= 70; ++piece) {
            SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes, pieces of " + std::to_string(piece));
            Init(key);
            Bytes actual = data;
            for (std::size_t at = 0; at < actual.size(); at += piece)
                Rc4XorBytes(actual.data() + at, std::min(piece, actual.size() - at));
            EXPECT_TRUE(SameBytes(actual, expected));
            EXPECT_TRUE(Save() == expectedState) << "state after the bulk calls differs";
        }
    }
}

} // namespace
