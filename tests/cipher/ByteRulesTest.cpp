// The byte rules: the nibble swap itself, and the bulk loops against the
// one-byte rule at every length and alignment the vectorised code has to get
// right (head, body and tail of the loop).
#include "cipher/ByteRules.h"
#include "cipher/ByteRuleVariants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using cipher::CycleByte;
using Bytes = std::vector<std::uint8_t>;

TEST(CycleByte, KnownValues)
{
    struct Case {
        std::uint8_t in;
        std::uint8_t out;
    };
    const Case cases[] = {
        {0x00, 0x00}, {0xff, 0xff}, {0x12, 0x21}, {0x0f, 0xf0}, {0xa5, 0x5a}, {0x80, 0x08}, {0xc3, 0x3c}, {0x7e, 0xe7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(CycleByte(c.in)), int(c.out)) << "in 0x" << std::hex << int(c.in);
}

// Bit k goes to bit k+4 (mod 8): every bit moves, none lands where it began.
TEST(CycleByte, MovesEverySingleBitFourPlaces)
{
    for (int k = 0; k < 8; ++k) {
        const auto in = static_cast<std::uint8_t>(1u << k);
        const auto out = static_cast<std::uint8_t>(1u << ((k + 4) % 8));
        EXPECT_EQ(int(CycleByte(in)), int(out)) << "bit " << k;
    }
}

TEST(CycleByte, IsASelfInverseBitPermutationOverAllValues)
{
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        const std::uint8_t c = CycleByte(b);
        EXPECT_EQ(int(CycleByte(c)), int(b)) << "not its own inverse at 0x" << std::hex << v;
        EXPECT_EQ(std::popcount(c), std::popcount(b)) << "bit count changed at 0x" << std::hex << v;
        EXPECT_EQ(int(CycleByte(static_cast<std::uint8_t>(~b))), int(static_cast<std::uint8_t>(~c)))
            << "does not commute with invert at 0x" << std::hex << v;
    }
    // A bit permutation distributes over xor; with the single-bit mapping
    // above this pins down all 256 results.
    int failures = 0;
    for (unsigned a = 0; a < 256 && failures < 5; ++a)
        for (unsigned b = 0; b < 256 && failures < 5; ++b) {
            const auto x = static_cast<std::uint8_t>(a), y = static_cast<std::uint8_t>(b);
            if (CycleByte(static_cast<std::uint8_t>(x ^ y)) != (CycleByte(x) ^ CycleByte(y))) {
                ADD_FAILURE() << "not linear over xor for 0x" << std::hex << a << ", 0x" << b;
                ++failures;
            }
        }
}

static_assert(CycleByte(0x12) == 0x21, "CycleByte is usable at compile time");

// ---------------------------------------------------------------------------

struct BulkRule {
    const char* name;
    void (*apply)(std::uint8_t* buf, const std::uint8_t* key, std::size_t n);
    std::uint8_t (*one)(std::uint8_t b, std::uint8_t key);
};

void PrintTo(const BulkRule& rule, std::ostream* os)
{
    *os << rule.name;
}

const BulkRule kRules[] = {
    {"Invert", [](std::uint8_t* buf, const std::uint8_t*, std::size_t n) { cipher::InvertBytes(buf, n); },
     [](std::uint8_t b, std::uint8_t) { return static_cast<std::uint8_t>(~b); }},
    {"Cycle", [](std::uint8_t* buf, const std::uint8_t*, std::size_t n) { cipher::CycleBytes(buf, n); },
     [](std::uint8_t b, std::uint8_t) { return CycleByte(b); }},
    {"Xor", [](std::uint8_t* buf, const std::uint8_t* key, std::size_t n) { cipher::XorBytes(buf, key, n); },
     [](std::uint8_t b, std::uint8_t k) { return static_cast<std::uint8_t>(b ^ k); }},
};

Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

std::vector<std::size_t> Lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n)
        lengths.push_back(n);
    for (std::size_t n : {127u, 128u, 129u, 255u, 256u, 257u, 1023u, 4097u, 65536u + 33u})
        lengths.push_back(n);
    return lengths;
}

// Guard bytes either side of the range catch a vector tail that runs past
// the end or a head that starts before the beginning.
constexpr std::size_t kGuard = 80;
constexpr std::size_t kOffsets[] = {0, 1, 3, 7, 13, 31};

class BulkRuleTest : public testing::TestWithParam<BulkRule> {};

