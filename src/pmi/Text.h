// SPDX-License-Identifier: Apache-2.0
// UTF-8 texts of the typed API to and from the UTF-16 of the XML library.
// Private to the library.
#pragma once

#include <climits>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "unicode/Utf.h"

namespace zorv {
namespace pmi {

// Decodes one code point of `s` at `i`; returns false for a malformed or
// overlong sequence, a surrogate or a value above U+10FFFF.
inline bool nextCodePoint(std::string_view s, std::size_t& i, char32_t& cp)
{
    const std::size_t length = utf::readUtf8(s.data() + i, s.size() - i, cp);
    i += length;
    return length != 0;
}

// Throws std::invalid_argument naming `what` unless `s` is UTF-8 without
// U+0000 (which no C string and no XML text can carry).
inline void requireUtf8(std::string_view s, const char* what)
{
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t at = i;
        if (!nextCodePoint(s, i, cp) || cp == 0)
            throw std::invalid_argument(std::string("zorv::pmi::save: ") + what +
                                        " is not UTF-8 without U+0000 (byte " + std::to_string(at) + ")");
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
        char16_t units[2] = {};
        out.append(units, utf::putUtf16(cp, units));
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
        wchar_t units[2] = {};
        out.append(units, utf::putUtf16(cp, units));
#endif
    }
    return out;
}

// Appends UTF-16 `s` to `out` as UTF-8. A lone surrogate (which no file
// holds: the serializer refuses it) becomes U+FFFD.
inline void appendUtf8(std::string& out, std::u16string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] < 0x80) {
            out += static_cast<char>(s[i++]);
            continue;
        }
        char bytes[4] = {};
        out.append(bytes, utf::putUtf8(utf::scalarOr(utf::nextCodePoint(s.data(), s.size(), i)), bytes));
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
