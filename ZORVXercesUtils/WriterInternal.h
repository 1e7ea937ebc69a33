// Private helpers shared by the writer's sources. Not installed.
//
// Everything here exists to keep the writers on the same DOM calls that a
// hand-written Xerces program would make: fixed names are XMLCh constants,
// numbers are formatted into stack buffers, caller texts are converted into a
// stack buffer unless they are long.
#pragma once

#include <charconv>
#include <climits>
#include <cwchar>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include "ZORVMiXMLWriter.h"

static_assert(std::is_same<XMLCh, char16_t>::value,
              "ZORVString converts to char16_t; this build needs Xerces with XMLCh = char16_t");

namespace zorv {
namespace detail {

using XERCES_CPP_NAMESPACE::DOMDocument;
using XERCES_CPP_NAMESPACE::DOMElement;

// ---- Numbers --------------------------------------------------------------

// Room for any finite double in fixed notation: at most 309 integer digits,
// a sign, a point and 8 decimals. No input can overflow it.
constexpr std::size_t kNumberRoom = 352;

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Uint128;
#endif

// The common case of "%.*f", quicker than the general algorithm: |v| < 1e10
// and at most 9 decimals. The double's exact binary value, mantissa / 2^shift,
// is multiplied by 10^precision in 128-bit integers and rounded half to even
// as printf rounds, so the digits are exactly printf's. Writes the text
// backwards so that it ends just before `end` and returns its first
// character; returns nullptr, having written nothing, outside that range.
inline char* fixedFast(double v, int precision, char* end)
{
#if defined(__SIZEOF_INT128__)
    if (!(std::fabs(v) < 1e10) || precision < 0 || precision > 9)
        return nullptr;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int shift;  // v = mantissa / 2^shift; below 2^34, shift is at least 19
    if (biased == 0) {
        shift = 1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
        shift = 1075 - biased;
    }
    static constexpr std::uint32_t kPow10[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    // Below 1e10 * 1e9 < 2^64. From shift 128 on, the product (below 2^83)
    // is under half a unit and rounds to 0.
    std::uint64_t q = 0;
    if (mantissa != 0 && shift < 128) {
        const Uint128 x = static_cast<Uint128>(mantissa) * kPow10[precision];
        q = static_cast<std::uint64_t>(x >> shift);
        const Uint128 rest = x - (static_cast<Uint128>(q) << shift);
        const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0))
            ++q;
    }
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    int decimals = precision;
    for (; decimals >= 2; decimals -= 2, q /= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (q % 100), 2);
    }
    if (decimals == 1) {
        *--p = static_cast<char>('0' + q % 10);
        q /= 10;
    }
    if (precision > 0)
        *--p = '.';
    for (; q >= 100; q /= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (q % 100), 2);
    }
    if (q >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * q, 2);
    } else {
        *--p = static_cast<char>('0' + q);
    }
    if ((bits >> 63) != 0)  // printf keeps the sign of a negative value that rounds to 0
        *--p = '-';
    return p;
#else
    (void)v;
    (void)precision;
    (void)end;
    return nullptr;
#endif
}

// A number formatted exactly as printf's "%*.*f" formats it in the C locale,
// whatever locale the process has set: fixedFast and std::to_chars are exact
// and never read the locale. Infinities and NaN are spelled as glibc's printf
// spells them.
class Number {
public:
    // "%f": precision 6, no width. "%15.8f": precision 8, width 15.
    Number(double value, int precision, int width = 0)
    {
        char text[kNumberRoom];
        const char* start = fixedFast(value, precision, text + sizeof text);
        std::size_t n = 0;
        if (start != nullptr) {
            n = static_cast<std::size_t>(text + sizeof text - start);
        } else if (std::isfinite(value)) {
            const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
            n = static_cast<std::size_t>(r.ptr - text);
            start = text;
        } else {
            const char* spelled = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                                    : (value < 0 ? "-inf" : "inf");
            for (; spelled[n] != '\0'; ++n)
                text[n] = spelled[n];
            start = text;
        }
        std::size_t pad = width > 0 && n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - n : 0;
        for (std::size_t i = 0; i < pad; ++i)
            m_text[i] = u' ';
        for (std::size_t i = 0; i < n; ++i)
            m_text[pad + i] = static_cast<XMLCh>(start[i]);
        m_text[pad + n] = 0;
    }

