// SPDX-License-Identifier: Apache-2.0
// The texts of the file behind the reader's values: a number as the file
// holds it and read back, an enumeration value's name, a text cut as the
// checker cuts what it quotes.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include <ZORVXercesUtils/Pmi.h>

#include "ZorvSupport.h"

namespace zorv {
namespace check {

// The text the file holds for `r`: the reader keeps it where formatting the
// value ("%f", or "%15.8f" for coordinates) would not give it back.
inline std::string realText(const pmi::Real& r, int precision, int width)
{
    if (!r.text().empty())
        return r.text();
    char text[400];
    const double v = r.value();
    // Not a number is spelt as the writer spells it on every platform
    // ("-nan" with its sign bit, as glibc's printf), which MinGW's printf
    // does not ("nan" whatever the sign).
    const int n = std::isnan(v) ? std::snprintf(text, sizeof text, "%*s", width, std::signbit(v) ? "-nan" : "nan")
                                : std::snprintf(text, sizeof text, "%*.*f", width, precision, v);
    return n > 0 && static_cast<std::size_t>(n) < sizeof text ? std::string(text, static_cast<std::size_t>(n))
                                                              : std::string();
}
inline std::string valueText(const pmi::Real& r) { return realText(r, 6, 0); }
inline std::string coordinateText(const pmi::Real& r) { return realText(r, 8, 15); }

// The name the file holds for an enumeration value the reader has read.
template <class Enum>
std::string_view enumText(Enum value)
{
    const char* name = ZORVPMIEnumUtils::ToString(value);
    return name != nullptr ? std::string_view(name) : std::string_view();
}

// At most `units` UTF-16 units of a UTF-8 text, as UTF-8.
inline std::string cutUnits(std::string_view text, std::size_t units)
{
    std::size_t n = 0, i = 0;
    while (i < text.size() && n < units) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (length == 4 && n + 1 == units) {
            // Half of a surrogate pair, as the UTF-16 text cut there gives it.
            const char32_t cp = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                                ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            std::string out(text.substr(0, i));
            support::appendUtf8(out, 0xD800 + ((cp - 0x10000) >> 10));
            return out;
        }
        n += length == 4 ? 2 : 1;
        i += length;
    }
    return std::string(text.substr(0, std::min(i, text.size())));
}

// Cuts a UTF-8 `text` longer than `limit` bytes to at most `limit`, at the
// start of a character, so that no character is split. Returns whether it
// cut, for the caller to mark the cut.
inline bool cutAtCharacter(std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return false;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) // a continuation byte
        --end;
    text.resize(end);
    return true;
}

// A text cut to about `limit` bytes, at a character boundary, marked "...".
inline std::string cut(std::string text, std::size_t limit)
{
    if (cutAtCharacter(text, limit))
        text += "...";
    return text;
}

// A number as the writer formats it: "%f", or "%15.8f" without its leading
// blanks. Returns false for a text that is not a number as a whole (the
// schema reports those); `outOfRange` says that it is one beyond a double's
// range, and `value` is then left as it was.
inline bool parseNumber(std::string_view text, double& value, bool& outOfRange)
{
    // The longest text of a finite double in fixed notation has 309 integer
    // digits, a sign, a point and 8 decimals; a longer text is no number
    // that the writer wrote, and is not read through.
    if (text.empty() || text.size() > 400)
        return false;
    // std::from_chars reads only ASCII; the check spares it a text that
    // cannot be a number.
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ptr != text.data() + text.size())
        return false;
    outOfRange = r.ec == std::errc::result_out_of_range;
    return r.ec == std::errc() || outOfRange;
}

} // namespace check
} // namespace zorv
