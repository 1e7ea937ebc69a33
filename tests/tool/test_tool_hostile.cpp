// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check on hostile files, torn files and bytes that are not text:
// refused quickly, in bounded memory, at the place of the fault.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Checker.h"
#include "ReportOutput.h"
#include "TestSupport.h"
#include "ToolTest.h"
#include "ZorvSupport.h"

namespace fs = std::filesystem;
using namespace zorv::test::tool;

namespace {

// ---- Hostile files ------------------------------------------------------------------

struct HostileCase {
    const char* name;
    void (*write)(std::ostream&);
    const char* error; // a part of the one error
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const std::string kTextOpen = "<Document><Text_Annotation><Text Value=\"";
const std::string kTextClose = "\"/></Text_Annotation></Document>\n";

const HostileCase kHostile[] = {
    // An internal entity referenced 40,000 times in one attribute: refused
    // at the declaration, before any expansion.
    {"EntityExpansion",
     [](std::ostream& o) {
         o << "<?xml version=\"1.0\"?>\n<!DOCTYPE Document [\n<!ENTITY a \"" << std::string(1000, 'x') << "\">\n]>\n"
           << kTextOpen;
         for (int i = 0; i < 40000; ++i)
             o << "&a;";
         o << kTextClose;
     },
     "2:1: a document type declaration"},
    {"ExternalEntity",
     [](std::ostream& o) {
         o << "<!DOCTYPE Document [<!ENTITY e SYSTEM \"/etc/passwd\">]>\n" << kTextOpen << "&e;" << kTextClose;
     },
     "document type declaration"},
    // A million nested elements: refused at the first one past the limit.
    {"DeepNesting",
     [](std::ostream& o) {
         o << "<Document>";
         for (int i = 0; i < 1000000; ++i)
             o << "<a>";
         for (int i = 0; i < 1000000; ++i)
             o << "</a>";
         o << "</Document>\n";
     },
     "1:203: element 'a' is nested deeper than 64 elements"},
    {"LongAttribute",
     [](std::ostream& o) { o << kTextOpen << std::string(zorv::check::kMaxValueLength + 1, 'y') << kTextClose; },
     "the value of attribute 'Value' is longer than 10000000 characters"},
    // Each new distinct name, attribute or namespace used to cost more
    // than the last in Xerces' tables (200,000 names took 106 s; 3,000,000
    // attributes on one element 1.4 GB): refused at the first past its
    // bound.
    {"DistinctElementNames",
     [](std::ostream& o) {
         o << "<Document>\n";
         for (int i = 0; i < 200000; ++i)
             o << "<n" << i << "/>\n";
         o << "</Document>\n";
     },
     "is beyond 1024 distinct element and attribute names"},
    {"DistinctAttributeNames",
     [](std::ostream& o) {
         o << "<Document>\n";
         for (int i = 0; i < 200000; ++i)
             o << "<Text_Annotation a" << i << "=\"1\"/>\n";
         o << "</Document>\n";
     },
     "is beyond 1024 distinct element and attribute names"},
    {"AttributesOnOneElement",
     [](std::ostream& o) {
         o << "<Document";
         for (int i = 0; i < 3000000; ++i)
             o << " a" << i << "=\"1\"";
         o << "/>\n";
     },
     "1:516: more than 64 attributes on one element"},
    // The reader holds an item whole until its end tag: one with millions
    // of elements is refused at the first past the bound.
    {"ElementsInOneItem",
     [](std::ostream& o) {
         o << "<Document>\n<Text_Annotation>\n";
         for (int i = 0; i < 3000000; ++i)
             o << "<a/>\n";
         o << "</Text_Annotation>\n</Document>\n";
     },
     "an annotation or capture of more than 100000 elements"},
    {"NamespacesOnElements",
     [](std::ostream& o) {
         o << "<Document>\n";
         for (int i = 0; i < 50000; ++i)
             o << "<p:e xmlns:p=\"urn:example:" << i << "\"/>\n";
         o << "</Document>\n";
     },
     "more than 32 distinct namespaces, at 'urn:example:32'"},
    {"NamespacesOnOneElement",
     [](std::ostream& o) {
         o << "<Document";
         for (int i = 0; i < 50000; ++i)
             o << " xmlns:p" << i << "=\"urn:example:" << i << "\"";
         o << "/>\n";
     },
     "more than 64 attributes on one element"},
    // Longer still: cut off while it is read, never held whole.
    {"LongerThanEverRead",
     [](std::ostream& o) {
         o << kTextOpen;
         const std::string chunk(1 << 20, 'z');
         for (int i = 0; i < 64; ++i)
             o << chunk;
         o << kTextClose;
     },
     "bytes without markup"},
};

class CheckHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(CheckHostile, IsRefusedQuicklyInBoundedMemory)
{
    const HostileCase& c = GetParam();
    const std::string path = zorv::test::tempPath(std::string("hostile-") + c.name + ".xml");
    {
        std::ofstream out(path, std::ios::binary);
        c.write(out);
    }
    ASSERT_TRUE(checkFile(kClean, options()).valid());
    const long before = maxRssKiB();
    const auto start = std::chrono::steady_clock::now();
    const Report r = checkFile(path, options());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long grown = maxRssKiB() - before;
    fs::remove(path);

