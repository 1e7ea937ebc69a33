// SPDX-License-Identifier: Apache-2.0
#include "ZORVString.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "Utf.h"

namespace {

// Converts text between wide, 8-bit and UTF-16 forms around one UTF-16 buffer, m_units, with its
// code point count, m_length, kept in step. The constructors decode their input into that buffer;
// the 8-bit outputs walk it with forEachCodePoint and encode each code point through encodeOne,
// while convertToUTF16 is a plain copy. An encoding name is first resolved by parseEncoding to one
// of these three values. Callers size a buffer with the matching size method, using the same
// encoding, and then convert.
enum class Encoding { CodePage, Ascii, Utf8 };

// The comparison is exact and case-sensitive, so "utf-8" throws just as an unknown name does.
Encoding parseEncoding(const char* name)
{
    if (name == nullptr)
        return Encoding::CodePage;
    if (std::strcmp(name, "US-ASCII") == 0 || std::strcmp(name, "ASCII") == 0)
        return Encoding::Ascii;
    if (std::strcmp(name, "UTF-8") == 0)
        return Encoding::Utf8;
    throw std::invalid_argument(std::string("ZORVString: unsupported encoding \"") + name + "\"");
}

using zorv::utf::isSurrogate;

// Calls `sink(cp)` for each code point of a UTF-16 text. A lone surrogate is
// passed on as it is: it is kept, not repaired, so that whoever needs valid
// Unicode (an XML serializer) can reject it.
template <class Sink>
void forEachCodePoint(const std::u16string& units, Sink&& sink)
{
    // The loop header has no increment because nextCodePoint moves i itself, by two units for a
    // surrogate pair. The units D83D DE00 0041 thus give two calls, with U+1F600 and U+0041.
    for (size_t i = 0; i < units.size();)
        sink(zorv::utf::nextCodePoint(units.data(), units.size(), i));
}

// Encodes one code point in the requested 8-bit encoding into `out` (room for
// MB_LEN_MAX bytes at least). Returns the byte count, 0 when the encoding
// cannot represent the character.
size_t encodeOne(char32_t cp, Encoding enc, char* out, std::mbstate_t& state)
{
    switch (enc) {
    case Encoding::Ascii:
        if (cp < 0x80) {
            out[0] = static_cast<char>(cp);
            return 1;
        }
        // Zero only reports the refusal. The caller chooses between a replacement and an
        // exception, which is how strict mode works.
        return 0;
    case Encoding::Utf8:
        if (isSurrogate(cp))
            return 0;
        return zorv::utf::putUtf8(cp, out);
    case Encoding::CodePage: break;
    }
#if defined(_WIN32)
    // The process's ANSI code page, as the XML library reads it back; no
    // "best fit" look-alikes: a character the code page lacks is refused.
    (void)state;
    if (cp == 0 || isSurrogate(cp) || cp > 0x10FFFF)
        return 0;
    wchar_t units[2];
    int count = 1;
    if (cp >= 0x10000) {
        // For U+1F600 the offset is 0xF600: its upper bits give 0x3D and so 0xD83D, its low ten
        // bits give 0x200 and so 0xDE00.
        units[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<wchar_t>(cp);
    }
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, count, out, 8, nullptr, &usedDefault);
    // A default character put in by the system counts as a refusal too, so the caller's own
    // replacement and strict rules still apply.
    return n > 0 && !usedDefault ? static_cast<size_t>(n) : 0;
#else
    // A 16-bit wchar_t holds no character above U+FFFF.
    if (cp == 0 || isSurrogate(cp) || cp > static_cast<char32_t>(WCHAR_MAX))
        return 0;
    const size_t n = std::wcrtomb(out, static_cast<wchar_t>(cp), &state);
    if (n == static_cast<size_t>(-1)) {
        // After a failed wcrtomb the conversion state is unspecified, so it is reset before the
        // next character uses it.
        state = std::mbstate_t();
        return 0;
    }
    return n;
#endif
}

} // namespace

ZORVString::ZORVString(const wchar_t* text)
{
    if (text == nullptr)
        return;
    const size_t n = std::wcslen(text);
    // Only a first estimate: a character above U+FFFF takes two units, and the buffer then grows.
    m_units.reserve(n);
#if WCHAR_MAX > 0xFFFF
    for (size_t i = 0; i < n; ++i) {
        const unsigned long v = zorv::utf::wideValue(text[i]);
        if (v > zorv::utf::kMaxCodePoint)
            throw std::invalid_argument("ZORVString: wide character " + std::to_string(v) +
                                        " is not a Unicode code point");
        appendCodePoint(static_cast<char32_t>(v));
    }
    // Two wide characters that are a surrogate pair hold the same UTF-16
    // units as the one code point they encode, and compare equal to it: they
    // count as one character too.
    m_length = 0;
    // Given D83D and DE00 as two wide characters, appendCodePoint has counted 2; this recount
    // gives 1.
    forEachCodePoint(m_units, [this](char32_t) { ++m_length; });
#else
    m_units.assign(reinterpret_cast<const char16_t*>(text), n);
    m_length = 0;
    forEachCodePoint(m_units, [this](char32_t) { ++m_length; });
#endif
}