TEST_P(BulkRuleTest, EqualsTheOneByteRuleAtEveryLengthAndAlignment)
{
    const BulkRule& rule = GetParam();
    for (std::size_t n : Lengths()) {
        for (std::size_t offset : kOffsets) {
            SCOPED_TRACE("length " + std::to_string(n) + ", offset " + std::to_string(offset));
            const Bytes original = RandomBytes(offset + n + kGuard, static_cast<std::uint32_t>(n * 64 + offset));
            // The key sits on a different alignment from the buffer.
            const Bytes keyStore = RandomBytes(n + 5, static_cast<std::uint32_t>(n + 1000));
            const std::uint8_t* key = keyStore.data() + 5;

            Bytes buf = original;
            rule.apply(buf.data() + offset, key, n);

            std::size_t wrong = 0;
            for (std::size_t k = 0; k < buf.size(); ++k) {
                const bool inside = k >= offset && k < offset + n;
                const std::uint8_t expected = inside ? rule.one(original[k], key[k - offset]) : original[k];
                if (buf[k] != expected && wrong++ < 3)
                    ADD_FAILURE() << (inside ? "byte " : "guard byte ") << k << " is 0x" << std::hex << int(buf[k])
                                  << ", expected 0x" << int(expected);
            }
            if (wrong != 0)
                return;

            rule.apply(buf.data() + offset, key, n);
            ASSERT_TRUE(buf == original) << "applying twice does not restore";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, BulkRuleTest, testing::ValuesIn(kRules),
                         [](const testing::TestParamInfo<BulkRule>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Every variant compiled in, called directly: the dispatch above uses only
// the widest one this processor runs, and a machine without it would be the
// first to run the others.

using cipher::detail::ByteRuleVariant;

struct VariantRule {
    const char* name;
    void (*apply)(const ByteRuleVariant& v, std::uint8_t* buf, const std::uint8_t* key, std::size_t n);
    std::uint8_t (*one)(std::uint8_t b, std::uint8_t key);
};

const VariantRule kVariantRules[] = {
    {"Invert",
     [](const ByteRuleVariant& v, std::uint8_t* buf, const std::uint8_t*, std::size_t n) { v.invert(buf, n); },
     [](std::uint8_t b, std::uint8_t) { return static_cast<std::uint8_t>(~b); }},
    {"Cycle", [](const ByteRuleVariant& v, std::uint8_t* buf, const std::uint8_t*, std::size_t n) { v.cycle(buf, n); },
     [](std::uint8_t b, std::uint8_t) { return CycleByte(b); }},
    {"Xor",
     [](const ByteRuleVariant& v, std::uint8_t* buf, const std::uint8_t* key, std::size_t n) {
         v.xorBytes(buf, key, n);
     },
     [](std::uint8_t b, std::uint8_t k) { return static_cast<std::uint8_t>(b ^ k); }},
};

void PrintTo(const VariantRule& rule, std::ostream* os)
{
    *os << rule.name;
}

// Every length up to a few of the widest vectors (64 bytes) plus every tail
// length, at each offset within an 8-byte word; the key runs at offsets of
// its own so that buffer and key are out of step with each other.
constexpr std::size_t kMaxVariantLength = 300;
constexpr std::size_t kVariantOffsets = 8;
constexpr std::size_t kKeyShifts[] = {0, 3, 5};
// Wider than a 64-byte vector, so that a store one vector past either end
// lands in the guard.
constexpr std::size_t kVariantGuard = 72;

class ByteRuleVariantTest : public testing::TestWithParam<std::tuple<std::size_t, VariantRule>> {};

TEST_P(ByteRuleVariantTest, EqualsTheOneByteRuleAtEveryLengthAndAlignment)
{
    const std::size_t index = std::get<0>(GetParam());
    const VariantRule& rule = std::get<1>(GetParam());
    const auto variants = cipher::detail::ByteRuleVariants();
    ASSERT_LT(index, variants.size());
    const ByteRuleVariant& variant = variants[index];
    if (!variant.supported)
        GTEST_SKIP() << "this processor does not run the " << variant.name << " variant";

    // One store for everything, so that offsets are from one base address
    // whatever the allocator returns; the guard bytes stay as they were.
    const Bytes original = RandomBytes(kVariantGuard + kVariantOffsets + kMaxVariantLength + kVariantGuard, 7);
    const Bytes keyStore = RandomBytes(kVariantOffsets + kMaxVariantLength + kVariantOffsets, 8);
    Bytes buf(original.size());
    int failures = 0;
    for (std::size_t n = 0; n <= kMaxVariantLength; ++n)
        for (std::size_t offset = 0; offset < kVariantOffsets; ++offset)
            for (std::size_t shift : kKeyShifts) {
                const std::size_t start = kVariantGuard + offset;
                const std::uint8_t* key = keyStore.data() + offset + shift;
                buf = original;
                rule.apply(variant, buf.data() + start, key, n);
                for (std::size_t k = 0; k < buf.size(); ++k) {
                    const bool inside = k >= start && k < start + n;
                    const std::uint8_t expected = inside ? rule.one(original[k], key[k - start]) : original[k];
                    if (buf[k] != expected) {
                        ADD_FAILURE() << variant.name << " " << rule.name << ", length " << n << ", offset " << offset
                                      << ", key shift " << shift << ": " << (inside ? "byte " : "guard byte ")
                                      << (static_cast<long>(k) - static_cast<long>(start)) << " is 0x" << std::hex
                                      << int(buf[k]) << ", expected 0x" << int(expected);
                        if (++failures == 5)
                            return;
                        break;
                    }
                }
            }
}

std::string VariantTestName(const testing::TestParamInfo<std::tuple<std::size_t, VariantRule>>& info)
{
    const std::size_t index = std::get<0>(info.param);
    return std::string(cipher::detail::ByteRuleVariants()[index].name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Variants, ByteRuleVariantTest,
                         testing::Combine(testing::Range<std::size_t>(0, cipher::detail::ByteRuleVariants().size()),
                                          testing::ValuesIn(kVariantRules)),
                         VariantTestName);

TEST(ByteRuleVariants, TheDispatchedVariantIsOneThisProcessorRuns)
{
    const ByteRuleVariant& chosen = cipher::detail::DispatchedByteRules();
    EXPECT_TRUE(chosen.supported) << chosen.name;
    EXPECT_TRUE(cipher::detail::ByteRuleVariants().front().supported)
        << "the plainest variant is the fallback and must always run";
    // Listed in the log, so that a run on another machine shows what it
    // exercised.
    std::string list;
    for (const ByteRuleVariant& v : cipher::detail::ByteRuleVariants())
        list += std::string(" ") + v.name + (v.supported ? "" : "(no)");
    std::cout << "byte rule variants:" << list << "; dispatched: " << chosen.name << "\n";
}

} // namespace
