// The quick fixed-point formatter that serves most numbers (below 1e10, up to
// nine decimals) must give printf's text bit for bit: the same digits, the
// same rounding of exact halves (to even), the same sign of a negative value
// that rounds to zero, and must leave everything else to the general path.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NumberText.h"

namespace {

using zorv::detail::fixedFast;
using zorv::detail::Number;

std::string printed(int precision, double v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", precision, v);
    return buf;
}

// fixedFast's text, or "(general path)" when it declines.
std::string fast(int precision, double v)
{
    char buf[64];
    char* const end = buf + sizeof buf;
    const char* start = fixedFast(v, precision, end);
    return start != nullptr ? std::string(start, static_cast<std::size_t>(end - start)) : std::string("(general path)");
}

std::string narrow(const XMLCh* s)
{
    std::string out;
    for (; *s != 0; ++s)
        out += static_cast<char>(*s);
    return out;
}

double fromBits(std::uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool fastPathAvailable() { return fast(6, 1.0) != "(general path)"; }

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
            ASSERT_EQ(fast(precision, v), printed(precision, v)) << "precision " << precision << ", " << m << "/2^"
                                                                 << precision + 1;
        }
    }
}

TEST(NumberFastPath, EdgesOfTheRangeAndOfZero)
{
    if (!fastPathAvailable())
        GTEST_SKIP() << "no 128-bit integers on this compiler";
    const double below = std::nextafter(1e10, 0.0);
    const std::vector<double> values = {0.0, -0.0, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN, -DBL_MIN, 5e-7,
                                        std::nextafter(5e-7, 0.0), std::nextafter(5e-7, 1.0), -5e-7, 5e-9,
                                        -5e-9, std::nextafter(5e-9, 1.0), 0.5, 1.5, 2.5, -2.5, 0.1, 0.3,
                                        9.9999999995, 999999.9999995, below, -below, 4294967296.5,
                                        8589934591.999999, 1234567.125};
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
    std::uniform_int_distribution<int> exponents(0, 1056);  // biased exponents below 2^34
    std::uniform_real_distribution<double> model(-1000.0, 1000.0);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) |
                                   (static_cast<std::uint64_t>(exponents(rng)) << 52);
        const double v = i % 2 == 0 ? fromBits(bits) : model(rng);
        if (!(std::fabs(v) < 1e10))
            continue;
        const int precision = i % 3 == 0 ? 6 : (i % 3 == 1 ? 8 : static_cast<int>(rng() % 10));
        ASSERT_EQ(fast(precision, v), printed(precision, v)) << std::hexfloat << v << " at " << precision;
    }
}

// Through Number, with the coordinate format's padding.
TEST(NumberFastPath, NumberGivesThePrintfFormats)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> model(-300.0, 300.0);
    for (int i = 0; i < 20000; ++i) {
        const double v = model(rng) * std::pow(10.0, static_cast<double>(i % 13) - 6);
        char expected[512];
        std::snprintf(expected, sizeof expected, "%15.8f", v);
        ASSERT_EQ(narrow(Number(v, 8, 15).c_str()), expected) << v;
        std::snprintf(expected, sizeof expected, "%f", v);
        ASSERT_EQ(narrow(Number(v, 6).c_str()), expected) << v;
    }
}

} // namespace
