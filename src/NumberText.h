// SPDX-License-Identifier: Apache-2.0
// Number texts in the format that ZORVMiXMLWriter.h gives (the paragraph on
// numbers at its top is the reference), formatted into a stack buffer
// whatever locale the process has set. Private to the library (and its
// tests).
#pragma once

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <xercesc/util/XercesDefs.hpp>

static_assert(std::is_same<XMLCh, char16_t>::value,
              "ZORVString converts to char16_t; this build needs Xerces with XMLCh = char16_t");

namespace zorv {
namespace detail {

// Room for any finite double in fixed notation: at most 309 integer digits,
// a sign, a point and 8 decimals. No input can overflow it.
constexpr std::size_t kNumberRoom = 352;

#if defined(__SIZEOF_INT128__)
__extension__ using Uint128 = unsigned __int128;
#endif

// The common case of "%.*f", quicker than the general algorithm: |v| < 1e10
// and at most 9 decimals. The double's exact binary value, mantissa / 2^shift,
// is multiplied by 10^precision in 128-bit integers and rounded half to even
// as printf rounds, so the digits are exactly printf's. Writes the text
// backwards so that it ends just before `end` and returns its first
// character; returns nullptr, having written nothing, outside that range.
// Kept for its measured gain over std::to_chars alone: the benchmark's
// build of 1,000 annotations (bench_callgrind writer 1000, callgrind) takes
// 279.1 M instructions with it and 287.7 M without, 3.0% fewer.
inline char* fixedFast(double v, int precision, char* end)
{
#if defined(__SIZEOF_INT128__)
    if (!(std::fabs(v) < 1e10) || precision < 0 || precision > 9)
        return nullptr;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int shift; // v = mantissa / 2^shift; below 2^34, shift is at least 19
    if (biased == 0) {
        shift = 1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
        shift = 1075 - biased;
    }
    static constexpr std::uint32_t kPow10[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    // Below 1e10 * 1e9 < 2^64. From shift 128 on, the product (below 2^83)
    // is under half a unit and rounds to 0.
    std::uint64_t q = 0;
    if (mantissa != 0 && shift < 128) {
        const Uint128 x = static_cast<Uint128>(mantissa) * kPow10[precision];
        q = static_cast<std::uint64_t>(x >> shift);
        const Uint128 rest = x - (static_cast<Uint128>(q) << shift);
        const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0))
            ++q;
    }
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    char* p = end;
    int decimals = precision;
    for (; decimals >= 2; decimals -= 2, q /= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (q % 100), 2);
    }
    if (decimals == 1) {
        *--p = static_cast<char>('0' + q % 10);
        q /= 10;
    }
    if (precision > 0)
        *--p = '.';
    for (; q >= 100; q /= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (q % 100), 2);
    }
    if (q >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * q, 2);
    } else {
        *--p = static_cast<char>('0' + q);
    }
    if ((bits >> 63) != 0) // printf keeps the sign of a negative value that rounds to 0
        *--p = '-';
    return p;
#else
    (void)v;
    (void)precision;
    (void)end;
    return nullptr;
#endif
}

// Room for any text formatNumber writes: a finite double's digits, or a
// width of up to this much less one.
constexpr std::size_t kNumberTextRoom = kNumberRoom;

// A number as the header's format wants it, in ASCII at `out` (room for
// kNumberTextRoom bytes); returns its length. fixedFast and std::to_chars
// are exact and never read the locale, so the text is printf's "%*.*f" in
// the C locale; infinities and NaN are spelled here, as glibc's printf
// spells them. "%f": precision 6, no width. "%15.8f": precision 8, width 15.
inline std::size_t formatNumber(double value, int precision, int width, char* out)
{
    char text[kNumberRoom];
    const char* start = fixedFast(value, precision, text + sizeof text);
    std::size_t n = 0;
    if (start != nullptr) {
        n = static_cast<std::size_t>(text + sizeof text - start);
    } else if (std::isfinite(value)) {
        const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
        n = static_cast<std::size_t>(r.ptr - text);
        start = text;
    } else {
        const char* spelled = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
        for (; spelled[n] != '\0'; ++n)
            text[n] = spelled[n];
        start = text;
    }
    const std::size_t pad = width > 0 && n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - n : 0;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, start, n);
    return pad + n;
}

// The same text in UTF-16, terminated, for the DOM.
class Number {
public:
    Number(double value, int precision, int width = 0)
    {
        char text[kNumberTextRoom];
        const std::size_t n = formatNumber(value, precision, width, text);
        for (std::size_t i = 0; i < n; ++i)
            m_text[i] = static_cast<XMLCh>(text[i]);
        m_text[n] = 0;
    }

    explicit Number(int value)
    {
        char text[16];
        const auto r = std::to_chars(text, text + sizeof text, value);
        const std::size_t n = static_cast<std::size_t>(r.ptr - text);
        for (std::size_t i = 0; i < n; ++i)
            m_text[i] = static_cast<XMLCh>(text[i]);
        m_text[n] = 0;
    }

    const XMLCh* c_str() const { return m_text; }

private:
    XMLCh m_text[kNumberRoom];
};

// "%f"
inline Number fixed6(double v) { return Number(v, 6); }
// "%15.8f", the coordinate format
inline Number coord(double v) { return Number(v, 8, 15); }

} // namespace detail
} // namespace zorv
