// SPDX-License-Identifier: Apache-2.0
// UTF-8 texts of the typed API to and from the UTF-16 of the XML library.
// Private to the library.
#pragma once

#include <climits>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorv {
namespace pmi {

// Decodes one code point of `s` at `i`; returns false for a malformed or
// overlong sequence, a surrogate or a value above U+10FFFF.
inline bool nextCodePoint(std::string_view s, std::size_t& i, char32_t& cp)
{
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra))
        return false;
    cp = extra == 0 ? b : (b & (0x3Fu >> extra));
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

// Throws std::invalid_argument naming `what` unless `s` is UTF-8 without
// U+0000 (which no C string and no XML text can carry).
inline void requireUtf8(std::string_view s, const char* what)
{
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t at = i;
        if (!nextCodePoint(s, i, cp) || cp == 0)
            throw std::invalid_argument(std::string("zorv::pmi::save: ") + what + " is not UTF-8 without U+0000 (byte " +
                                        std::to_string(at) + ")");
    }
}

// `s`, valid UTF-8, as UTF-16.
inline std::u16string utf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0xFFFD;
        if (!nextCodePoint(s, i, cp)) {
            cp = 0xFFFD;
            ++i;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// `s` as a wide text: code points where wchar_t is 32 bits, UTF-16 units
// where it is 16. Checked as requireUtf8 checks.
inline std::wstring wide(std::string_view s, const char* what)
{
    requireUtf8(s, what);
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        nextCodePoint(s, i, cp);
#if WCHAR_MAX > 0xFFFF
        out += static_cast<wchar_t>(cp);
#else
        if (cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
#endif
    }
    return out;
}

// Appends UTF-16 `s` to `out` as UTF-8. A lone surrogate (which no file
// holds: the serializer refuses it) becomes U+FFFD.
inline void appendUtf8(std::string& out, std::u16string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

inline std::string utf8(const char16_t* s)
{
    std::string out;
    if (s != nullptr)
        appendUtf8(out, std::u16string_view(s));
    return out;
}

} // namespace pmi
} // namespace zorv
