// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Values.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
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

// The writer's own form (as writersForm() has it) read in one pass, without
// a copy or a second look: its at most 15 digits are an integer below 2^53,
// exact in a double, and `precision` (at most 22) gives an exact power of
// ten, so their one correctly rounded division is the double nearest the
// text, which is what strtod gives. False, with `value` untouched, for any
// other text.
bool readWritersForm(u16string_view text, int precision, int width, double& value)
{
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (precision < 1 || precision > 15)
        return false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    const std::size_t spaces = i;
    const bool negative = i < n && text[i] == u'-';
    if (negative)
        ++i;
    const std::size_t first = i;
    std::uint64_t digits = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9')
        digits = digits * 10 + static_cast<std::uint64_t>(text[i++] - u'0');
    const std::size_t whole = i - first;
    if (whole == 0 || (whole > 1 && text[first] == u'0') || i >= n || text[i] != u'.' ||
        n - i - 1 != static_cast<std::size_t>(precision) || whole + static_cast<std::size_t>(precision) > 15)
        return false;
    for (++i; i < n; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - u'0');
    }
    const std::size_t w = static_cast<std::size_t>(width);
    if (spaces == 0 ? n < w : n != w) // padded to the width exactly
        return false;
    const double magnitude = static_cast<double>(digits) / kPow10[precision];
    value = negative ? -magnitude : magnitude;
    return true;
#else
    (void)text;
    (void)precision;
    (void)width;
    (void)value;
    return false;
#endif
}

} // namespace

NumberFault readReal(u16string_view text, int precision, int width, Real& out)
{
    double fast = 0;
    if (readWritersForm(text, precision, width, fast)) {
        out = Real(fast);
        return NumberFault::None;
    }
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
