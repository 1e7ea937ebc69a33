// SPDX-License-Identifier: Apache-2.0
// The checking tool refuses what the reader refuses: every document type
// declaration, the bare one too, and processing instructions, each at its
// place, with the exit status of a file that fails its check. Both pass
// their bytes through one check, so that a fault in them is told in the
// same words at the same line and column by either.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Checker.h"
#include "Pmi.h"
#include "TestSupport.h"
#include "ZorvSupport.h"

namespace {

using zorv::check::checkFile;
using zorv::check::exitStatus;
using zorv::check::inputLimits;
using zorv::check::Options;
using zorv::check::Report;

std::string replacedOnce(std::string text, const std::string& from, const std::string& to)
{
    const std::string::size_type at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ToolGate, RefusesWhatTheReaderRefuses)
{
    const std::string clean = zorv::test::readFile(std::string(ZORV_TOOL_SAMPLES) + "/clean.xml");
    struct Case {
        const char* name;
        std::string from, to;
        std::string message;
        std::uint64_t line, column;
    };
    const std::vector<Case> cases = {
        {"bare-doctype", "<Document>", "<!DOCTYPE Document>\n<Document>", "document type declaration", 4, 1},
        {"system-doctype", "<Document>", "<!DOCTYPE Document SYSTEM \"x.dtd\">\n<Document>",
         "document type declaration", 4, 1},
        {"processing-instruction", "<Document>", "<Document><?render fast?>", "processing instruction", 4, 26},
    };
    for (const Case& c : cases) {
        const std::string text = replacedOnce(clean, c.from, c.to);
        const std::string path = zorv::test::tempPath(std::string("gate-") + c.name + ".xml");
        zorv::test::writeFile(path, text);
        Options o;
        o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
        const Report r = checkFile(path, o);
        EXPECT_NE(exitStatus(r), 0) << c.name;
        ASSERT_FALSE(r.errors.empty()) << c.name;
        EXPECT_NE(r.errors.back().message.find(c.message), std::string::npos)
            << c.name << ": " << r.errors.back().message;
        EXPECT_EQ(r.errors.back().line, c.line) << c.name;
        EXPECT_EQ(r.errors.back().column, c.column) << c.name;
        // And the reader refuses the same file.
        EXPECT_THROW(zorv::pmi::read(path), zorv::pmi::Error) << c.name;
    }
}

// `utf8` in another encoding, named in its XML declaration: with a byte
// order mark for UTF-16 and UTF-32 (but for big-endian UTF-32 that begins
// with a declaration, whose "<?" makes it known), byte for byte for
// ISO-8859-1 (its characters are ASCII).
std::string encoded(const std::string& utf8, const std::string& encoding)
{
    std::string text = replacedOnce(utf8, "encoding=\"UTF-8\"", "encoding=\"" + encoding + "\"");
    if (encoding == "ISO-8859-1")
        return text;
    if (encoding == "UTF-8 BOM")
        return "\xEF\xBB\xBF" + utf8;
    const std::u16string units = zorv::support::utf16FromUtf8(text);
    std::u32string points;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size())
            points += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
        else
            points += u;
    }
    const bool wide = encoding.rfind("UTF-32", 0) == 0;
    const bool big = encoding.find("BE") != std::string::npos;
    std::string out = wide  ? (big ? (text.rfind("<?", 0) == 0 ? std::string() : std::string("\0\0\xFE\xFF", 4))
                                   : std::string("\xFF\xFE\0\0", 4))
                      : big ? "\xFE\xFF"
                            : "\xFF\xFE";
    const unsigned width = wide ? 4 : 2;
    auto put = [&](char32_t u) {
        for (unsigned b = 0; b < width; ++b)
            out += static_cast<char>(u >> (8 * (big ? width - 1 - b : b)) & 0xFF);
    };
    if (wide)
        for (const char32_t u : points)
            put(u);
    else
        for (const char16_t u : units)
            put(u);
    return out;
}

