// SPDX-License-Identifier: Apache-2.0
#include "XmlText.h"

#include <charconv>
#include <cmath>

#include "NumberText.h"

namespace zorv {
namespace check {

void appendEscaped(std::string& out, std::string_view s)
{
    // Runs that need nothing are copied whole: most texts are such a run.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const char* with = nullptr;
        switch (c) {
        case '&': with = "&amp;"; break;
        case '<': with = "&lt;"; break;
        case '>': with = "&gt;"; break;
        case '"': with = "&quot;"; break;
        default:
            if (c < 0x20 && c != '\n' && c != '\t')
                with = "\xEF\xBF\xBD";
        }
        if (with == nullptr)
            continue;
        out.append(s.data() + run, i - run);
        out += with;
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
}

std::string escaped(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    appendEscaped(out, s);
    return out;
}

void appendFixed(std::string& out, double v)
{
    // The library's own fixed-point digits where they apply (every
    // coordinate of a picture, which lies inside it), else std::to_chars;
    // both give printf's digits, and neither reads the locale.
    char text[detail::kNumberRoom];
    char* const end = text + sizeof text;
    const char* start = detail::fixedFast(v, 2, end);
    if (start != nullptr) {
        out.append(start, static_cast<std::size_t>(end - start));
    } else if (std::isfinite(v)) {
        const auto r = std::to_chars(text, end, v, std::chars_format::fixed, 2);
        out.append(text, static_cast<std::size_t>(r.ptr - text));
    } else {
        out += std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : (v < 0 ? "-inf" : "inf");
    }
}

std::string fixed(double v)
{
    std::string out;
    appendFixed(out, v);
    return out;
}

TextWriter& TextWriter::count(std::uint64_t n)
{
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, n);
    m_text.append(text, static_cast<std::size_t>(r.ptr - text));
    return spill();
}

void TextWriter::flushNow()
{
    if (!m_failed && !m_flush(m_text))
        m_failed = true;
    m_text.clear();
}

bool TextWriter::finish()
{
    if (m_flush)
        flushNow();
    return !m_failed;
}

} // namespace check
} // namespace zorv
