// UTF-16 text from Xerces as UTF-8, for reports and pictures.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include <xercesc/util/XercesDefs.hpp>

namespace zorv {
namespace check {

static_assert(std::is_same<XMLCh, char16_t>::value, "this build needs Xerces with XMLCh = char16_t");

inline std::u16string_view view(const XMLCh* s) { return s == nullptr ? std::u16string_view() : std::u16string_view(s); }

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
inline void appendUtf8(std::string& out, std::u16string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

inline std::string utf8(const XMLCh* s)
{
    std::string out;
    appendUtf8(out, view(s));
    return out;
}

} // namespace check
} // namespace zorv
