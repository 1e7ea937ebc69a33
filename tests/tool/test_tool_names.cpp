// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check on files, schemas and report folders named in any script:
// every name reaches the program whole and is opened as given (on Windows,
// outside the ANSI code page too: the arguments in UTF-16, the wide file
// calls), and the report names the files as the user wrote them.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Named {
    const char* name;
    const char* stem; // of the file, and so of its report
};

// Latin-1, CJK (no Western code page has it), beyond the BMP (a surrogate
// pair in UTF-16), and a blank and a quote that the command line must keep.
const Named kNames[] = {
    {"Latin", "pièce é"},
    {"Chinese", "零件 中"},
    {"BeyondBmp", "part 😀"},
    {"Quoted", "it's \"one\""},
};

void PrintTo(const Named& n, std::ostream* os) { *os << n.name; }

class ToolNames : public testing::TestWithParam<Named> {};

TEST_P(ToolNames, FileSchemaAndReportFolderOpenAsGiven)
{
    const Named& n = GetParam();
#if defined(_WIN32)
    if (std::string(n.stem).find('"') != std::string::npos)
        GTEST_SKIP() << "Windows names cannot hold '\"'";
#endif
    const std::string dir = zorv::test::tempPath(std::string("in ") + n.stem);
    fs::create_directories(fs::u8path(dir));
    const std::string file = dir + "/" + n.stem + ".xml";
    fs::copy_file(fs::u8path(ZORV_TOOL_SAMPLES "/clean.xml"), fs::u8path(file));
    const std::string schema = dir + "/" + n.stem + ".xsd";
    fs::copy_file(fs::u8path(ZORV_PMI_SCHEMA_SOURCE), fs::u8path(schema));
    const std::string reports = dir + "/reports " + n.stem;

    const std::string out = zorv::test::tempPath(std::string(n.name) + ".out");
    const std::string err = zorv::test::tempPath(std::string(n.name) + ".err");
    const int status = zorv::test::runProgram(ZORV_CHECK_EXE, {"--schema", schema, "--report", reports, file}, "", out,
                                              err);
    const std::string text = zorv::test::readFile(out);
    const std::string messages = zorv::test::readFile(err);
    EXPECT_EQ(status, 0) << text << messages;
    EXPECT_NE(text.find("file                        " + file + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("schema                      " + schema + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("valid                       yes\n"), std::string::npos) << text;
    const std::string page = reports + "/" + n.stem + ".html";
    EXPECT_NE(messages.find("wrote " + page + "\n"), std::string::npos) << messages;
    ASSERT_TRUE(fs::is_regular_file(fs::u8path(page))) << page;
    EXPECT_EQ(zorv::test::readFile(page).rfind("<!DOCTYPE html>", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolNames, testing::ValuesIn(kNames), zorv::test::ByName());

} // namespace
