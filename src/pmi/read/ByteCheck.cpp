// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/ByteCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <ZORVXercesUtils/Pmi.h>

namespace zorv {
namespace pmi {
namespace reading {

namespace {

bool startsWith(const unsigned char* b, std::size_t n, const char* prefix, std::size_t length)
{
    return n >= length && std::memcmp(b, prefix, length) == 0;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The encoding the first bytes say, as the parser tells it, when it is not
// UTF-8: a byte order mark of UTF-16 or UTF-32, or the "<?" of an XML
// declaration in either, with the width and byte order of its code units; or
// an XML declaration in the first 256 bytes naming an encoding of one byte
// a character. An empty name for UTF-8, which is what the parser reads when
// the bytes are of 8 bits but the declaration names UTF-16 or UCS-4.
struct Encoding {
    std::string name;
    unsigned width = 1;
    bool bigEndian = false;
};

Encoding otherEncoding(const unsigned char* b, std::size_t n)
{
    if (startsWith(b, n, "\x00\x00\xFE\xFF", 4) || startsWith(b, n, "\x00\x00\x00\x3C\x00\x00\x00\x3F", 8))
        return {"UTF-32", 4, true};
    if (startsWith(b, n, "\xFF\xFE\x00\x00", 4) || startsWith(b, n, "\x3C\x00\x00\x00\x3F\x00\x00\x00", 8))
        return {"UTF-32", 4, false};
    if (startsWith(b, n, "\xFE\xFF", 2) || startsWith(b, n, "\x00\x3C\x00\x3F", 4))
        return {"UTF-16", 2, true};
    if (startsWith(b, n, "\xFF\xFE", 2) || startsWith(b, n, "\x3C\x00\x3F\x00", 4))
        return {"UTF-16", 2, false};
    if (startsWith(b, n, "\xEF\xBB\xBF", 3)) {
        b += 3;
        n -= 3;
    }
    if (!startsWith(b, n, "<?xml", 5))
        return {};
    const std::size_t limit = n < 256 ? n : 256;
    const std::string decl(reinterpret_cast<const char*>(b), limit);
    const std::string head = decl.substr(0, decl.find('>'));
    const std::string::size_type at = head.find("encoding");
    if (at == std::string::npos)
        return {};
    const std::string::size_type quote = head.find_first_of("\"'", at);
    if (quote == std::string::npos)
        return {};
    const std::string::size_type end = head.find(head[quote], quote + 1);
    const std::string name = head.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
    std::string folded;
    for (const char c : name)
        folded += lower(c);
    static const char* const eightBitsRead[] = {"utf-8",    "utf8",     "utf-16",          "utf-16le", "utf-16be",
                                                "utf16",    "ucs-2",    "iso-10646-ucs-2", "ucs-4",    "utf-32",
                                                "utf-32le", "utf-32be", "iso-10646-ucs-4"};
    for (const char* name8 : eightBitsRead)
        if (folded == name8)
            return {};
    return {name.substr(0, 40), 1, false};
}

const unsigned char* findMarkup(const unsigned char* b, std::size_t n)
{
    const auto* open = static_cast<const unsigned char*>(std::memchr(b, '<', n));
    const auto* close = static_cast<const unsigned char*>(std::memchr(b, '>', open != nullptr ? open - b : n));
    return close != nullptr ? close : open;
}

} // namespace

ByteCheck::ByteCheck(const Limits& limits)
    : ByteCheck(6 * static_cast<std::uint64_t>(std::max(limits.maxValueLength, limits.maxNameLength)) + 1024,
                limits.maxAttributes)
{
}

std::string ByteCheck::message(Fault fault, unsigned byte, std::uint64_t maxRun, std::size_t maxAttributes, bool units)
{
    char hex[8];
    switch (fault) {
    case Fault::Nul: return "a NUL character, which XML does not allow: the file is torn or not text";
    case Fault::InvalidUtf8:
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        return std::string("byte ") + hex + " is not UTF-8, the file's encoding";
    case Fault::TooManyAttributes: return "more than " + std::to_string(maxAttributes) + " attributes on one element";
    case Fault::DocumentType: return "a document type declaration: files of this format have none, and it is not read";
    case Fault::Overlong:
        return "more than " + std::to_string(maxRun) + (units ? " code units" : " bytes") +
               " without markup (a name or value beyond the limits)";
    case Fault::None: break;
    }
    return std::string();
}

// The UTF-8 decoder's checks (lead bytes, continuation bytes, overlong forms,
// surrogates, code points above U+10FFFF) over b[0, n): where the first byte
// that is not UTF-8 is, or n.
std::size_t ByteCheck::utf8(const unsigned char* b, std::size_t n)
{
    std::size_t i = 0;
    m_lead = kNoLead;
    while (i < n) {
        if (m_need == 0) {
            // Eight ASCII bytes at a time.
            while (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, b + i, 8);
                if ((word & 0x8080808080808080ULL) != 0)
                    break;
                i += 8;
            }
            while (i < n && b[i] < 0x80)
                ++i;
            if (i == n)
                break;
            const unsigned char c = b[i];
            m_low = 0x80;
            m_high = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                m_need = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                m_need = 2;
                if (c == 0xE0)
                    m_low = 0xA0;
                else if (c == 0xED)
                    m_high = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                m_need = 3;
                if (c == 0xF0)
                    m_low = 0x90;
                else if (c == 0xF4)
                    m_high = 0x8F;
            } else {
                m_byte = c;
                m_lead = i;
                return i;
            }
            m_lead = i;
            ++i;
            continue;
        }
        const unsigned char c = b[i];
        if (c < m_low || c > m_high) {
            m_byte = c;
            return i;
        }
        --m_need;
        m_low = 0x80;
        m_high = 0xBF;
        ++i;
    }
    return n;
}

std::size_t ByteCheck::firstFault(const unsigned char* b, std::size_t n)
{
    std::size_t end = n;
    if (const void* nul = std::memchr(b, 0, n)) {
        end = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - b);
        m_fault = Fault::Nul;
    }
    end = runs(b, end);
    if (m_prolog != Prolog::Done)
        end = prolog(b, end);
    end = tags(b, end);
    const std::size_t bad = utf8(b, end);
    if (bad < end) {
        m_fault = Fault::InvalidUtf8;
        // The parser gets whole characters only.
        end = m_lead != kNoLead ? m_lead : bad;
        m_badAt = bad;
    }
    return end;
}

bool ByteCheck::prologAt(char32_t c)
{
    switch (m_prolog) {
    case Prolog::Text:
        if (c == '<')
            m_prolog = Prolog::Open;
        break;
    case Prolog::Open:
        m_prolog = c == '!' ? Prolog::Bang : c == '?' ? Prolog::Pi : Prolog::Done;
        m_marks = 0;
        break;
    case Prolog::Bang:
        if (c != '-')
            return true;
        m_prolog = Prolog::BangDash;
        break;
    case Prolog::BangDash: m_prolog = Prolog::Comment; break;
    case Prolog::Comment: // ends at "-->"
        if (c == '>' && m_marks >= 2)
            m_prolog = Prolog::Text;
        m_marks = c == '-' ? m_marks + 1 : 0;
        break;
    case Prolog::Pi: // ends at "?>"
        if (c == '>' && m_marks >= 1)
            m_prolog = Prolog::Text;
        m_marks = c == '?' ? 1 : 0;
        break;
    case Prolog::Done: break;
    }
    return false;
}

// Follows the markup before the root element, byte by byte (the prolog is a
// few lines); where a document type declaration's "<!" is, or `end`.
std::size_t ByteCheck::prolog(const unsigned char* b, std::size_t end)
{
    for (std::size_t i = 0; i < end && m_prolog != Prolog::Done; ++i) {
        if (m_prolog == Prolog::Text && b[i] == '<') {
            m_open = i;
            m_openBefore = false;
        }
        if (prologAt(b[i])) {
            m_fault = Fault::DocumentType;
            // The parser gets nothing of it; when its '<' went before,
            // the input ends here.
            return m_openBefore ? i : m_open;
        }
    }
    m_openBefore = true;
    return end;
}

bool ByteCheck::tagAt(char32_t c)
{
    switch (m_tag) {
    case Tag::Outside:
        if (c == '<')
            m_tag = Tag::Open;
        break;
    case Tag::Open:
        m_tag = c == '/' || c == '!' || c == '?' ? Tag::Outside : Tag::In;
        m_attributes = 0;
        break;
    case Tag::In:
        if (c == '"' || c == '\'') {
            m_quote = c;
            m_tag = Tag::Quoted;
        } else if (c == '>') {
            m_tag = Tag::Outside;
        } else if (c == '=' && ++m_attributes > m_maxAttributes) {
            return true;
        }
        break;
    case Tag::Quoted:
        if (c == m_quote)
            m_tag = Tag::In;
        break;
    }
    return false;
}

// Counts the attributes of each start tag as its '=' outside quoted
// values, which are skipped a library scan at a time; where the one past
// the bound is, or `end`. End tags, comments and declarations are skipped
// to their next '<'.
std::size_t ByteCheck::tags(const unsigned char* b, std::size_t end)
{
    std::size_t i = 0;
    while (i < end) {
        switch (m_tag) {
        case Tag::Outside: {
            const void* open = std::memchr(b + i, '<', end - i);
            if (open == nullptr)
                return end;
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(open) - b) + 1;
            m_tag = Tag::Open;
            break;
        }
        case Tag::Open:
        case Tag::In:
            // Byte by byte to the end of the tag's name and attributes;
            // quoted values and what lies between tags are skipped below.
            for (; i < end && (m_tag == Tag::Open || m_tag == Tag::In); ++i)
                if (tagAt(b[i])) {
                    m_fault = Fault::TooManyAttributes;
                    return i;
                }
            break;
        case Tag::Quoted: {
            const void* close = std::memchr(b + i, static_cast<int>(m_quote), end - i);
            if (close == nullptr)
                return end;
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(close) - b) + 1;
            m_tag = Tag::In;
            break;
        }
        }
    }
    return end;
}

