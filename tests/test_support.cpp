// SPDX-License-Identifier: Apache-2.0
// The shared helpers' conversions: what the other tests build their texts
// and paths with, so a slip here would hide or fake a writer fault.
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ZorvSupport.h"

namespace {

using namespace zorv::support;

// ASCII, two- and three-byte characters, and U+10000 and U+10FFFF (pairs in
// UTF-16): every form converts to every other and back.
TEST(SupportConversions, RoundTripEveryRange)
{
    const std::string utf8 = "a\xC3\xB6\xE2\x82\xAC\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    const std::u16string utf16 = u"a\u00F6\u20AC\U00010000\U0010FFFF";
    const std::u32string utf32 = U"a\u00F6\u20AC\U00010000\U0010FFFF";
    EXPECT_EQ(utf16FromUtf8(utf8), utf16);
    EXPECT_EQ(utf16FromUtf32(utf32), utf16);
    EXPECT_EQ(utf8FromUtf16(utf16), utf8);
    EXPECT_EQ(utf8FromUtf16(utf16.c_str()), utf8);
    EXPECT_EQ(utf8FromUtf16(nullptr), "");
    EXPECT_EQ(utf16FromWide(wideFromUtf8(utf8)), utf16);
    EXPECT_EQ(wideFromUtf16(utf16), wideFromUtf8(utf8));
#if WCHAR_MAX > 0xFFFF
    const std::wstring wide{L'a', 0xF6, 0x20AC, 0x10000, 0x10FFFF}; // code points (Linux)
#else
    const std::wstring wide{L'a', 0xF6, 0x20AC, 0xD800, 0xDC00, 0xDBFF, 0xDFFF}; // UTF-16 units (Windows)
#endif
    EXPECT_EQ(wideFromUtf8(utf8), wide);
    EXPECT_EQ(combineSurrogates(highSurrogateOf(0x1F600), lowSurrogateOf(0x1F600)), 0x1F600u);
}

// Lone surrogates reach wide and UTF-16 text unchanged (tests hand them to
// the writer on purpose); UTF-8 cannot hold them and gets U+FFFD.
TEST(SupportConversions, LoneSurrogatesPassExceptIntoUtf8)
{
    const std::u16string lone = {u'x', 0xDC00, 0xD800, u'y', 0xD800};
    EXPECT_EQ(utf16FromWide(wideFromUtf16(lone)), lone);
    EXPECT_EQ(utf16FromUtf32(std::u32string(lone.begin(), lone.end())), lone);
    EXPECT_EQ(utf8FromUtf16(lone), "x\xEF\xBF\xBD\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(SupportConversions, BytesThatAreNotUtf8AreRefused)
{
    for (const char* bad : {"\x80", "\xC3", "a\xC3(", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_THROW(wideFromUtf8(bad), std::invalid_argument) << testing::PrintToString(std::string(bad));
}

TEST(SupportFiles, ListsSortedNamesAndRefusesAMissingDirectory)
{
    const std::string dir = zorv::test::tempPath("listing");
    std::filesystem::create_directories(std::filesystem::u8path(dir + "/sub"));
    zorv::test::writeFile(dir + "/b", "");
    zorv::test::writeFile(dir + "/a", "");
    EXPECT_EQ(listDirectory(dir), (std::vector<std::string>{"a", "b", "sub"}));
    EXPECT_THROW(listDirectory(dir + "/missing"), std::system_error);
}

} // namespace