    explicit Number(int value)
    {
        char text[16];
        const auto r = std::to_chars(text, text + sizeof text, value);
        const std::size_t n = static_cast<std::size_t>(r.ptr - text);
        for (std::size_t i = 0; i < n; ++i)
            m_text[i] = static_cast<XMLCh>(text[i]);
        m_text[n] = 0;
    }

    const XMLCh* c_str() const { return m_text; }

private:
    XMLCh m_text[kNumberRoom];
};

// "%f"
inline Number fixed6(double v) { return Number(v, 6); }
// "%15.8f", the coordinate format
inline Number coord(double v) { return Number(v, 8, 15); }

// ---- Texts ----------------------------------------------------------------

// Room for one text: on the stack up to N units, else one heap buffer.
template <std::size_t N>
class TextRoom {
public:
    TextRoom() = default;
    TextRoom(const TextRoom&) = delete;
    TextRoom& operator=(const TextRoom&) = delete;

    const XMLCh* c_str() const { return m_text; }

protected:
    // A buffer of `units` units, which c_str() then returns.
    XMLCh* reserve(std::size_t units)
    {
        XMLCh* out = m_local;
        if (units > N) {
            m_heap.reset(new XMLCh[units]);
            out = m_heap.get();
        }
        m_text = out;
        return out;
    }

private:
    XMLCh m_local[N];
    std::unique_ptr<XMLCh[]> m_heap;
    const XMLCh* m_text = nullptr;
};

// A ZORVString converted on the UTF-16 path: every character arrives as it is.
class Utf16 : public TextRoom<256> {
public:
    explicit Utf16(const ZORVString& s)
    {
        const int size = s.getConvertToUTF16Size();
        if (size <= 0)
            throw std::length_error("ZORVString reported a UTF-16 size below 1");
        XMLCh* buffer = reserve(static_cast<std::size_t>(size));
        s.convertToUTF16(buffer, size);
        buffer[size - 1] = 0;  // whatever the string class did, stay terminated
    }
};

// A zero-terminated wide-character text on the UTF-16 path, converted exactly
// as ZORVString(const wchar_t*) converts it (a code point above U+FFFF
// becomes a surrogate pair; a value that is no code point throws
// std::invalid_argument) but without the string object's heap copy.
class WideText : public TextRoom<256> {
public:
    explicit WideText(const wchar_t* text)
    {
        std::size_t n = 0;
        while (text[n] != L'\0')
            ++n;
        // Each wide character gives at most two UTF-16 units.
        XMLCh* out = reserve(2 * n + 1);
        std::size_t units = 0;
        for (std::size_t i = 0; i < n; ++i) {
#if WCHAR_MAX > 0xFFFF
            const auto v = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
            if (v > 0x10FFFF)
                throw std::invalid_argument("ZORVString: wide character " + std::to_string(v) +
                                            " is not a Unicode code point");
            if (v >= 0x10000) {
                out[units++] = static_cast<XMLCh>(0xD800 + ((v - 0x10000) >> 10));
                out[units++] = static_cast<XMLCh>(0xDC00 + ((v - 0x10000) & 0x3FF));
                continue;
            }
            out[units++] = static_cast<XMLCh>(v);
#else
            out[units++] = static_cast<XMLCh>(text[i]);  // already UTF-16 units
#endif
        }
        out[units] = 0;
    }
};

// A ZORVString converted on the code-page path: to the process's multibyte
// code page, then read back by XMLString::transcode in the local code page.
// Used only for the element names that callers give to CreateElement and to
// CreateChild(name, parent).
class CodePage {
public:
    explicit CodePage(const ZORVString& s);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    const XMLCh* c_str() const { return m_text; }

private:
    XMLCh* m_text = nullptr;
};

