// SPDX-License-Identifier: Apache-2.0
// The own serializer's text (PrettyXml.cpp): names and attribute values in
// UTF-8, a value escaped as Xerces' pretty printer escapes it. &, < and " are
// written as &amp;, &lt; and &quot;, tab, line feed and carriage return as
// &#x9;, &#xA; and &#xD;; everything else, > and ' included, is written as
// it is. A character that XML 1.0 cannot carry (a control character, an
// unpaired surrogate, U+FFFE, U+FFFF) ends the value, for the caller to
// raise as Xerces does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xercesc/util/XercesDefs.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "prettyxml/OutputBuffer.h"
#include "unicode/Utf.h"

namespace zorv::detail {

// What an ASCII unit of an attribute value becomes.
enum class ValueAscii : std::uint8_t { End, Plain, Escaped, NotXml };

struct ValueAsciiTable {
    ValueAscii kind[128];
    constexpr ValueAsciiTable() : kind()
    {
        for (int c = 0; c < 128; ++c)
            kind[c] = c < 0x20 ? ValueAscii::NotXml : ValueAscii::Plain;
        kind[0] = ValueAscii::End;
        constexpr char escaped[] = "\t\n\r&<\"";
        for (const char c : escaped)
            if (c != 0)
                kind[static_cast<unsigned char>(c)] = ValueAscii::Escaped;
    }
};
inline constexpr ValueAsciiTable kValueAscii;

class Escaping {
public:
    // The UTF-8 of `s`, a valid XML 1.0 Name (which needs no escape and holds
    // no unpaired surrogate), into `out`.
    static void writeName(OutputBuffer& out, const XMLCh* s);

    // An attribute value of `length` units into `out`, escaped (a zero unit
    // ends it too). False at a character XML 1.0 cannot carry, having written
    // part of the value: the caller decides whether that raises.
    static bool writeValue(OutputBuffer& out, const XMLCh* s, std::size_t length);

private:
    static bool isPlain(XMLCh c) { return c < 0x80 && kValueAscii.kind[c] == ValueAscii::Plain; }

#if defined(__SSE2__)
    // Writes the eight units at `s` narrowed to bytes at `p` and returns how
    // many of them, from the first, are plain (0x20 to 0x7F but &, < and ");
    // only those bytes count.
    static unsigned copyPlainAscii8(const XMLCh* s, XMLByte* p)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // 0x20..0x7F moved to the bottom of the signed range, where one
        // comparison finds them.
        const __m128i moved = _mm_add_epi16(v, _mm_set1_epi16(static_cast<short>(0x8000 - 0x20)));
        const __m128i printable = _mm_cmplt_epi16(moved, _mm_set1_epi16(static_cast<short>(0x8000 - 0x20 + 0x80)));
        const __m128i escaped = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('&')),
                                                          _mm_cmpeq_epi16(v, _mm_set1_epi16('<'))),
                                             _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
        const __m128i plain = _mm_andnot_si128(escaped, printable);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(plain)); // two bits a unit
        return mask == 0xFFFF ? 8 : static_cast<unsigned>(__builtin_ctz(~mask)) / 2;
    }
#endif

    static XMLByte* copy(XMLByte* p, const char* text, std::size_t n)
    {
        std::memcpy(p, text, n);
        return p + n;
    }

    // The reference of one of the six escaped ASCII units; at most 6 bytes.
    static XMLByte* escape(XMLCh c, XMLByte* p)
    {
        switch (c) {
        case '&': return copy(p, "&amp;", 5);
        case '<': return copy(p, "&lt;", 4);
        case '"': return copy(p, "&quot;", 6);
        case '\t': return copy(p, "&#x9;", 5);
        case '\n': return copy(p, "&#xA;", 5);
        default: return copy(p, "&#xD;", 5);
        }
    }

    // One character from U+0080 up, at most 4 bytes; advances `s` past it.
    // Null, with `s` where it was, for a character XML 1.0 cannot carry (an
    // unpaired surrogate, U+FFFE, U+FFFF).
    static XMLByte* encodeNonAscii(const XMLCh*& s, XMLByte* p)
    {
        const char32_t c = *s;
        if (!utf::isSurrogate(c) && c < 0xFFFE) {
            ++s;
            return p + utf::putUtf8(c, p);
        }
        const char32_t low = s[1];
        if (!utf::isHighSurrogate(c) || !utf::isLowSurrogate(low))
            return nullptr;
        s += 2;
        return p + utf::putUtf8(utf::combineSurrogates(c, low), p);
    }
};

