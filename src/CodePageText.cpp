// SPDX-License-Identifier: Apache-2.0
// The code-page text path: a ZORVString converted to the process's multibyte
// code page, then read back in that same code page. Only the element names
// that callers give to CreateElement and CreateChild(name, parent) take this
// path.
//
// The bytes are written in the code page of the process's LC_CTYPE, but the
// XML library's local code page need not be it: Debian's Xerces reads every
// byte as UTF-8 whatever the locale, so in a Latin-1 process "ö" (the byte
// F6) would come back as U+FFFD. Xerces cannot be asked which code page it
// reads, so bytes above 0x7F are read back by the C library in the process's
// own code page, which gives what Xerces gives wherever the two agree; ASCII,
// the same in both, goes to XMLString::transcode. A character the code page
// cannot hold is written as "?" and arrives as "?".

#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <xercesc/util/XMLString.hpp>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "CodePageText.h"
#include "unicode/Utf.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace detail {
namespace {

bool isAscii(const char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) > 0x7F)
            return false;
    return true;
}

// Reads `n` bytes in the process's code page into `out` (room for two units
// a byte and the terminator), a character above U+FFFF as its surrogate
// pair. False when the code page does not read them: the bytes were written
// in it a moment before, so only a locale changed meanwhile does that.
bool readInProcessCodePage(const char* bytes, std::size_t n, XMLCh* out)
{
#if defined(_WIN32)
    // Windows: the ANSI code page, which ZORVString writes in; UTF-16 as it is.
    const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(n),
                                            reinterpret_cast<wchar_t*>(out), static_cast<int>(2 * n));
    if (units <= 0)
        return false;
    out[units] = 0;
    return true;
#else
    std::mbstate_t state{};
    std::size_t units = 0;
    for (std::size_t i = 0; i < n;) {
        wchar_t c = 0;
        const std::size_t used = std::mbrtowc(&c, bytes + i, n - i, &state);
        if (used == 0 || used > n - i) // a zero character, or (size_t)-1 and -2: no character
            return false;
        i += used;
#if WCHAR_MAX > 0xFFFF
        if (utf::wideValue(c) > utf::kMaxCodePoint)
            return false;
#endif
        units += utf::putUtf16(static_cast<char32_t>(utf::wideValue(c)), out + units);
    }
    out[units] = 0;
    return true;
#endif
}

} // namespace

CodePageText::CodePageText(const ZORVString& s)
{
    const int size = s.getConvertToMBCSSize(nullptr);
    if (size <= 0)
        throw std::length_error("ZORVString reported a code-page size below 1");
    char local[256];
    std::unique_ptr<char[]> heap;
    char* bytes = local;
    if (static_cast<std::size_t>(size) > sizeof local) {
        heap.reset(new char[static_cast<std::size_t>(size)]);
        bytes = heap.get();
    }
    s.convertToMBCS(bytes, size, nullptr, false);
    bytes[size - 1] = '\0';
    const std::size_t n = std::strlen(bytes);
    if (isAscii(bytes, n) || !readInProcessCodePage(bytes, n, reserve(2 * n + 1)))
        m_text = XMLString::transcode(bytes);
}

CodePageText::~CodePageText() { XMLString::release(&m_text); }

} // namespace detail
} // namespace zorv
