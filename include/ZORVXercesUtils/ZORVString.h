// SPDX-License-Identifier: Apache-2.0
// ZORVString: the product's text type, as the writer library needs it.
//
// Holds any Unicode text. Internally the text is kept in UTF-16 so that the
// conversion the XML writer asks for most often is a plain copy.
#pragma once

#include <string>

#include "ZORVXercesUtilsConfig.h" // ZORV_BASE_API

// Outcome of a conversion. Conversions that cannot complete (a buffer too
// small, an encoding this build does not know) throw instead, so a result
// that exists is always a success; the code is kept for callers that log it.
class ZORV_BASE_API KIRTResult {
public:
    enum Code { OK = 0, REPLACED_CHARACTERS = 1 };

    // OK, or the given code.
    KIRTResult() = default;
    explicit KIRTResult(Code code) : m_code(code) {}

    // OK, or REPLACED_CHARACTERS when a character had to become "?".
    Code code() const { return m_code; }
    // True when every character was converted exactly.
    bool isExact() const { return m_code == OK; }

private:
    Code m_code = OK;
};

class ZORV_BASE_API ZORVString {
public:
    // The empty text.
    ZORVString() = default;

    // A zero-terminated wide text; null gives the empty text. wchar_t holds
    // code points where it is 32 bits wide (characters above U+FFFF become
    // surrogate pairs) and UTF-16 units where it is 16 bits wide. A value that
    // is no Unicode code point throws std::invalid_argument.
    ZORVString(const wchar_t* text); // NOLINT: implicit, as callers wrap literals

    // An 8-bit text in the named encoding: "US-ASCII" or its alias "ASCII"
    // (bytes above 0x7F become "?") or "UTF-8" (malformed sequences become
    // U+FFFD); a null encoding means the process's code page: the current
    // LC_CTYPE locale's on POSIX, the ANSI code page (GetACP) on Windows.
    // Any other name throws std::invalid_argument. A null text gives the
    // empty text.
    ZORVString(const char* text, const char* encoding);

    // Copies and moves keep the whole text.
    ZORVString(const ZORVString&) = default;
    ZORVString(ZORVString&&) noexcept = default;
    ZORVString& operator=(const ZORVString&) = default;
    ZORVString& operator=(ZORVString&&) noexcept = default;
    virtual ~ZORVString();

    // Number of characters (code points), not of UTF-16 units: a surrogate
    // pair counts once, also when it came as two wide characters, so that
    // texts that compare equal have the same length. A lone surrogate counts
    // as one character.
    int length() const { return m_length; }

    // UTF-16 units needed by convertToUTF16, the terminating zero included.
    int getConvertToUTF16Size() const { return static_cast<int>(m_units.size()) + 1; }

    // Copies the whole text, zero-terminated, into `buffer` of `size` units.
    // Throws std::length_error when `size` is smaller than
    // getConvertToUTF16Size() and std::invalid_argument for a null buffer.
    KIRTResult convertToUTF16(char16_t* buffer, int size) const;

    // Bytes needed by convertToMBCS with the same encoding, the terminating
    // zero included. The encodings are those of the (text, encoding)
    // constructor; null is the process's current LC_CTYPE code page.
    int getConvertToMBCSSize(const char* encoding) const;

    // Converts the text into `buffer` of `size` bytes, zero-terminated. A
    // character the code page cannot represent becomes "?" and the result
    // says REPLACED_CHARACTERS; with `strict` true such a character throws
    // std::range_error instead. Throws std::length_error when `size` is too
    // small.
    KIRTResult convertToMBCS(char* buffer, int size, const char* encoding, bool strict) const;

    // The text in UTF-16 and in UTF-8, for callers and tests.
    const std::u16string& utf16() const { return m_units; }
    std::string toUTF8() const;

    // Equal when the texts are the same code points.
    friend bool operator==(const ZORVString& a, const ZORVString& b) { return a.m_units == b.m_units; }
    friend bool operator!=(const ZORVString& a, const ZORVString& b) { return !(a == b); }

private:
    void appendCodePoint(char32_t cp);

    // MSVC warns (C4251) that a member of an exported class has a type the
    // DLL does not export. The member is private and reached only through
    // inline functions, which callers compile with their own standard
    // library; the DLL and its users must share that library (and its
    // version), as every C++ interface that passes std::string requires.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4251)
#endif
    std::u16string m_units;
#if defined(_MSC_VER)
#pragma warning(pop)
#endif
    int m_length = 0;
};
