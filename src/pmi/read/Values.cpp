// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Values.h"

#include <charconv>
#include <limits>

#include "NumberText.h"
#include "pmi/Text.h"

namespace zorv {
namespace pmi {
namespace reading {

namespace {

// Whether `t` (the text without its leading spaces, `length` units with
// them) is in the writer's own form, which formatting its value gives back
// without a second pass: "-?(0|[1-9][0-9]*)" and exactly `precision`
// decimals, right-aligned in `width`, with at most 15 significant digits
// (so that the nearest double prints as the text again).
bool writersForm(u16string_view t, std::size_t length, int precision, int width)
{
    std::size_t i = 0;
    if (i < t.size() && t[i] == u'-')
        ++i;
    const std::size_t first = i;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
        ++i;
    const std::size_t digits = i - first;
    if (digits == 0 || (digits > 1 && t[first] == u'0') || i >= t.size() || t[i] != u'.')
        return false;
    ++i;
    const std::size_t decimals = t.size() - i;
    if (decimals != static_cast<std::size_t>(precision) || digits + decimals > 15)
        return false;
    for (; i < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9')
            return false;
    const std::size_t w = static_cast<std::size_t>(width);
    return t.size() == length ? t.size() >= w : length == w; // padded to the width exactly
}

} // namespace

NumberFault readReal(u16string_view text, int precision, int width, Real& out)
{
    char ascii[detail::kNumberRoom];
    u16string_view t = text;
    while (!t.empty() && t.front() == u' ')
        t.remove_prefix(1);
    bool ok = !t.empty() && t.size() < sizeof ascii;
    for (std::size_t i = 0; ok && i < t.size(); ++i) {
        ok = t[i] < 0x80;
        ascii[i] = static_cast<char>(t[i]);
    }
    const char* begin = ascii;
    const char* const end = ascii + (ok ? t.size() : 0);
    // from_chars takes no '+'; strtod does.
    if (ok && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    // Of the words, only the writer's own: from_chars would take "INFINITY"
    // and "nan(1)" too.
    const char* word = begin + (ok && *begin == '-' ? 1 : 0);
    if (ok && word < end && ((*word >= 'a' && *word <= 'z') || (*word >= 'A' && *word <= 'Z'))) {
        const std::string_view w(begin, static_cast<std::size_t>(end - begin));
        ok = begin == ascii && (w == "inf" || w == "-inf" || w == "nan" || w == "-nan");
    }
    double value = 0;
    NumberFault fault = NumberFault::None;
    if (!ok) {
        fault = NumberFault::NotANumber;
    } else {
        const auto r = std::from_chars(begin, end, value);
        if (r.ptr != end || r.ec == std::errc::invalid_argument)
            fault = NumberFault::NotANumber;
        else if (r.ec == std::errc::result_out_of_range)
            fault = NumberFault::OutOfRange;
    }
    if (fault != NumberFault::None) {
        std::string kept;
        appendUtf8(kept, text);
        out = Real::noNumber(std::move(kept));
        return fault;
    }
    if (writersForm(t, text.size(), precision, width) ||
        sameText(detail::Number(value, precision, width).c_str(), text)) {
        out = Real(value);
    } else {
        std::string kept;
        appendUtf8(kept, text);
        out = Real::withText(value, std::move(kept));
    }
    return NumberFault::None;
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
