// SPDX-License-Identifier: Apache-2.0
// The texts, expected values and the violation report of the fuzz model.

#include "Model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <xercesc/util/XMLChar.hpp>

#include "SaveChecks.h"
#include "ZorvSupport.h"

// Supplies the harness's side of the comparisons: input texts converted to UTF-16, the rules for
// names and characters, and attribute values printed from numbers. The operations compare the
// writer's behaviour with these predictions and call violated() at a difference. That function and
// trace() read g_run, so the operation number, name and model in it must be current before an
// operation runs, or the report describes another one.
XERCES_CPP_NAMESPACE_USE

namespace zorv::fuzz {

Options g_options;
Run g_run;

std::u16string utf16(const std::u32string& s) { return zorv::support::utf16FromUtf32(s); }

std::u16string u16(const char* ascii) { return zorv::support::utf16FromUtf8(ascii); }

// One wchar_t for each value, without surrogate pairs, so characters above U+FFFF need a 32-bit
// wchar_t to arrive whole.
std::wstring wide(const std::u32string& s) { return std::wstring(s.begin(), s.end()); }

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool carriable(const std::u16string& s)
{
    bool ok = true;
    // An unpaired surrogate reaches isXmlChar() as itself and fails there, so a text with one is
    // not carriable.
    forEachCodePoint(s, [&](char32_t c) { ok = ok && isXmlChar(c); });
    return ok;
}

std::u16string throughCodePage(const std::u16string& s)
{
    std::u16string out;
    // Works by code point, so U+1F600 becomes one "?" and not one for each of its two units.
    forEachCodePoint(s, [&](char32_t c) { out.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'?'); });
    return out;
}

bool isAsciiNameStart(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':';
}
bool isAsciiNameChar(char16_t c) { return isAsciiNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

// Whether the DOM should take `name` as an element or attribute name. ASCII
// names follow XML 1.0's Name production, decided here; for names with other
// characters the XML library's own check is the reference (the file checks
// below still make sure that what it accepts reads back).
bool validName(const std::u16string& name)
{
    if (name.empty())
        return false;
    bool ascii = true;
    for (char16_t c : name)
        ascii = ascii && c < 0x80;
    if (!ascii)
        return XMLChar1_0::isValidName(name.c_str());
    if (!isAsciiNameStart(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(), [](char16_t c) { return isAsciiNameChar(c); });
}

std::string show(const std::u16string& s, std::size_t max)
{
    std::string out = "\"";
    std::size_t n = 0;
    for (char16_t c : s) {
        // The limit counts UTF-16 units: "abcd" with a limit of 3 gives abc...(4 units).
        if (++n > max) {
            out += "...(" + std::to_string(s.size()) + " units)";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

Expected word(const char* ascii) { return Expected{u16(ascii), {}}; }
Expected textValue(const std::u16string& s) { return Expected{s, {}}; }

std::u16string printed(const char* format, double v)
{
    // Room for the longest "%f" text: DBL_MAX has 309 digits before the point, and a sign, the
    // point and six decimals follow.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return u16(buf);
}

// The text of a * b in `format`.
Expected product(const char* format, double a, double b)
{
    Expected e{printed(format, a * b), {}};
    // Only two NaNs of opposite sign get a second spelling, the same NaN with its sign flipped, so
    // "nan" and "-nan" both match. Otherwise `alt` stays empty and one text counts.
    if (std::isnan(a) && std::isnan(b) && std::signbit(a) != std::signbit(b))
        e.alt = printed(format, std::signbit(a * b) ? std::fabs(a * b) : -std::fabs(a * b));
    return e;
}

Expected fixed6(double v) { return Expected{printed("%f", v), {}}; }
Expected integer(std::int32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    return Expected{u16(buf), {}};
}

[[noreturn]] void violated(const std::string& what)
{
    std::fprintf(stderr, "\n==== zorv-fuzz: property violated at operation %d (%s)\n%s\n", g_run.opNumber, g_run.opName,
                 what.c_str());
    if (g_run.model != nullptr) {
        std::string tree;
        int budget = 200;
        g_run.model->print(0, 0, tree, budget);
        std::fprintf(stderr, "---- the model's document (first 200 elements):\n%s", tree.c_str());
    }
    std::fflush(stderr);
    // Must come before abort(), which runs no destructors or atexit handlers that could clean up
    // later.
    removeScratch();
    std::abort();
}

void trace(const std::string& line)
{
    if (g_options.verbose)
        std::fprintf(stderr, "[op %d] %s: %s\n", g_run.opNumber, g_run.opName, line.c_str());
}

} // namespace zorv::fuzz
