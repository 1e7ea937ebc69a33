// SPDX-License-Identifier: Apache-2.0
// Small helpers that the project's own programs share (tests, examples, the
// checking tool, the fuzzer, the benchmark): conversions between UTF-8,
// UTF-16, UTF-32 and wide text, surrogate arithmetic, and listing a
// directory. Not installed and not part of the library, which keeps its own
// conversions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Utf.h"

namespace zorv {
namespace support {

// ---- Surrogates ---------------------------------------------------------------

// The arithmetic is the library's own (src/unicode/Utf.h).
using utf::combineSurrogates;
using utf::highSurrogateOf;
using utf::isHighSurrogate;
using utf::isLowSurrogate;
using utf::isSurrogate;
using utf::lowSurrogateOf;

// The code point that starts at s[i], advancing i past it: a pair gives the
// code point it encodes; a lone surrogate is given as it is.
char32_t nextCodePoint(std::u16string_view s, std::size_t& i);

// ---- Conversions ----------------------------------------------------------------
//
// Lone surrogates pass through every conversion to UTF-16, UTF-32 or wide
// text unchanged (tests need them to reach the writer); only UTF-8, which
// cannot hold them, replaces each with U+FFFD.

// Code points above U+FFFF as pairs, everything else as one unit.
std::u16string utf16FromUtf32(std::u32string_view s);
// Wide text (UTF-32 on Linux, UTF-16 where wchar_t has 16 bits) to UTF-16.
std::u16string utf16FromWide(std::wstring_view s);
// UTF-16 to wide text: pairs combined where wchar_t has 32 bits.
std::wstring wideFromUtf16(std::u16string_view s);
// UTF-8 to wide text. Throws std::invalid_argument for bytes that are not
// UTF-8 (a helper's caller means to pass a real text).
std::wstring wideFromUtf8(std::string_view s);
std::u16string utf16FromUtf8(std::string_view s);

// Appends one code point as UTF-8; a surrogate or a value above U+10FFFF
// becomes U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);
std::string utf8FromUtf16(std::u16string_view s);
// The same for a zero-terminated text; null gives an empty text.
std::string utf8FromUtf16(const char16_t* s);

// ---- Files ----------------------------------------------------------------------

// The names in a directory, sorted, without "." and "..". Throws
// std::system_error when the directory cannot be read.
std::vector<std::string> listDirectory(const std::string& dir);

// A new, empty directory for temporaries, made with owner-only rights where
// the system has them: "/tmp/PREFIX.XXXXXX" (mkdtemp) on POSIX, and
// "%TEMP%\PREFIX.XXXXXX" on Windows, named in UTF-8 there with '/'
// separators. Throws std::system_error when none can be made.
std::string makeTemporaryDirectory(const std::string& prefix);

} // namespace support
} // namespace zorv