inline void Escaping::writeName(OutputBuffer& out, const XMLCh* s)
{
    for (;;) {
        XMLByte* p = out.pos();
        XMLByte* const stop = out.end() - 4;
        while (p < stop) {
            const XMLCh c = *s;
            if (c >= 0x80) {
                p = encodeNonAscii(s, p);
            } else if (c != 0) {
                *p++ = static_cast<XMLByte>(c);
                ++s;
            } else {
                out.advanceTo(p);
                return;
            }
        }
        out.advanceTo(p);
        out.drain();
    }
}

inline bool Escaping::writeValue(OutputBuffer& out, const XMLCh* s, std::size_t length)
{
    const XMLCh* const last = s + length;
    for (;;) {
        XMLByte* p = out.pos();
        XMLByte* const stop = out.end() - 8; // room for eight bytes at once, and for &quot;
        while (p < stop) {
#if defined(__SSE2__)
            // Eight units a turn while eight are left; at the first unit
            // that is not plain ASCII the units below take over.
            // Measured on the benchmark's workload, whose values are
            // mostly numbers of 8 to 20 characters: at 1,000 annotations
            // Save's instructions 11.1 M -> 10.4 M (-6%), the walk's own
            // 9.3 M -> 8.4 M; in time (five processes of each build,
            // taking turns on a shared machine), Save / floor + fsync
            // x0.92 at 10,000 and x0.88 at 100,000 annotations, Save /
            // pugixml + fsync x1.00 and x0.97, each process 0.80-1.10.
            // Reading the last few units as an overlapping block of
            // eight gained nothing (10.41 M -> 10.43 M).
            if (last - s >= 8) {
                const unsigned plain = copyPlainAscii8(s, p);
                p += plain;
                s += plain;
                if (plain == 8)
                    continue;
            }
#else
            (void)last;
#endif
            // Runs of plain ASCII, up to four characters a turn; a
            // character is read only once the one before it was not the
            // end.
            if (isPlain(s[0])) {
                p[0] = static_cast<XMLByte>(s[0]);
                if (isPlain(s[1])) {
                    p[1] = static_cast<XMLByte>(s[1]);
                    if (isPlain(s[2])) {
                        p[2] = static_cast<XMLByte>(s[2]);
                        if (isPlain(s[3])) {
                            p[3] = static_cast<XMLByte>(s[3]);
                            p += 4;
                            s += 4;
                            continue;
                        }
                        p += 3;
                        s += 3;
                        continue;
                    }
                    p += 2;
                    s += 2;
                    continue;
                }
                ++p;
                ++s;
                continue;
            }
            const XMLCh c = *s;
            if (c >= 0x80) {
                XMLByte* const next = encodeNonAscii(s, p);
                if (next == nullptr) {
                    out.advanceTo(p);
                    return false;
                }
                p = next;
                continue;
            }
            switch (kValueAscii.kind[c]) {
            case ValueAscii::Escaped:
                p = escape(c, p);
                ++s;
                continue;
            case ValueAscii::End: out.advanceTo(p); return true;
            case ValueAscii::Plain: // taken above
            case ValueAscii::NotXml: out.advanceTo(p); return false;
            }
        }
        out.advanceTo(p);
        out.drain();
    }
}

} // namespace zorv::detail
