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

// A number formatted exactly as printf's "%*.*f" formats it in the C locale,
// whatever locale the process has set: std::to_chars is exact and never reads
// the locale. Infinities and NaN are spelled as glibc's printf spells them.
class Number {
public:
    // "%f": precision 6, no width. "%15.8f": precision 8, width 15.
    Number(double value, int precision, int width = 0)
    {
        char text[kNumberRoom];
        std::size_t n = 0;
        if (std::isfinite(value)) {
            const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
            n = static_cast<std::size_t>(r.ptr - text);
        } else {
            const char* spelled = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                                    : (value < 0 ? "-inf" : "inf");
            for (; spelled[n] != '\0'; ++n)
                text[n] = spelled[n];
        }
        std::size_t pad = width > 0 && n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - n : 0;
        for (std::size_t i = 0; i < pad; ++i)
            m_text[i] = u' ';
        for (std::size_t i = 0; i < n; ++i)
            m_text[pad + i] = static_cast<XMLCh>(text[i]);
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

// A ZORVString converted on the UTF-16 path: every character arrives as it is.
// Short texts stay on the stack; a long one takes one heap buffer.
class Utf16 {
public:
    explicit Utf16(const ZORVString& s)
    {
        const int size = s.getConvertToUTF16Size();
        if (size <= 0)
            throw std::length_error("ZORVString reported a UTF-16 size below 1");
        XMLCh* buffer = m_local;
        if (static_cast<std::size_t>(size) > kLocal) {
            m_heap.reset(new XMLCh[static_cast<std::size_t>(size)]);
            buffer = m_heap.get();
        }
        s.convertToUTF16(buffer, size);
        buffer[size - 1] = 0;  // whatever the string class did, stay terminated
        m_text = buffer;
    }
    Utf16(const Utf16&) = delete;
    Utf16& operator=(const Utf16&) = delete;

    const XMLCh* c_str() const { return m_text; }

private:
    static constexpr std::size_t kLocal = 256;
    XMLCh m_local[kLocal];
    std::unique_ptr<XMLCh[]> m_heap;
    const XMLCh* m_text = nullptr;
};

// A zero-terminated wide-character text on the UTF-16 path, converted exactly
// as ZORVString(const wchar_t*) converts it (a code point above U+FFFF
// becomes a surrogate pair; a value that is no code point throws
// std::invalid_argument) but without the string object's heap copy. Short
// texts stay on the stack; a long one takes one heap buffer.
class WideText {
public:
    explicit WideText(const wchar_t* text)
    {
        std::size_t n = 0;
        while (text[n] != L'\0')
            ++n;
        // Each wide character gives at most two UTF-16 units.
        const std::size_t room = 2 * n + 1;
        XMLCh* out = m_local;
        if (room > kLocal) {
            m_heap.reset(new XMLCh[room]);
            out = m_heap.get();
        }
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
        m_text = out;
    }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    const XMLCh* c_str() const { return m_text; }

private:
    static constexpr std::size_t kLocal = 256;
    XMLCh m_local[kLocal];
    std::unique_ptr<XMLCh[]> m_heap;
    const XMLCh* m_text = nullptr;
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
// conversion would make of it. A long name takes the heap.
class EnumName {
public:
    explicit EnumName(const char* name)
    {
        if (name == nullptr)
            name = "";
        std::size_t n = 0;
        while (name[n] != '\0')
            ++n;
        XMLCh* out = m_local;
        if (n + 1 > kLocal) {
            m_heap.reset(new XMLCh[n + 1]);
            out = m_heap.get();
        }
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(name[i]);
            out[i] = b < 0x80 ? static_cast<XMLCh>(b) : static_cast<XMLCh>(u'?');
        }
        out[n] = 0;
        m_text = out;
    }
    EnumName(const EnumName&) = delete;
    EnumName& operator=(const EnumName&) = delete;

    const XMLCh* c_str() const { return m_text; }

private:
    static constexpr std::size_t kLocal = 64;
    XMLCh m_local[kLocal];
    std::unique_ptr<XMLCh[]> m_heap;
    const XMLCh* m_text = nullptr;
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
