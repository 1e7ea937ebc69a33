// SPDX-License-Identifier: Apache-2.0
// The limits count what they say (characters, after entity references),
// bound the memory of one item, and leave streaming without per-item state.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Pmi.h"
#include "TestSupport.h"

namespace {

namespace pmi = zorv::pmi;

std::string textItem(const std::string& value)
{
    return "<Document><Text_Annotation><Text Value=\"" + value + "\"/></Text_Annotation></Document>";
}

std::string repeated(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// At the bound and one past it, counted in characters: an emoji is one
// (two UTF-16 units), "&quot;" is one (six bytes).
TEST(ReaderLimits, LengthsAreCharacters)
{
    pmi::Limits l;
    l.maxValueLength = 10;
    l.maxNameLength = 20;
    struct Case {
        const char* what;
        std::string unit;
    };
    for (const Case& c : {Case{"emoji", "\xF0\x9F\x98\x80"}, Case{"quote", "&quot;"}, Case{"letter", "a"}}) {
        EXPECT_NO_THROW(pmi::readMemory(textItem(repeated(c.unit, 10)), l)) << c.what;
        try {
            pmi::readMemory(textItem(repeated(c.unit, 11)), l);
            ADD_FAILURE() << c.what << ": 11 characters read";
        } catch (const pmi::Error& e) {
            EXPECT_NE(std::string(e.what()).find("the value of attribute 'Value' is longer than 10 characters"),
                      std::string::npos)
                << e.what();
            EXPECT_EQ(e.line(), 1u);
            EXPECT_GT(e.column(), 40u) << c.what; // after the start tag, not 0
        }
    }
    // A name of 20 emoji is 20 characters.
    EXPECT_NO_THROW(pmi::readMemory("<Document><" + repeated("\xF0\x9F\x98\x80", 20) + "/></Document>", l));
}

// One item is bounded in elements, attributes and characters, each refused
// at the element past its bound, with its place.
TEST(ReaderLimits, OneItemIsBounded)
{
    pmi::Limits l;
    l.maxItemElements = 1000;
    l.maxItemAttributes = 1000;
    l.maxItemCharacters = 100000;
    std::string wide = "<E";
    for (int i = 0; i < 100; ++i)
        wide += " a" + std::to_string(i) + "=\"v\"";
    wide += "/>\n";
    const std::string ten = repeated(wide, 10);
    struct Case {
        const char* what;
        std::string xml;
        std::string message;
        std::uint64_t line, column;
    };
    const std::vector<Case> cases = {
        {"attributes", "<Document><Capture_Information>\n" + ten + wide + "</Capture_Information></Document>",
         "an annotation or capture of more than 1000 attributes", 12, wide.size()},
        {"characters",
         "<Document><Capture_Information>\n" + repeated("<E v=\"" + std::string(9000, 'x') + "\"/>\n", 12) +
             "</Capture_Information></Document>",
         "an annotation or capture of more than 100000 characters in its names and values", 13, 9010},
        {"elements",
         "<Document><Capture_Information>\n" + repeated("<E/>\n", 1000) + "</Capture_Information></Document>",
         "an annotation or capture of more than 1000 elements", 1001, 5},
    };
    for (const Case& c : cases) {
        try {
            pmi::readMemory(c.xml, l);
            ADD_FAILURE() << c.what << " read";
        } catch (const pmi::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.line(), c.line) << c.what;
            EXPECT_EQ(e.column(), c.column) << c.what;
        }
    }
    // Each item is counted on its own: ten items of 900 attributes read.
    const std::string item = "<Capture_Information>" + repeated(wide, 9) + "</Capture_Information>\n";
    EXPECT_EQ(pmi::readMemory("<Document>" + repeated(item, 10) + "</Document>", l).items.size(), 10u);
}

// The parser keeps every distinct name of the file to its end, whatever the
// items: new names are refused past their number or their characters, with
// the place of their element, however many times the known ones recur.
TEST(ReaderLimits, DistinctNamesAreBounded)
{
    pmi::Limits l;
    l.maxDistinctNames = 50;
    l.maxNameCharacters = 400;
    auto lines = [](int n, const std::string& before, const std::string& after) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += before + std::to_string(i) + after + "\n";
        return out;
    };
    struct Case {
        const char* what;
        std::string xml;
        std::string message; // empty: read
        std::uint64_t line, column;
    };
    // "Document" is the first name; the 49 after it fill the bound.
    const std::vector<Case> cases = {
        {"elements", "<Document>\n" + lines(60, "<n", "/>") + "</Document>",
         "element 'n49' is beyond 50 distinct element and attribute names", 51, 7},
        {"attributes", "<Document>\n" + lines(60, "<E a", "=\"1\"/>") + "</Document>",
         "attribute 'a48' is beyond 50 distinct element and attribute names", 50, 13},
        {"characters", "<Document>\n" + lines(20, "<" + std::string(30, 'n'), "/>") + "</Document>",
         "element '" + std::string(30, 'n') +
             "12' makes the distinct element and attribute names longer than 400 "
             "characters in all",
         14, 36},
        {"recurring", "<Document>\n" + repeated(lines(40, "<n", " a=\"1\"/>"), 1000) + "</Document>", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.message.empty()) {
            EXPECT_EQ(pmi::readMemory(c.xml, l).items.size(), 40000u);
            continue;
        }
        try {
            pmi::readMemory(c.xml, l);
            ADD_FAILURE() << "read";
        } catch (const pmi::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
        }
    }
    // At the defaults, a file of a million items of new names (which took
    // the parser 330 MB) stops at the 10,000th name.
    struct : pmi::Sink {
        void item(pmi::Item&&, std::uint64_t, std::uint64_t) override {}
    } sink;
    const std::string many = "<Document>\n" + lines(20000, "<n", "/>") + "</Document>";
    try {
        pmi::streamMemory(many, sink);
        ADD_FAILURE() << "read";
    } catch (const pmi::Error& e) {
        EXPECT_NE(std::string(e.what()).find("element 'n9999' is beyond 10000 distinct"), std::string::npos)
            << e.what();
        EXPECT_EQ(e.line(), 10001u);
    }
}

