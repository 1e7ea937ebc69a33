// SPDX-License-Identifier: Apache-2.0
#include "ZorvSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <dirent.h>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <cstdlib>
#endif

namespace zorv {
namespace support {

char32_t nextCodePoint(std::u16string_view s, std::size_t& i)
{
    const char32_t unit = s[i++];
    if (isHighSurrogate(unit) && i < s.size() && isLowSurrogate(s[i]))
        return combineSurrogates(unit, s[i++]);
    return unit;
}

namespace {

// Appends one code point in UTF-16 units (to a u16string, or a wstring whose
// wchar_t has 16 bits): a pair above U+FFFF, one unit otherwise.
template <class Text>
void appendUtf16(Text& out, char32_t c)
{
    using Unit = typename Text::value_type;
    if (c >= 0x10000) {
        out.push_back(static_cast<Unit>(highSurrogateOf(c)));
        out.push_back(static_cast<Unit>(lowSurrogateOf(c)));
    } else {
        out.push_back(static_cast<Unit>(c));
    }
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
        const auto lead = static_cast<unsigned char>(s[i]);
        int length = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            throw std::invalid_argument("not UTF-8: byte " + std::to_string(lead) + " at " + std::to_string(i));
        }
        if (i + static_cast<std::size_t>(length) > s.size())
            throw std::invalid_argument("not UTF-8: text ends inside a character at " + std::to_string(i));
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("not UTF-8: bad continuation byte at " + std::to_string(i + k));
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || isSurrogate(cp))
            throw std::invalid_argument("not UTF-8: no code point at " + std::to_string(i));
        emit(cp);
        i += static_cast<std::size_t>(length);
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

void appendUtf8(std::string& out, char32_t cp)
{
    if (isSurrogate(cp) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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
#if defined(_WIN32)
    // The wide API, so that every name arrives (in UTF-8).
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW((wideFromUtf8(dir) + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "cannot list " + dir);
    std::vector<std::string> names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(utf8FromUtf16(utf16FromWide(name)));
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
#else
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot list " + dir);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
#endif
}

std::string makeTemporaryDirectory(const std::string& prefix)
{
#if defined(_WIN32)
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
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
            dir += static_cast<wchar_t>(digits[(bits >> 58) % 36]);
        }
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
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
#endif
}

} // namespace support
} // namespace zorv
