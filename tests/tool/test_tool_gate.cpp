// SPDX-License-Identifier: Apache-2.0
// The checking tool refuses what the reader refuses: every document type
// declaration, the bare one too, and processing instructions, each at its
// place, with the exit status of a file that fails its check.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Checker.h"
#include "Pmi.h"
#include "TestSupport.h"

namespace {

using zorv::check::checkFile;
using zorv::check::exitStatus;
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
