// SPDX-License-Identifier: Apache-2.0
// Number texts: exactly printf's "%f", "%15.8f" and "%d" in the C locale,
// whatever numeric locale the host program has set; and the quick
// fixed-point formatter that serves most numbers (below 1e10, up to nine
// decimals), which must give printf's text bit for bit: the same digits, the
// same rounding of exact halves (to even), the same sign of a negative value
// that rounds to zero, and must leave everything else to the general path.
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NumberText.h"
#include "TestSupport.h"

namespace {

using zorv::detail::fixedFast;
using zorv::detail::Number;

// printf's "%.*f" (with a width for "%*.*f").
std::string printed(int precision, double v, int width = 0)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%*.*f", width, precision, v);
    return buf;
}

std::string text(const Number& n)
{
    std::string out;
    for (const XMLCh* s = n.c_str(); *s != 0; ++s)
        out += static_cast<char>(*s);
    return out;
}

// fixedFast's text, or "(general path)" when it declines.
std::string fast(int precision, double v)
{
    char buf[64];
    char* const end = buf + sizeof buf;
    const char* start = fixedFast(v, precision, end);
    return start != nullptr ? std::string(start, static_cast<std::size_t>(end - start)) : std::string("(general path)");
}

double fromBits(std::uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool fastPathAvailable() { return fast(6, 1.0) != "(general path)"; }

// Values that either path takes: the edges of both, values as models hold
// them, and log-uniform values across twenty-four decades.
std::vector<double> sampleValues()
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -0.5,
                                  25.4,
                                  0.12345678951,
                                  1234567.125,
                                  2.5,
                                  1.0 / 3.0,
                                  -1e-9,
                                  5e-7,
                                  4.9999999e-7,
                                  -4.9999999e-7,
                                  0.0000005,
                                  0.000000005,
                                  0.125,
                                  0.375,
                                  1e15,
                                  123456789012345678.0,
                                  1e189,
                                  1e191,
                                  1e300,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  DBL_MIN,
                                  DBL_TRUE_MIN,
                                  1e22,
                                  9.999999995,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> exponent(-12, 12);
    for (int i = 0; i < 2000; ++i)
        values.push_back(std::pow(10.0, exponent(rng)) * ((i & 1) ? -1 : 1));
    std::mt19937_64 modelRng(7);
    std::uniform_real_distribution<double> model(-300.0, 300.0);
    for (int i = 0; i < 20000; ++i)
        values.push_back(model(modelRng) * std::pow(10.0, static_cast<double>(i % 13) - 6));
    return values;
}

TEST(NumberText, MatchesPrintfInTheCLocale)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (double v : sampleValues()) {
        ASSERT_EQ(text(Number(v, 6)), printed(6, v)) << v;
        ASSERT_EQ(text(Number(v, 8, 15)), printed(8, v, 15)) << v;
    }
    // NaN keeps its sign as glibc spells it, on every platform: MinGW's C
    // runtime would print "nan" for both, and a file would then differ
    // between the Linux and the Windows build.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(text(Number(nan, 6)), "nan");
    EXPECT_EQ(text(Number(-nan, 8, 15)), "           -nan");
#if !defined(_WIN32)
    EXPECT_EQ(text(Number(nan, 6)), printed(6, nan));
    EXPECT_EQ(text(Number(-nan, 8, 15)), printed(8, -nan, 15));
#endif
    for (int i : {0, -3, 42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_EQ(text(Number(i)), std::to_string(i));
}

TEST(NumberText, LongNumbersAreWrittenInFull)
{
    const std::string big = text(Number(1e300, 6));
    EXPECT_EQ(big.size(), 301u + 7u);
    EXPECT_EQ(big.substr(big.size() - 7), ".000000");
    EXPECT_EQ(text(Number(-DBL_MAX, 8, 15)), printed(8, -DBL_MAX, 15));
}

class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = zorv::test::useDecimalCommaLocale();
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(DecimalCommaLocale, NumbersKeepTheDecimalPoint)
{
    EXPECT_EQ(text(Number(1.5, 6)), "1.500000");
    EXPECT_EQ(text(Number(-1234567.125, 8, 15)), "-1234567.12500000");
    EXPECT_EQ(text(Number(1234567)), "1234567");
}

// Exact halves at the last decimal: m / 2^(p+1) for odd m has exactly p+1
// decimals ending in 5, e.g. 1/128 = 0.0078125 at six decimals.
TEST(NumberFastPath, ExactHalvesRoundToEvenAsPrintf)
{
    if (!fastPathAvailable())
        GTEST_SKIP() << "no 128-bit integers on this compiler: every number takes the general path";
    for (int precision = 0; precision <= 9; ++precision) {
        const double unit = std::ldexp(1.0, -(precision + 1));
        for (std::int64_t m = -4001; m <= 4001; m += 2) {
            const double v = static_cast<double>(m) * unit;
            ASSERT_EQ(fast(precision, v), printed(precision, v))
                << "precision " << precision << ", " << m << "/2^" << precision + 1;
        }
    }
}

TEST(NumberFastPath, EdgesOfTheRangeAndOfZero)
{
    if (!fastPathAvailable())
        GTEST_SKIP() << "no 128-bit integers on this compiler";
    const double below = std::nextafter(1e10, 0.0);
    const std::vector<double> values = {0.0,
                                        -0.0,
                                        DBL_TRUE_MIN,
                                        -DBL_TRUE_MIN,
                                        DBL_MIN,
                                        -DBL_MIN,
                                        5e-7,
                                        std::nextafter(5e-7, 0.0),
                                        std::nextafter(5e-7, 1.0),
                                        -5e-7,
                                        5e-9,
                                        -5e-9,
                                        std::nextafter(5e-9, 1.0),
                                        0.5,
                                        1.5,
                                        2.5,
                                        -2.5,
                                        0.1,
                                        0.3,
                                        9.9999999995,
                                        999999.9999995,
                                        below,
                                        -below,
                                        4294967296.5,
                                        8589934591.999999,
                                        1234567.125};
    for (double v : values)
        for (int precision = 0; precision <= 9; ++precision)
            ASSERT_EQ(fast(precision, v), printed(precision, v)) << v << " at " << precision;
    // Outside the range the general path takes over.
    for (double v : {1e10, -1e10, 1e300, HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_EQ(fast(6, v), "(general path)") << v;
    EXPECT_EQ(fast(10, 1.0), "(general path)");
    EXPECT_EQ(fast(-1, 1.0), "(general path)");
}

// Random bit patterns below 1e10 cover every binary exponent in the range,
// subnormals included; plus values as models hold them.
TEST(NumberFastPath, RandomValuesMatchPrintf)
{
    if (!fastPathAvailable())
        GTEST_SKIP() << "no 128-bit integers on this compiler";
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int> exponents(0, 1056); // biased exponents below 2^34
    std::uniform_real_distribution<double> model(-1000.0, 1000.0);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | (static_cast<std::uint64_t>(exponents(rng)) << 52);
        const double v = i % 2 == 0 ? fromBits(bits) : model(rng);
        if (!(std::fabs(v) < 1e10))
            continue;
        const int precision = i % 3 == 0 ? 6 : (i % 3 == 1 ? 8 : static_cast<int>(rng() % 10));
        ASSERT_EQ(fast(precision, v), printed(precision, v)) << std::hexfloat << v << " at " << precision;
    }
}

} // namespace