// The same bytes, given to the reader under the tool's limits and to the
// tool: the same cause, in the same words, at the same place; the tool's
// status says not well-formed where the reader does. The faults that are
// not of UTF-8 alone are placed alike in the other encodings, whose code
// units the check follows as the parser decodes them.
TEST(ToolGate, TheReaderAndTheToolPlaceEveryFaultOfTheBytesAlike)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string head = xml + "<Document>\n<Text_Annotation>\n<Text Value=\"";
    const std::string tail = "\"/>\n</Text_Annotation>\n</Document>\n";
    std::string attributes = xml + "<Document>\n<Text_Annotation";
    for (int i = 0; i < 65; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    const std::uint64_t sixtyFifth = attributes.rfind('=') - attributes.rfind('\n');
    attributes += "/>\n</Document>\n";
    // 6 bytes (or code units) a character of the longest value, and 1024 for
    // the rest.
    const std::uint64_t run = 6 * std::uint64_t{zorv::check::kMaxValueLength} + 1024;
    // In which encodings a case is tried besides UTF-8.
    const std::vector<std::string> all = {"UTF-8 BOM", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "ISO-8859-1"};
    const std::vector<std::string> few = {"UTF-16LE", "ISO-8859-1"};
    struct Case {
        const char* name;
        std::string bytes;
        std::string cause;
        std::uint64_t line, column;
        const std::vector<std::string>* encodings;
    };
    const std::vector<Case> cases = {
        {"nul", head + "ab" + std::string(1, '\0') + tail, "a NUL character", 4, 16, &all},
        // Columns count UTF-16 units: U+00E9 one, U+1F600 two.
        {"not-utf8-after-wide", head + "\xC3\xA9\xF0\x9F\x98\x80\xFF" + tail, "byte 0xFF is not UTF-8", 4, 17, nullptr},
        {"overlong-form", head + "\xC0\xAF" + tail, "byte 0xC0 is not UTF-8", 4, 14, nullptr},
        {"cut-character", head + "\xE2\x82x" + tail, "byte 0x78 is not UTF-8", 4, 15, nullptr},
        {"crlf-lines", "<?xml version=\"1.0\"?>\r\n<Document>\r\n\r\n<Text_Annotation>\r<Text Value=\"ab\xFE" + tail,
         "byte 0xFE is not UTF-8", 5, 16, nullptr},
        {"crlf-lines-nul",
         "<?xml version=\"1.0\"?>\r\n<Document>\r\n\r\n<Text_Annotation>\r<Text Value=\"ab" + std::string(1, '\0') +
             tail,
         "a NUL character", 5, 16, &all},
        {"bare-doctype", xml + "<!-- a -->\n<!DOCTYPE Document>\n<Document/>\n", "a document type declaration", 3, 1,
         &all},
        {"first-doctype", "<!DOCTYPE Document>\n<Document/>\n", "a document type declaration", 1, 1, &all},
        // Refused by the parsers' handlers, after the byte check, where the
        // instruction ends.
        {"processing-instruction", xml + "<Document>\n  <?render fast?>\n</Document>\n", "a processing instruction", 3,
         18, &all},
        {"attributes", attributes, "more than 64 attributes on one element", 3, sixtyFifth, &all},
        {"run-without-markup", head + std::string(run + 1, 'z') + tail,
         "more than " + std::to_string(run) + " bytes without markup", 4, 2 + run, &few},
    };
    Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    // Xerces built with the Windows transcoder has no UTF-32: the parser
    // refuses such a file whole, and its faults are nobody's to place.
    auto decoded = [&](const std::string& encoding) {
        try {
            zorv::pmi::readMemory(encoded(xml + "<Document/>\n", encoding));
            return true;
        } catch (const zorv::pmi::Error& e) {
            EXPECT_NE(std::string(e.what()).find("converter"), std::string::npos) << encoding << ": " << e.what();
            return false;
        }
    };
    for (const Case& c : cases) {
        std::vector<std::string> encodings = {"UTF-8"};
        if (c.encodings != nullptr)
            for (const std::string& encoding : *c.encodings)
                if (decoded(encoding))
                    encodings.push_back(encoding);
        for (const std::string& encoding : encodings) {
            SCOPED_TRACE(std::string(c.name) + " in " + encoding);
            const std::string bytes = encoding == "UTF-8" ? c.bytes : encoded(c.bytes, encoding);
            // A run is of the encoding's code units.
            std::string cause = c.cause;
            if (encoding != "UTF-8" && encoding != "UTF-8 BOM")
                cause = replacedOnce(cause, " bytes without", " code units without");
            std::string readerMessage;
            std::uint64_t readerLine = 0, readerColumn = 0;
            try {
                zorv::pmi::readMemory(bytes, inputLimits());
                ADD_FAILURE() << "the reader took it";
            } catch (const zorv::pmi::Error& e) {
                readerMessage = e.what();
                readerLine = e.line();
                readerColumn = e.column();
            }
            const std::string path = zorv::test::tempPath(std::string("gate-bytes-") + c.name + ".xml");
            zorv::test::writeFile(path, bytes);
            const Report r = checkFile(path, o);
            ASSERT_EQ(r.errors.size(), 1u);
            const zorv::check::Error& e = r.errors.front();
            EXPECT_EQ(e.message.find(cause), 0u) << e.message;
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.column, c.column);
            EXPECT_EQ(readerLine, e.line);
            EXPECT_EQ(readerColumn, e.column);
            ASSERT_GE(readerMessage.size(), e.message.size());
            EXPECT_EQ(readerMessage.substr(readerMessage.size() - e.message.size()), e.message) << readerMessage;
            EXPECT_EQ(r.status == zorv::check::Status::NotWellFormed,
                      readerMessage.find("not well-formed XML") != std::string::npos)
                << readerMessage;
            EXPECT_NE(exitStatus(r), 0);
        }
    }
}