ZORVString::ZORVString(const char* text, const char* encoding)
{
    // Resolved before the null check, so an unsupported name throws even when the text is null.
    const Encoding enc = parseEncoding(encoding);
    if (text == nullptr)
        return;
    const size_t n = std::strlen(text);
    m_units.reserve(n);
    // Unsigned bytes make values above 0x7F compare as 128 to 255 instead of possibly negative.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + n;
    switch (enc) {
    case Encoding::Ascii:
        for (; p < end; ++p)
            appendCodePoint(*p < 0x80 ? *p : U'?');
        break;
    case Encoding::Utf8:
        while (p < end) {
            char32_t cp = 0;
            const size_t length = zorv::utf::readUtf8(p, static_cast<size_t>(end - p), cp);
            appendCodePoint(length != 0 ? cp : zorv::utf::kReplacement);
            // A malformed sequence skips just one byte, so decoding resumes at the next one: 41 FF
            // 42 becomes A, U+FFFD, B.
            p += length != 0 ? length : 1;
        }
        break;
    case Encoding::CodePage: {
#if defined(_WIN32)
        // This first call only measures. The explicit length keeps the terminating zero out of the
        // count, and an empty text yields 0 and stays empty.
        const int units = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0);
        std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
        if (units > 0)
            ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), wide.data(), units);
        m_units.assign(wide.begin(), wide.end());
        forEachCodePoint(m_units, [this](char32_t) { ++m_length; });
        break;
#else
        std::mbstate_t state{};
        while (p < end) {
            wchar_t wc = 0;
            const size_t r = std::mbrtowc(&wc, reinterpret_cast<const char*>(p), static_cast<size_t>(end - p), &state);
            // The two values mean an invalid sequence and one cut off by the end of the text. Both
            // cost one byte and one U+FFFD, and the state is reset because it may hold part of the
            // failed character.
            if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
                appendCodePoint(0xFFFD);
                state = std::mbstate_t();
                ++p;
                continue;
            }
            appendCodePoint(static_cast<char32_t>(wc));
            p += r == 0 ? 1 : r;
        }
#endif
        break;
    }
    }
}

ZORVString::~ZORVString() = default;

// The count rises by one whether one or two units are added. Surrogate halves appended separately
// count twice, hence the recount in the wide constructor.
void ZORVString::appendCodePoint(char32_t cp)
{
    char16_t units[2] = {};
    m_units.append(units, zorv::utf::putUtf16(cp, units));
    ++m_length;
}

KIRTResult ZORVString::convertToUTF16(char16_t* buffer, int size) const
{
    if (buffer == nullptr)
        throw std::invalid_argument("ZORVString::convertToUTF16: buffer is null");
    // The size is in units, not bytes, and includes the terminator: "ab" needs 3. Nothing has been
    // written when this throws.
    if (size < getConvertToUTF16Size())
        throw std::length_error("ZORVString::convertToUTF16: buffer too small");
    if (!m_units.empty())
        std::memcpy(buffer, m_units.data(), m_units.size() * sizeof(char16_t));
    buffer[m_units.size()] = 0;
    return KIRTResult();
}

// Makes the same encodeOne pass as convertToMBCS and counts one byte for a refused character, the
// later "?". "a" followed by U+00E9 needs 4 bytes in UTF-8 and 3 in ASCII.
int ZORVString::getConvertToMBCSSize(const char* encoding) const
{
    const Encoding enc = parseEncoding(encoding);
    size_t total = 1;
    std::mbstate_t state{};
    char tmp[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
    forEachCodePoint(m_units, [&](char32_t cp) {
        const size_t n = encodeOne(cp, enc, tmp, state);
        total += n == 0 ? 1 : n;
    });
    return static_cast<int>(total);
}

KIRTResult ZORVString::convertToMBCS(char* buffer, int size, const char* encoding, bool strict) const
{
    const Encoding enc = parseEncoding(encoding);
    if (buffer == nullptr)
        throw std::invalid_argument("ZORVString::convertToMBCS: buffer is null");
    // Covers the empty text, for which the check inside the loop never runs, and keeps a negative
    // size from becoming huge when cast to size_t.
    if (size < 1)
        throw std::length_error("ZORVString::convertToMBCS: buffer too small");
    size_t used = 0;
    bool replaced = false;
    std::mbstate_t state{};
    char tmp[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
    forEachCodePoint(m_units, [&](char32_t cp) {
        size_t n = encodeOne(cp, enc, tmp, state);
        if (n == 0) {
            // An exception from inside the loop leaves the earlier characters in the buffer
            // without a terminator, so its content must not be used afterwards.
            if (strict) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
                throw std::range_error(std::string("ZORVString::convertToMBCS: character ") + hex +
                                       " cannot be represented in the code page");
            }
            tmp[0] = '?';
            n = 1;
            replaced = true;
        }
        // The extra 1 reserves the terminator: with size 4, "abc" just fits and a fourth character
        // throws.
        if (used + n + 1 > static_cast<size_t>(size))
            throw std::length_error("ZORVString::convertToMBCS: buffer too small");
        std::memcpy(buffer + used, tmp, n);
        used += n;
    });
    buffer[used] = '\0';
    return KIRTResult(replaced ? KIRTResult::REPLACED_CHARACTERS : KIRTResult::OK);
}

std::string ZORVString::toUTF8() const
{
    std::string out;
    out.reserve(m_units.size());
    std::mbstate_t state{};
    // Eight bytes suffice because this method only requests UTF-8, which takes at most four per
    // code point.
    char tmp[8];
    forEachCodePoint(m_units, [&](char32_t cp) {
        const size_t n = encodeOne(cp, Encoding::Utf8, tmp, state);
        // A lone surrogate becomes U+FFFD here, whereas convertToMBCS with "UTF-8" writes "?" or
        // throws, and no replacement is reported to the caller.
        if (n == 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(tmp, n);
    });
    return out;
}