// The parser's check for repeated attribute names costs the square of their
// number: a start tag is refused at its '=' past the bound, before the
// parser gathers it (3,000,000 attributes would take it hours).
TEST(ReaderLimits, ManyAttributesAreRefusedBeforeTheParserGathersThem)
{
    std::string xml = "<Document>\n<Text_Annotation";
    for (int i = 0; i < 3000000; ++i)
        xml += " a" + std::to_string(i) + "='>'";
    xml += "/></Document>";
    const auto t0 = std::chrono::steady_clock::now();
    try {
        pmi::readMemory(xml);
        ADD_FAILURE() << "read";
    } catch (const pmi::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "zorv::pmi::readMemory: memory: not a file of this format: more than 256 attributes on one element");
        EXPECT_EQ(e.line(), 2u);
        // The 257th "=": after "<Text_Annotation" and 256 attributes " aN='>'"
        // (7 characters for N < 10, 8 below 100, 9 from 100), in " a256=".
        EXPECT_EQ(e.column(), 16u + 10 * 7 + 90 * 8 + 156 * 9 + 6);
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
}

// A sink that wants no items gets none, and pays nothing for them; the
// places and the limits are as for any sink.
TEST(ReaderLimits, ASinkThatWantsNoItems)
{
    class PlacesOnly final : public pmi::Sink {
    public:
        void item(pmi::Item&&, std::uint64_t, std::uint64_t) override { ++items; }
        bool wantsItems() const override { return false; }
        bool wantsPlaces() const override { return true; }
        void element(const pmi::Place& p) override { paths.emplace_back(p.path); }
        int items = 0;
        std::vector<std::string> paths;
    };
    PlacesOnly sink;
    pmi::streamMemory("<Document><Text_Annotation><Text Value=\"t\"/></Text_Annotation><X/></Document>", sink);
    EXPECT_EQ(sink.items, 0);
    EXPECT_EQ(sink.paths, (std::vector<std::string>{"/Document", "/Document/Text_Annotation[1]",
                                                    "/Document/Text_Annotation[1]/Text", "/Document/X"}));
    pmi::Limits l;
    l.maxItemElements = 2;
    PlacesOnly refused;
    EXPECT_THROW(pmi::streamMemory("<Document><A><b/><c/></A></Document>", refused, l), pmi::Error);
}

#if !defined(_WIN32)
class Nothing final : public pmi::Sink {
public:
    void item(pmi::Item&&, std::uint64_t, std::uint64_t) override {}
};

// The peak memory of a child process that streams `items` small items.
long peakKilobytesStreaming(int items)
{
    const std::string path = zorv::test::tempPath("limits-items-" + std::to_string(items) + ".xml");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The file is written a line at a time, so that no copy of it in
        // memory counts.
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs("<Document>\n", file);
        for (int i = 0; i < items; ++i)
            std::fputs("<X/>\n", file);
        std::fputs("</Document>\n", file);
        std::fclose(file);
        Nothing sink;
        pmi::stream(path, sink);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::FILE* out = std::fopen((path + ".kb").c_str(), "w");
        std::fprintf(out, "%ld", usage.ru_maxrss);
        std::fclose(out);
        ::_exit(0);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return std::stol(zorv::test::readFile(path + ".kb"));
}

// Streaming keeps nothing per item once it is handed on: a million items
// take no more memory than a hundred thousand (the parser's list of the
// root's children used to grow by 17 bytes an item).
TEST(ReaderLimits, StreamingKeepsNothingPerItem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's quarantine holds freed memory";
#endif
    const long few = peakKilobytesStreaming(100000);
    const long many = peakKilobytesStreaming(1000000);
    EXPECT_LT(many - few, 8000) << few << " KB for 100,000 items, " << many << " KB for 1,000,000";
}
#endif

} // namespace
