// SPDX-License-Identifier: Apache-2.0
// Text conversions: how a caller's text reaches the XML library (the UTF-16
// path, wide text, enumeration names; the code-page path is CodePageText.h). Texts are
// converted into a stack buffer unless they are long. Private to the library.
#pragma once

#include <climits>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <xercesc/util/XercesDefs.hpp>

#include "ZORVString.h"
#include "unicode/Utf.h"

namespace zorv {
namespace detail {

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
class Utf16Text : public TextRoom<256> {
public:
    explicit Utf16Text(const ZORVString& s)
    {
        const int size = s.getConvertToUTF16Size();
        if (size <= 0)
            throw std::length_error("ZORVString reported a UTF-16 size below 1");
        XMLCh* buffer = reserve(static_cast<std::size_t>(size));
        s.convertToUTF16(buffer, size);
        buffer[size - 1] = 0; // whatever the string class did, stay terminated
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
            const unsigned long v = utf::wideValue(text[i]);
            if (v > utf::kMaxCodePoint)
                throw std::invalid_argument("ZORVString: wide character " + std::to_string(v) +
                                            " is not a Unicode code point");
            units += utf::putUtf16(static_cast<char32_t>(v), out + units);
#else
            out[units++] = static_cast<XMLCh>(text[i]); // already UTF-16 units
#endif
        }
        out[units] = 0;
    }
};

// An empty text counts as absent in several writers.
inline bool isEmpty(const ZORVString& s) { return s.length() < 1; }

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

} // namespace detail
} // namespace zorv