// The start tags past the tool's limits, given to the reader under those
// limits and to the tool: the same cause, in the same words, at the same
// place. The tool's refusal is its last error (a name the schema does not
// know is an error of validity before it).
TEST(ToolGate, TheReaderAndTheToolRefuseEveryStartTagAlike)
{
    auto lines = [](std::size_t n, const std::string& line) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += line;
        return out;
    };
    std::string names = "<Document>\n";
    for (std::size_t i = 0; i < zorv::check::kMaxDistinctNames + 10; ++i)
        names += "<n" + std::to_string(i) + "/>\n";
    names += "</Document>\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string cause;
        std::uint64_t line, column;
    };
    const std::vector<Case> cases = {
        {"depth", "<Document>" + lines(zorv::check::kMaxDepth + 10, "<a>"),
         "element 'a' is nested deeper than 64 elements", 1, 11 + 3 * 64},
        {"value",
         "<Document>\n<Text_Annotation>\n<Text Value=\"" + std::string(zorv::check::kMaxValueLength + 1, 'v') +
             "\"/>\n</Text_Annotation>\n</Document>\n",
         "the value of attribute 'Value' is longer than 10000000 characters", 3, 10000018},
        {"elements-in-one-item",
         "<Document>\n<Text_Annotation>\n" + lines(zorv::check::kMaxItemElements + 10, "<a/>\n") +
             "</Text_Annotation>\n</Document>\n",
         "an annotation or capture of more than 100000 elements", 100002, 5},
        // "Document" is the first name.
        {"distinct-names", names, "element 'n1023' is beyond 1024 distinct element and attribute names", 1025, 9},
    };
    Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string readerMessage;
        std::uint64_t readerLine = 0, readerColumn = 0;
        try {
            zorv::pmi::readMemory(c.bytes, inputLimits());
            ADD_FAILURE() << "the reader took it";
        } catch (const zorv::pmi::Error& e) {
            readerMessage = e.what();
            readerLine = e.line();
            readerColumn = e.column();
        }
        EXPECT_NE(readerMessage.find("not a file of this format: " + c.cause), std::string::npos) << readerMessage;
        EXPECT_EQ(readerLine, c.line);
        EXPECT_EQ(readerColumn, c.column);
        const std::string path = zorv::test::tempPath(std::string("gate-tags-") + c.name + ".xml");
        zorv::test::writeFile(path, c.bytes);
        const Report r = checkFile(path, o);
        ASSERT_FALSE(r.errors.empty());
        const zorv::check::Error& e = r.errors.back();
        EXPECT_EQ(e.message.find(c.cause), 0u) << e.message;
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.column, c.column);
        EXPECT_NE(exitStatus(r), 0);
    }
}

// What save() writes within the limits reads back, by the reader and the
// tool alike: 7,000,000 '"' are 42 MB of "&quot;", and 6,000,000 emoji are
// 12,000,000 UTF-16 units but as many characters as they are.
TEST(ToolGate, TheLibrarysOwnLongTextsReadBack)
{
    for (const std::string& text : {std::string(7000000, '"'), [] {
                                        std::string s;
                                        for (int i = 0; i < 6000000; ++i)
                                            s += "\xF0\x9F\x98\x80";
                                        return s;
                                    }()}) {
        zorv::pmi::DisplayInformation shown;
        shown.placement = zorv::pmi::Placement{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
        zorv::pmi::Document d;
        d.items.emplace_back(zorv::pmi::Text{text, {shown}});
        const std::string path = zorv::test::tempPath("gate-long-text.xml");
        zorv::pmi::save(d, path);
        const zorv::pmi::Document back = zorv::pmi::read(path);
        EXPECT_EQ(std::get<zorv::pmi::Text>(back.items.at(0)).text, text);
        Options o;
        o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
        const Report r = checkFile(path, o);
        // Checked and valid (its findings, of an annotation without a place,
        // are the report's matter).
        EXPECT_EQ(r.status, zorv::check::Status::Checked);
        EXPECT_TRUE(r.errors.empty()) << r.errors.at(0).message;
    }
}

} // namespace
