// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Values.h"

#include <charconv>
#include <limits>

#include "NumberText.h"
#include "pmi/Text.h"

namespace zorv {
namespace pmi {
namespace reading {

Real readReal(u16string_view text, int precision, int width)
{
    char ascii[detail::kNumberRoom];
    u16string_view t = text;
    while (!t.empty() && t.front() == u' ')
        t.remove_prefix(1);
    double value = std::numeric_limits<double>::quiet_NaN();
    bool parsed = !t.empty() && t.size() < sizeof ascii;
    for (std::size_t i = 0; parsed && i < t.size(); ++i) {
        if (t[i] > 0x7F)
            parsed = false;
        else
            ascii[i] = static_cast<char>(t[i]);
    }
    if (parsed) {
        const auto r = std::from_chars(ascii, ascii + t.size(), value);
        parsed = r.ptr == ascii + t.size() && r.ec == std::errc();
    }
    if (parsed && sameText(detail::Number(value, precision, width).c_str(), text))
        return Real(value);
    if (!parsed)
        value = std::numeric_limits<double>::quiet_NaN();
    std::string kept;
    appendUtf8(kept, text);
    return Real::withText(value, std::move(kept));
}

// A "%d" text exactly as the writer writes it.
bool readInt(u16string_view text, int& value)
{
    char ascii[16];
    if (text.empty() || text.size() >= sizeof ascii)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0x7F)
            return false;
        ascii[i] = static_cast<char>(text[i]);
    }
    const auto r = std::from_chars(ascii, ascii + text.size(), value);
    return r.ptr == ascii + text.size() && r.ec == std::errc() && sameText(detail::Number(value).c_str(), text);
}

} // namespace reading
} // namespace pmi
} // namespace zorv
