// SPDX-License-Identifier: Apache-2.0
// The arithmetic of Unicode's encoding forms, written once for the library,
// the string stand-in and the project's helpers: surrogates, one code point
// into UTF-16 or UTF-8, one code point out of UTF-16 or UTF-8. Every function
// is constexpr and inline, so that the serializer's loops compile as if
// written in place. Private: never installed, included at build time only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zorv {
namespace utf {

constexpr char32_t kReplacement = 0xFFFD; // what stands for a character that cannot be given
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// ---- Surrogates ----------------------------------------------------------------

constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The code point of a pair; both units must be surrogates of their kind.
constexpr char32_t combineSurrogates(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The two units of a code point above U+FFFF.
constexpr char16_t highSurrogateOf(char32_t codePoint)
{
    return static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
}
constexpr char16_t lowSurrogateOf(char32_t codePoint)
{
    return static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
}

// The value of a wide character, which is signed on some platforms, as an
// unsigned number: a code point where wchar_t has 32 bits, a UTF-16 unit
// where it has 16.
constexpr unsigned long wideValue(wchar_t w)
{
    return static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(w));
}

// ---- UTF-16 ----------------------------------------------------------------------

// Writes `codePoint` as UTF-16 units at `out` (room for two) and returns how
// many: a pair above U+FFFF, one unit otherwise (a lone surrogate too).
template <class Unit>
constexpr std::size_t putUtf16(char32_t codePoint, Unit* out)
{
    if (codePoint >= 0x10000) {
        out[0] = static_cast<Unit>(highSurrogateOf(codePoint));
        out[1] = static_cast<Unit>(lowSurrogateOf(codePoint));
        return 2;
    }
    out[0] = static_cast<Unit>(codePoint);
    return 1;
}

// The code point that starts at s[i] of `n` units, advancing `i` past it: a
// pair gives the code point it encodes, a lone surrogate is given as it is.
// For a zero-terminated text `n` may be any bound past the terminator,
// which is no low surrogate.
template <class Unit>
constexpr char32_t nextCodePoint(const Unit* s, std::size_t n, std::size_t& i)
{
    const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(s[i++]));
    if (isHighSurrogate(unit) && i < n) {
        const auto low = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(s[i]));
        if (isLowSurrogate(low)) {
            ++i;
            return combineSurrogates(unit, low);
        }
    }
    return unit;
}

// ---- UTF-8 -----------------------------------------------------------------------

// Writes `codePoint`, a Unicode scalar value (no surrogate, not above
// U+10FFFF), as UTF-8 at `out` (room for four bytes) and returns how many.
template <class Byte>
constexpr std::size_t putUtf8(char32_t codePoint, Byte* out)
{
    const char32_t c = codePoint;
    if (c < 0x80) {
        out[0] = static_cast<Byte>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<Byte>(0xC0 | (c >> 6));
        out[1] = static_cast<Byte>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<Byte>(0xE0 | (c >> 12));
        out[1] = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<Byte>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<Byte>(0xF0 | (c >> 18));
    out[1] = static_cast<Byte>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<Byte>(0x80 | (c & 0x3F));
    return 4;
}

// `codePoint` as a scalar value: a surrogate or a value above U+10FFFF,
// which UTF-8 cannot hold, becomes U+FFFD.
constexpr char32_t scalarOr(char32_t codePoint)
{
    return isSurrogate(codePoint) || codePoint > kMaxCodePoint ? kReplacement : codePoint;
}

// Reads one UTF-8 character from `s`, which holds `n` bytes (at least one),
// into `codePoint` and returns its length in bytes; 0 for a malformed or
// overlong sequence, a surrogate or a value above U+10FFFF.
template <class Byte>
constexpr std::size_t readUtf8(const Byte* s, std::size_t n, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    const std::size_t extra = lead < 0x80         ? 0
                              : (lead >> 5) == 6  ? 1
                              : (lead >> 4) == 14 ? 2
                              : (lead >> 3) == 30 ? 3
                                                  : 4;
    if (extra == 4 || n <= extra)
        return 0;
    char32_t c = extra == 0 ? lead : (lead & (0x3Fu >> extra));
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(s[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3Fu);
    }
    constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > kMaxCodePoint || isSurrogate(c))
        return 0;
    codePoint = c;
    return extra + 1;
}

} // namespace utf
} // namespace zorv
