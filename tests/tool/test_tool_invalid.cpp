// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check on files that are not valid and on files that are not XML.
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Checker.h"
#include "ReportOutput.h"
#include "TestSupport.h"
#include "ToolCases.h"
#include "ToolTest.h"

namespace fs = std::filesystem;
using namespace zorv::test::tool;

namespace {

// ---- Files that are not valid --------------------------------------------------

class CheckInvalid : public testing::TestWithParam<InvalidCase> {};

// Each case runs the clean sample's text through its own mutate function and saves the result
// under the case's name. The assertions then cover the whole chain: status, exit status, first
// position, error text and the printed message.
TEST_P(CheckInvalid, IsRejectedWithFileAndPosition)
{
    const InvalidCase& c = GetParam();
    const std::string path = writeSample(c.name, c.mutate(cleanText()));
    const Report r = checkFile(path, options());
    EXPECT_EQ(r.status, Status::Checked);
    EXPECT_FALSE(r.valid());
    // 2 means the file was checked and failed; a file that is empty or not well-formed gives 3 in
    // CheckNotXml below.
    EXPECT_EQ(exitStatus(r), 2);
    // This has to be an ASSERT, because the next line reads errors[0], which does not exist in an
    // empty vector.
    ASSERT_FALSE(r.errors.empty());
    EXPECT_GT(r.errors[0].line, 0u);
    // The expected text may stand in any of the kept errors, since one change to the file can
    // cause several.
    EXPECT_NE(allErrors(r).find(c.error), std::string::npos) << allErrors(r);
    // Said in words, not as the schema's regular expression.
    for (const auto& e : r.errors)
        EXPECT_LT(e.message.size(), 160u) << e.message;
    const std::string message = zorv::check::problemMessage(r);
    EXPECT_NE(message.find(path + " is not valid against "), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckInvalid, testing::ValuesIn(kInvalid), zorv::test::ByName());

TEST(CheckInvalid, KeepsOnlyTheFirstErrorsButCountsAll)
{
    std::string text = "<Document>";
    // Each empty annotation brings exactly one error, so the number of rounds is the errorCount
    // expected below.
    for (int i = 0; i < 30; ++i)
        text += "<Text_Annotation/>";
    text += "</Document>";
    Options o = options();
    // The cap limits the messages that are kept, not the count: 30 errors with 5 kept leave the
    // "25 more" of the message.
    o.maxErrors = 5;
    const Report r = checkFile(writeSample("thirty-errors", text), o);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(r.errorCount, 30u);
    EXPECT_EQ(r.errors.size(), 5u);
    EXPECT_NE(zorv::check::problemMessage(r).find("and 25 more"), std::string::npos);
}

// The file is judged by the schema it is checked against, never by one that
// it names itself.
TEST(CheckInvalid, IgnoresTheSchemaThatTheFileNames)
{
    const std::string permissive = zorv::test::tempPath("permissive.xsd");
    // With processContents="skip" this schema accepts any child of Document. If the checker
    // followed the file's hint, Unknown would pass and the file would come out valid.
    zorv::test::writeFile(permissive, R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Document"><xs:complexType><xs:sequence>
    <xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)");
    const std::string text = "<Document xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xsi:noNamespaceSchemaLocation=\"" +
                             permissive + "\"><Unknown/></Document>";
    const Report r = checkFile(writeSample("names-a-schema", text), options());
    EXPECT_FALSE(r.valid());
    // The error must be about the element itself, so that a rejection for some other reason does
    // not pass the test.
    EXPECT_NE(allErrors(r).find("Unknown"), std::string::npos) << allErrors(r);
}

// The streaming reader agrees with the DOM validation of the schema tests.
TEST(CheckInvalid, AgreesWithTheSchemaSamples)
{
    for (const char* kind : {"valid", "invalid"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(ZORV_SCHEMA_DOCUMENTS) / kind)) {
            SCOPED_TRACE(entry.path().string());
            const Report r = checkFile(entry.path().string(), options());
            // The folder's name is the expected verdict, so a sample added to either folder is
            // covered without a change here.
            EXPECT_EQ(r.valid(), std::string(kind) == "valid") << allErrors(r);
        }
    }
}

// ---- Files that are not XML at all ----------------------------------------------

struct NotXmlCase {
    const char* name;
    std::string text;
    Status status;
    // The test joins this directly to the path, which is why each text starts with a colon.
    const char* message; // a part of problemMessage
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NotXmlCase.
void PrintTo(const NotXmlCase& c, std::ostream* os) { *os << c.name; }

const NotXmlCase kNotXml[] = {
    {"Empty", "", Status::Empty, ": empty file\n"},
    {"OnlyBlanks", "  \n\n", Status::NotWellFormed, ": not well-formed: "},
    {"Unclosed", "<Document>\n  <Text_Annotation>\n", Status::NotWellFormed, ": not well-formed: "},
    {"Garbage", "PK\x03\x04 not xml", Status::NotWellFormed, ": not well-formed: "},
    {"TwoRoots", "<Document/>\n<Document/>\n", Status::NotWellFormed, ":2:1: "},
};

class CheckNotXml : public testing::TestWithParam<NotXmlCase> {};

TEST_P(CheckNotXml, IsToldApartFromInvalid)
{
    const NotXmlCase& c = GetParam();
    const std::string path = writeSample(std::string("notxml-") + c.name, c.text);
    const Report r = checkFile(path, options());
    EXPECT_EQ(r.status, c.status) << allErrors(r);
    EXPECT_EQ(exitStatus(r), 3);
    const std::string message = zorv::check::problemMessage(r);
    EXPECT_NE(message.find(path + c.message), std::string::npos) << message;
    EXPECT_EQ(message.find("not valid against"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckNotXml, testing::ValuesIn(kNotXml), zorv::test::ByName());


// Xerces lists every element that a content model allows; after a
// roughness field that is over a hundred names.
TEST(CheckInvalid, UnexpectedRoughnessFieldMessageIsShort)
{
    // The replacement ends with the text it replaces, so the sample's own field keeps its tag and
    // follows the inserted one.
    const std::string text = replaced(cleanText(), "<Field_", "<Field_100 Value=\"x\"/>\n    <Field_");
    const Report r = checkFile(writeSample("roughness-field-100", text), options());
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].message.find("Field_100"), std::string::npos) << r.errors[0].message;
    EXPECT_LT(r.errors[0].message.size(), 160u) << r.errors[0].message;
}


} // namespace