    EXPECT_EQ(r.status, Status::Checked);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(exitStatus(r), 2);
    EXPECT_NE(allErrors(r).find(c.error), std::string::npos) << allErrors(r);
    EXPECT_LT(seconds, 5.0);
#if !defined(__SANITIZE_ADDRESS__)
    // The longest value allowed, in UTF-16, and the parser's buffers.
    EXPECT_LT(grown, 200 * 1024) << "peak memory grew by " << grown << " KiB";
#else
    (void)grown;
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckHostile, testing::ValuesIn(kHostile), zorv::test::ByName());

// The longest value allowed is read as any other.
TEST(CheckHostile, AValueOfExactlyTheLimitIsRead)
{
    const std::string path = zorv::test::tempPath("value-at-limit.xml");
    {
        std::ofstream out(path, std::ios::binary);
        out << kTextOpen << std::string(zorv::check::kMaxValueLength, 'v') << kTextClose;
    }
    const Report r = checkFile(path, options());
    fs::remove(path);
    EXPECT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.annotations[4], 1u);
}

// ---- Torn files and bytes that are not text -------------------------------------

// `text` as UTF-16LE with a byte order mark.
std::string utf16le(const std::string& text)
{
    const std::u16string u = zorv::support::utf16FromUtf8(text);
    std::string out = "\xFF\xFE";
    for (char16_t c : u) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::string cleanAs(const std::string& encoding)
{
    return replaced(cleanText(), "encoding=\"UTF-8\"", "encoding=\"" + encoding + "\"");
}

// The line of the n-th `what` in `text`, counted from 1.
std::string lineOf(const std::string& text, const std::string& what, int n)
{
    return std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(nth(text, what, n)), '\n') + 1);
}

TEST(CheckTorn, ANulOrAByteThatIsNotTheEncodingIsNotWellFormedWhereItIs)
{
    const std::string clean = cleanText();
    const std::string::size_type middle = nth(clean, "\n  <Dimension_Annotation", 2) + 1;
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const struct {
        const char* name;
        std::string bytes;
        Status status;
        std::string error; // "line:column: message", empty for a valid file
    } cases[] = {
        // Xerces stops at a NUL and took the file for whole.
        {"NulAfterTheRoot", declaration + "<Document/>\n" + std::string(1, '\0') + "<garbage>&&&",
         Status::NotWellFormed, "3:1: a NUL character, which XML does not allow"},
        // What a save mixed with another leaves: a run of NULs.
        {"NulsInTheMiddle", clean.substr(0, middle) + std::string(109362, '\0') + clean.substr(middle),
         Status::NotWellFormed,
         std::to_string(std::count(clean.begin(), clean.begin() + static_cast<long>(middle), '\n') + 1) +
             ":1: a NUL character"},
        {"NulInAValue", replaced(clean, "<Text Value=\"", std::string("<Text Value=\"") + '\0'), Status::NotWellFormed,
         lineOf(clean, "<Text Value=\"", 1) + ":18: a NUL character"},
        // Xerces placed it at the start of the block it decoded, 1:56.
        {"InvalidUtf8OnLine4",
         declaration + "<Document>\n<Text_Annotation>\n<Text Value=\"ab\xFF\"/>\n</Text_Annotation>\n</Document>\n",
         Status::NotWellFormed, "4:16: byte 0xFF is not UTF-8"},
        {"OverlongUtf8",
         declaration + "<Document>\n<Text_Annotation>\n<Text Value=\"\xC0\xAF\"/>\n</Text_Annotation>\n</Document>\n",
         Status::NotWellFormed, "4:14: byte 0xC0 is not UTF-8"},
        // Other encodings: their zero bytes and their high bytes are text.
        {"Utf16", utf16le(cleanAs("UTF-16")), Status::Checked, ""},
        {"Utf16WithANul", utf16le(replaced(cleanAs("UTF-16"), "<Text Value=\"", std::string("<Text Value=\"") + '\0')),
         Status::NotWellFormed, lineOf(clean, "<Text Value=\"", 1) + ":18: a NUL character"},
        {"Latin1", replaced(cleanAs("ISO-8859-1"), "<Note Value=\"NULL\"/>", "<Note Value=\"caf\xE9\"/>"),
         Status::Checked, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = checkFile(writeSample(std::string("torn-") + c.name, c.bytes), options());
        EXPECT_EQ(r.status, c.status) << allErrors(r);
        if (c.error.empty()) {
            EXPECT_TRUE(r.valid()) << allErrors(r);
        } else {
            EXPECT_EQ(exitStatus(r), 3);
            EXPECT_NE(allErrors(r).find(c.error), std::string::npos) << allErrors(r);
        }
    }
}

// What the file puts into paths and messages is cut, so that the output
// stays proportional to the input, not to its square.
TEST(CheckHostile, PathsAndMessagesAreCut)
{
    const std::string name(100000, 'N');
    std::string text = "<Document>";
    for (int i = 0; i < 60; ++i)
        text += "<" + name + ">";
    text += "<Text_Annotation><Text Value=\"t\"/></Text_Annotation>";
    for (int i = 0; i < 60; ++i)
        text += "</" + name + ">";
    text += "</Document>";
    const Report r = checkFile(writeSample("long-names", text), options());
    EXPECT_FALSE(r.valid());
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_LE(r.findings[0].path.size(), zorv::check::kMaxPathLength + 3);
    EXPECT_EQ(r.findings[0].path.substr(0, 11), "/Document/N");
    for (const auto& e : r.errors)
        EXPECT_LE(e.message.size(), zorv::check::kMaxMessageLength + 3);
    EXPECT_LT(zorv::check::textReport(r).size() + zorv::check::problemMessage(r).size(), 20000u);
}

TEST(CheckText, ControlCharactersAreEscaped)
{
    EXPECT_EQ(zorv::check::printable("a\x1b[31mb\x07\x7f\xc2\x9b"
                                     "\xc3\xa9\n"),
              "a\\x1b[31mb\\x07\\x7f\\u009b\xc3\xa9\\x0a");
}


} // namespace
