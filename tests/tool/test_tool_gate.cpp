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

} // namespace