// An empty text counts as absent in several writers.
inline bool isEmpty(const ZORVString& s) { return s.length() < 1; }

// ---- Fixed names and words ------------------------------------------------

constexpr XMLCh kValue[] = u"Value";
constexpr XMLCh kX[] = u"X";
constexpr XMLCh kY[] = u"Y";
constexpr XMLCh kZ[] = u"Z";
constexpr XMLCh kName[] = u"Name";
constexpr XMLCh kVisibility[] = u"Visibility";
constexpr XMLCh kTrue[] = u"TRUE";
constexpr XMLCh kFalse[] = u"FALSE";
constexpr XMLCh kNull[] = u"NULL";
constexpr XMLCh kEmpty[] = u"";

// An enumeration name as XMLCh. ToString gives ASCII; the name is widened
// byte for byte into a stack buffer, exactly what the "US-ASCII" string
// conversion would make of it.
class EnumName : public TextRoom<64> {
public:
    explicit EnumName(const char* name)
    {
        if (name == nullptr)
            name = "";
        std::size_t n = 0;
        while (name[n] != '\0')
            ++n;
        XMLCh* out = reserve(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(name[i]);
            out[i] = b < 0x80 ? static_cast<XMLCh>(b) : static_cast<XMLCh>(u'?');
        }
        out[n] = 0;
    }
};

// ---- DOM shapes -------------------------------------------------------------

// Gives `e`, which has no attribute of this name yet, the attribute
// name="value". The same node as setAttribute makes, with one name lookup
// fewer: setAttribute looks the name up among the element's attributes before
// creating the attribute and the map looks it up again when adding it.
inline void newAttribute(DOMDocument* doc, DOMElement* e, const XMLCh* name, const XMLCh* value)
{
    XERCES_CPP_NAMESPACE::DOMAttr* a = doc->createAttribute(name);
    a->setValue(value);
    e->setAttributeNode(a);
}

// A new element appended as the last child of `parent`.
inline DOMElement* child(DOMDocument* doc, const XMLCh* name, DOMElement* parent)
{
    DOMElement* e = doc->createElement(name);
    parent->appendChild(e);
    return e;
}

// A value child: a new last child of `parent` whose only attribute is "Value".
inline DOMElement* valueChild(DOMDocument* doc, const XMLCh* name, const XMLCh* value, DOMElement* parent)
{
    DOMElement* e = child(doc, name, parent);
    newAttribute(doc, e, kValue, value);
    return e;
}

// A value child holding the caller's text, or "NULL" when the text is empty.
inline DOMElement* textOrNullChild(DOMDocument* doc, const XMLCh* name, const ZORVString& text, DOMElement* parent)
{
    if (isEmpty(text))
        return valueChild(doc, name, kNull, parent);
    return valueChild(doc, name, Utf16(text).c_str(), parent);
}

// A coordinate element: a new last child of `parent` with "X", "Y", "Z" set,
// in that order, to the "%15.8f" texts of v[0..2] times `factor`.
inline DOMElement* coordinateChild(DOMDocument* doc, const XMLCh* name, const double* v, double factor,
                                   DOMElement* parent)
{
    DOMElement* e = child(doc, name, parent);
    newAttribute(doc, e, kX, coord(v[0] * factor).c_str());
    newAttribute(doc, e, kY, coord(v[1] * factor).c_str());
    newAttribute(doc, e, kZ, coord(v[2] * factor).c_str());
    return e;
}

// Throws std::invalid_argument naming the operation and the argument.
[[noreturn]] void throwNull(const char* operation, const char* argument);

template <class T>
inline void requireNonNull(const T* p, const char* operation, const char* argument)
{
    if (p == nullptr)
        throwNull(operation, argument);
}

} // namespace detail
} // namespace zorv
