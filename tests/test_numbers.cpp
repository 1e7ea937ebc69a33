// Number texts: exactly printf's "%f", "%15.8f" and "%d" in the C locale,
// whatever numeric locale the host program has set.
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "NumberText.h"

namespace {

using zorv::detail::Number;

std::string narrow(const XMLCh* s)
{
    std::string out;
    for (; *s != 0; ++s)
        out += static_cast<char>(*s);
    return out;
}

std::string printed(const char* format, double v)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::vector<double> sampleValues()
{
    std::vector<double> values = {0.0, -0.0, 1.0, -0.5, 25.4, 0.12345678951, 1234567.125, 2.5, 1.0 / 3.0,
                                  -1e-9, 5e-7, 4.9999999e-7, -4.9999999e-7, 0.0000005, 0.000000005,
                                  0.125, 0.375, 1e15, 123456789012345678.0, 1e189, 1e191, 1e300,
                                  DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 1e22, 9.999999995,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> exponent(-12, 12);
    for (int i = 0; i < 2000; ++i) {
        const double v = std::pow(10.0, exponent(rng)) * ((i & 1) ? -1 : 1);
        values.push_back(v);
    }
    return values;
}

TEST(NumberText, MatchesPrintfInTheCLocale)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (double v : sampleValues()) {
        ASSERT_EQ(narrow(Number(v, 6).c_str()), printed("%f", v)) << v;
        ASSERT_EQ(narrow(Number(v, 8, 15).c_str()), printed("%15.8f", v)) << v;
    }
    // NaN keeps its sign as glibc spells it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(narrow(Number(nan, 6).c_str()), printed("%f", nan));
    EXPECT_EQ(narrow(Number(-nan, 8, 15).c_str()), printed("%15.8f", -nan));
    for (int i : {0, -3, 42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_EQ(narrow(Number(i).c_str()), std::to_string(i));
}

TEST(NumberText, LongNumbersAreWrittenInFull)
{
    const std::string big = narrow(Number(1e300, 6).c_str());
    EXPECT_EQ(big.size(), 301u + 7u);
    EXPECT_EQ(big.substr(big.size() - 7), ".000000");
    EXPECT_EQ(narrow(Number(-DBL_MAX, 8, 15).c_str()), printed("%15.8f", -DBL_MAX));
}

class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string failure = zt::useDecimalCommaLocale();
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(DecimalCommaLocale, NumbersKeepTheDecimalPoint)
{
    EXPECT_EQ(narrow(Number(1.5, 6).c_str()), "1.500000");
    EXPECT_EQ(narrow(Number(-1234567.125, 8, 15).c_str()), "-1234567.12500000");
    EXPECT_EQ(narrow(Number(1234567).c_str()), "1234567");
}

} // namespace
