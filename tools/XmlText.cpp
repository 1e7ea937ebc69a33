// SPDX-License-Identifier: Apache-2.0
#include "XmlText.h"

#include <cstdio>

namespace zorv {
namespace check {

// Makes strings and numbers fit for markup, byte by byte, leaving apostrophes alone, so attribute
// values need double quotes.
std::string escaped(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be replaced as control characters.
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

std::string fixed(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

} // namespace check
} // namespace zorv
