// SPDX-License-Identifier: Apache-2.0
#include "ZorvSupport.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace zorv {
namespace support {

// Converts text between encodings, and lists or creates directories. Decoding loops take one code
// point at a time, with an index that the utf functions or the returned length advance, and pass
// it to a shared appender for UTF-16 or UTF-8 or to a wide string. Malformed UTF-8 throws, while a
// lone surrogate survives until UTF-8 is written. Directory names go through the same conversions
// on Windows.
char32_t nextCodePoint(std::u16string_view s, std::size_t& i) { return utf::nextCodePoint(s.data(), s.size(), i); }

namespace {

// Appends one code point in UTF-16 units (to a u16string, or a wstring whose
// wchar_t has 16 bits): a pair above U+FFFF, one unit otherwise.
template <class Text>
void appendUtf16(Text& out, char32_t c)
{
    // Two units are the most a code point needs, and putUtf16 returns how many to append: U+1F600
    // gives D83D DE00 and 2.
    typename Text::value_type units[2] = {};
    out.append(units, utf::putUtf16(c, units));
}

} // namespace

std::u16string utf16FromUtf32(std::u32string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : s)
        appendUtf16(out, c);
    return out;
}

std::u16string utf16FromWide(std::wstring_view s)
{
    // With a 16-bit wchar_t the units are already UTF-16, so pairs are copied as they stand.
    if constexpr (sizeof(wchar_t) == 2)
        return std::u16string(s.begin(), s.end());
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t w : s)
        appendUtf16(out, static_cast<char32_t>(w));
    return out;
}

std::wstring wideFromUtf16(std::u16string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    if constexpr (sizeof(wchar_t) == 2) {
        for (char16_t u : s)
            out.push_back(static_cast<wchar_t>(u));
    } else {
        // No increment here: nextCodePoint moves i by one unit, or by two for a pair.
        for (std::size_t i = 0; i < s.size();)
            out.push_back(static_cast<wchar_t>(nextCodePoint(s, i)));
    }
    return out;
}

namespace {

// The code points of UTF-8 text, passed to `emit` one by one.
template <class Emit>
void decodeUtf8(std::string_view s, Emit&& emit)
{
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        // The loop condition ensures the one byte readUtf8 needs. Passing the bytes left stops a
        // cut sequence: E2 82 at the end needs two more bytes after the lead, has one, and gives
        // 0.
        const std::size_t length = utf::readUtf8(s.data() + i, s.size() - i, cp);
        if (length == 0)
            throw std::invalid_argument("not UTF-8: no character at byte " + std::to_string(i));
        emit(cp);
        i += length;
    }
}

} // namespace

std::wstring wideFromUtf8(std::string_view s)
{
    std::wstring out;
    decodeUtf8(s, [&](char32_t cp) {
        if constexpr (sizeof(wchar_t) == 2)
            appendUtf16(out, cp);
        else
            out.push_back(static_cast<wchar_t>(cp));
    });
    return out;
}

std::u16string utf16FromUtf8(std::string_view s)
{
    std::u16string out;
    decodeUtf8(s, [&](char32_t cp) { appendUtf16(out, cp); });
    return out;
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    char bytes[4] = {};
    // scalarOr must come first, as putUtf8 expects a scalar value. D800 thus becomes U+FFFD,
    // written as EF BF BD.
    out.append(bytes, utf::putUtf8(utf::scalarOr(codePoint), bytes));
}

std::string utf8FromUtf16(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        appendUtf8(out, nextCodePoint(s, i));
    return out;
}

std::string utf8FromUtf16(const char16_t* s)
{
    return s != nullptr ? utf8FromUtf16(std::u16string_view(s)) : std::string();
}

std::vector<std::string> listDirectory(const std::string& dir)
{
    std::vector<std::string> names;
    try {
        // u8path reads dir as UTF-8 on Windows too, where a plain narrow string would be taken in
        // the system's code page.
        for (const std::filesystem::directory_entry& e :
             std::filesystem::directory_iterator(std::filesystem::u8path(dir)))
            names.push_back(e.path().filename().u8string()); // UTF-8 on every platform
    } catch (const std::filesystem::filesystem_error& e) {
        throw std::system_error(e.code(), "cannot list " + dir);
    }
    // Directory iteration has no specified order; sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string makeTemporaryDirectory(const std::string& prefix)
{
#if defined(_WIN32)
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    // A result above MAX_PATH is the size needed, not a length written, so base then holds no
    // usable path.
    if (n == 0 || n > MAX_PATH)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "GetTempPathW");
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long bits = (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring dir(base, n);
        dir += wideFromUtf8(prefix);
        dir += L'.';
        for (int i = 0; i < 6; ++i) {
            bits = bits * 6364136223846793005u + 1442695040888963407u;
            // The top six bits give 0 to 63, folded onto 36 digits: 63 becomes 27, the letter r.
            dir += static_cast<wchar_t>(digits[(bits >> 58) % 36]);
        }
        // Creating the directory is itself the test that the name is free. A taken name leads to
        // another attempt, with bits carried on; a different error ends the loop at once.
        if (::CreateDirectoryW(dir.c_str(), nullptr)) {
            std::string out = utf8FromUtf16(utf16FromWide(dir));
            std::replace(out.begin(), out.end(), '\\', '/');
            return out;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "cannot create a temporary directory");
    }
    throw std::system_error(static_cast<int>(ERROR_ALREADY_EXISTS), std::system_category(),
                            "cannot create a temporary directory");
#else
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    // mkdtemp writes the chosen characters over the X's in pattern's own buffer, so pattern is the
    // new name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
#endif
}

} // namespace support
} // namespace zorv