// The run without markup: to the first '<' or '>', between them, and after
// the last. Where the run passes the bound, or `end`.
std::size_t ByteCheck::runs(const unsigned char* b, std::size_t end)
{
    std::size_t at = 0;
    while (at < end) {
        const unsigned char* markup = findMarkup(b + at, end - at);
        const std::size_t gap = markup != nullptr ? static_cast<std::size_t>(markup - b) - at : end - at;
        if (m_run + gap > m_maxRun) {
            end = at + static_cast<std::size_t>(m_maxRun - m_run);
            m_fault = Fault::Overlong;
            break;
        }
        if (markup == nullptr) {
            m_run += gap;
            break;
        }
        m_run = 0;
        at += gap + 1;
    }
    return end;
}

// Lines and columns over b[0, n), as the parser counts them. The writer's
// files end their lines with LF alone: a CR is looked for once a block.
void ByteCheck::count(const unsigned char* b, std::size_t n)
{
    if (n == 0)
        return;
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < n; ++i)
        lines += b[i] == '\n' ? 1u : 0u;
    std::size_t lineStart = 0;
    const bool anyCr = std::memchr(b, '\r', n) != nullptr;
    if (anyCr) {
        // CR, LF and CR LF each end one line.
        lines = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = b[i];
            if (c == '\r' || (c == '\n' && !(i > 0 ? b[i - 1] == '\r' : m_cr)))
                ++lines;
        }
    } else if (m_cr && b[0] == '\n') {
        --lines; // the LF of a CR LF split between blocks
    }
    if (lines > 0 || anyCr) {
        std::size_t i = n;
        while (i > 0 && b[i - 1] != '\n' && b[i - 1] != '\r')
            --i;
        if (i > 0) {
            lineStart = i;
            m_column = 0;
        }
    }
    m_line += lines;
    // Continuation bytes add no unit; a four-byte form is two.
    std::uint64_t units = 0;
    for (std::size_t i = lineStart; i < n; ++i)
        units += static_cast<unsigned>((b[i] & 0xC0) != 0x80) + static_cast<unsigned>(b[i] >= 0xF0);
    m_column += units;
    m_cr = b[n - 1] == '\r';
}

// Lines as the parser counts them (CR, LF and CR LF each end one), columns
// in UTF-16 units.
void ByteCheck::advance(char32_t u)
{
    if (u == '\r' || (u == '\n' && !m_cr)) {
        ++m_line;
        m_column = 0;
    } else if (u != '\n') {
        m_column += u > 0xFFFF ? 2 : 1;
    }
    m_cr = u == '\r';
}

// Another encoding's code units, one at a time: the same checks as in UTF-8
// but of the encoding itself, which the parser decodes. Returns how many of
// the `n` bytes may pass, and places the fault when not all.
std::size_t ByteCheck::units(const unsigned char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        m_unit = m_bigEndian ? (m_unit << 8) | b[i] : m_unit | static_cast<char32_t>(b[i]) << (8 * m_unitBytes);
        if (++m_unitBytes < m_width)
            continue;
        const char32_t u = m_unit;
        m_unit = 0;
        m_unitBytes = 0;
        // The first byte of this unit, which may have come in a block before.
        const std::size_t at = i + 1 >= m_width ? i + 1 - m_width : 0;
        const bool open = u == '<' && m_prolog == Prolog::Text;
        if (u == 0) {
            m_fault = Fault::Nul;
        } else if (u == '<' || u == '>') {
            m_run = 0;
        } else if (++m_run > m_maxRun) {
            m_fault = Fault::Overlong;
        }
        if (m_fault == Fault::None && m_prolog != Prolog::Done && prologAt(u)) {
            // Placed at its "<!", of which the parser gets nothing that has
            // not already passed.
            m_fault = Fault::DocumentType;
            m_faultLine = m_cutLine = m_openLine;
            m_faultColumn = m_cutColumn = m_openColumn;
            return m_openBefore ? at : m_open;
        }
        if (m_fault == Fault::None && tagAt(u))
            m_fault = Fault::TooManyAttributes;
        if (m_fault != Fault::None) {
            m_faultLine = m_cutLine = m_line;
            m_faultColumn = m_cutColumn = m_column + 1;
            return at;
        }
        if (u == 0xFEFF && m_atStart) {
            m_atStart = false; // a byte order mark is no column of the parser's
            continue;
        }
        m_atStart = false;
        if (open) {
            m_open = at;
            m_openBefore = false;
            m_openLine = m_line;
            m_openColumn = m_column + 1;
        }
        advance(u);
    }
    m_openBefore = true;
    m_cutLine = m_line;
    m_cutColumn = m_column + 1;
    return n;
}

std::size_t ByteCheck::scan(const unsigned char* bytes, std::size_t n)
{
    if (m_fault != Fault::None)
        return 0;
    if (m_first && n > 0) {
        m_first = false;
        Encoding e = otherEncoding(bytes, n);
        m_encoding = std::move(e.name);
        m_width = e.width;
        m_bigEndian = e.bigEndian;
    }
    if (!m_encoding.empty())
        return units(bytes, n);
    const std::size_t pass = firstFault(bytes, n);
    // A byte order mark is no column of the parser's.
    const std::size_t bom = m_atStart && startsWith(bytes, pass, "\xEF\xBB\xBF", 3) ? 3 : 0;
    m_atStart = false;
    count(bytes + bom, pass - bom);
    m_cutLine = m_line;
    m_cutColumn = m_column + 1;
    if (m_fault == Fault::InvalidUtf8)
        count(bytes + pass, m_badAt - pass); // the bytes of the character cut
    if (m_fault != Fault::None) {
        m_faultLine = m_line;
        m_faultColumn = m_column + 1;
    }
    return pass;
}

} // namespace reading
} // namespace pmi
} // namespace zorv
