// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check: its checking unit on a clean sample and on variants with one
// fault each, and the program itself (exit status, standard output and
// error, JSON) as a user runs it.
#include <sys/stat.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Checker.h"
#include "ReportOutput.h"
#include "SchemaLocation.h"
#include "TestSupport.h"
#include "Usage.h"
#include "ZorvSupport.h"

namespace fs = std::filesystem;
using zorv::check::checkFile;
using zorv::check::exitStatus;
using zorv::check::FindingKind;
using zorv::check::Options;
using zorv::check::Report;
using zorv::check::Status;

namespace {

const std::string kSamples = ZORV_TOOL_SAMPLES;
const std::string kClean = kSamples + "/clean.xml";

Options options()
{
    Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    return o;
}

std::string cleanText() { return zorv::test::readFile(kClean); }

// Where the n-th (1-based) occurrence of `what` starts in `text`.
std::string::size_type nth(const std::string& text, const std::string& what, int n)
{
    std::string::size_type at = std::string::npos;
    for (int i = 0; i < n; ++i) {
        at = text.find(what, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos)
            throw std::runtime_error("sample has no occurrence " + std::to_string(n) + " of: " + what);
    }
    return at;
}

// `text` with the n-th occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to, int n = 1)
{
    return text.replace(nth(text, from, n), from.size(), to);
}

// `text` without the n-th element that starts with `open` and ends with the
// first `close` after it.
std::string removed(const std::string& text, const std::string& open, const std::string& close, int n = 1)
{
    const std::string::size_type at = nth(text, open, n);
    const std::string::size_type end = text.find(close, at);
    return text.substr(0, at) + text.substr(end + close.size());
}

std::string writeSample(const std::string& name, const std::string& text)
{
    const std::string path = zorv::test::tempPath(name + ".xml");
    zorv::test::writeFile(path, text);
    return path;
}

std::string allFindings(const Report& r)
{
    std::string s;
    for (const auto& f : r.findings)
        s += std::string(zorv::check::kindName(f.kind)) + " " + f.path + ": " + f.message + "\n";
    return s;
}

std::string allErrors(const Report& r)
{
    std::string s;
    for (const auto& e : r.errors)
        s += std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message + "\n";
    return s;
}

// ---- The clean sample ---------------------------------------------------------

TEST(CheckClean, IsValidWithoutFindingsAndCountsEverything)
{
    const Report r = checkFile(kClean, options());
    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.findingTotal(), 0u) << allFindings(r);
    EXPECT_EQ(exitStatus(r), 0);

    // Three dimensions, a tolerance with a datum target inside it, a datum
    // target, a roughness, a text and a flag note.
    const std::array<std::uint64_t, zorv::check::kAnnotationKinds> annotations = {3, 1, 2, 1, 1, 1};
    EXPECT_EQ(r.annotations, annotations);
    EXPECT_EQ(r.annotationTotal(), 9u);
    EXPECT_EQ(r.displayInformations, 9u);
    EXPECT_EQ(r.leaders, 5u);
    EXPECT_EQ(r.dimensionLines, 3u);
    EXPECT_EQ(r.captures, 2u);
    EXPECT_EQ(r.cameras, 2u);
    EXPECT_EQ(r.clippingPlanes, 2u);
}

// ---- One fault each -------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::string (*mutate)(const std::string&);
    FindingKind kind;
    const char* path;
    const char* message; // a part of the finding's message
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    {"NonUnitPlaneNormal",
     [](const std::string& t) {
         return replaced(t, R"(<Display_Plane_Normal X="    -1.00000000")",
                         R"(<Display_Plane_Normal X="    -1.50000000")");
     },
     FindingKind::NonUnitVector, "/Document/Dimension_Annotation[3]/Display_Information[1]/Display_Plane_Normal",
     "length 1.5,"},
    {"NormalJustBeyondTolerance",
     [](const std::string& t) {
         return replaced(t, R"(<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000")",
                         R"(<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000200")");
     },
     FindingKind::NonUnitVector, "/Document/Dimension_Annotation[1]/Display_Information[1]/Display_Plane_Normal",
     "length 1.000002,"},
    {"NonUnitPrimaryDirection",
     [](const std::string& t) { return replaced(t, R"(Y="    -0.70710678")", R"(Y="    -0.80710678")"); },
     FindingKind::NonUnitVector, "/Document/Text_Annotation[1]/Display_Information[1]/Primary_Direction",
     "length 1.07"},
    {"ZeroClippingPlaneNormal",
     [](const std::string& t) {
         return replaced(t, R"(X="     0.57735027" Y="     0.57735027" Z="     0.57735027")",
                         R"(X="     0.00000000" Y="     0.00000000" Z="     0.00000000")");
     },
     FindingKind::NonUnitVector, "/Document/Capture[2]/Clipping_Plane_Information[2]/Clipping_Plane_Normal",
     "length 0,"},
    {"NanDisplayPoint",
     [](const std::string& t) {
         return replaced(t, R"(<Display_Point X="    -5.00000000")", R"(<Display_Point X="            nan")");
     },
     FindingKind::NonFiniteValue, "/Document/Dimension_Annotation[2]/Display_Information[1]/Display_Point", "X is nan"},
    // A direction that is not finite is reported as such, not as non-unit.
    {"NanInDirection",
     [](const std::string& t) {
         return replaced(t, R"(<Primary_Direction X="     0.00000000" Y="     1.00000000")",
                         R"(<Primary_Direction X="     0.00000000" Y="           -nan")");
     },
     FindingKind::NonFiniteValue, "/Document/Dimension_Annotation[3]/Display_Information[1]/Primary_Direction",
     "Y is -nan"},
    {"InfiniteSecondLeader",
     [](const std::string& t) {
         return replaced(t, R"(<Leader_Head_Point X="     7.00000000")", R"(<Leader_Head_Point X="            inf")");
     },
     FindingKind::NonFiniteValue, "/Document/Dimension_Annotation[1]/Display_Information[1]/Leader_Head_Point[2]",
     "X is inf"},
    {"InfiniteCompositeMagnitude",
     [](const std::string& t) {
         return replaced(t, R"(<Comp_Tol_Magnitude Value="0.040000"/>)", R"(<Comp_Tol_Magnitude Value="-inf"/>)");
     },
     FindingKind::NonFiniteValue, "/Document/Geomtol_Annotation[1]/Comp_Tol_Magnitude[1]", "Value is -inf"},
    {"NanZoom",
     [](const std::string& t) { return replaced(t, R"(<Zoom Value="1.000000"/>)", R"(<Zoom Value="nan"/>)", 2); },
     FindingKind::NonFiniteValue, "/Document/Capture[2]/CameraProperties[1]/Zoom", "Value is nan"},
    {"CaptureWithoutCamera",
     [](const std::string& t) { return removed(t, "<CameraProperties>", "</CameraProperties>", 2); },
     FindingKind::CaptureWithoutCamera, "/Document/Capture[2]", "no CameraProperties"},
    {"FlagNoteWithoutDisplay",
     [](const std::string& t) { return removed(t, "<Display_Information>", "</Display_Information>", 9); },
     FindingKind::AnnotationWithoutDisplay, "/Document/Flagnote_Annotation[1]", "no Display_Information"},
    {"NestedDatumTargetWithoutDisplay",
     [](const std::string& t) { return removed(t, "<Display_Information>", "</Display_Information>", 5); },
     FindingKind::AnnotationWithoutDisplay, "/Document/Geomtol_Annotation[1]/DatumTarget[1]", "no Display_Information"},
    {"AngleScaledAsLength",
     [](const std::string& t) {
         return replaced(t, "<Dimension_Type Value=\"Distance\"/>", "<Dimension_Type Value=\"Angle\"/>");
     },
     FindingKind::AngleScaledAsLength, "/Document/Dimension_Annotation[1]/Dimension_SubType",
     "sub-type LinearDistance, which the writer scales as a length"},
    {"CameraUpNotPerpendicular",
     [](const std::string& t) {
         return replaced(t, R"(<ViewDirectionNormal X="     0.00000000" Y="     2.00000000" Z="     0.00000000")",
                         R"(<ViewDirectionNormal X="     0.00000000" Y="     2.00000000" Z="     0.35265396")");
     },
     FindingKind::CameraUpNotPerpendicular, "/Document/Capture[2]/CameraProperties[1]",
     "is 100.00 degrees from ViewDirection, not 90"},
    {"CameraZeroDirection",
     [](const std::string& t) {
         return replaced(t, R"(<ViewDirection X="     0.00000000" Y="     0.00000000" Z="    -2.00000000")",
                         R"(<ViewDirection X="     0.00000000" Y="     0.00000000" Z="     0.00000000")");
     },
     FindingKind::CameraMissingVector, "/Document/Capture[2]/CameraProperties[1]", "no ViewDirection of length 0"},
    {"ZeroLengthLeader",
     [](const std::string& t) {
         return replaced(t, R"(<Leader_Tail_Point X="    10.00000000" Y="    11.00000000" Z="    12.00000000")",
                         R"(<Leader_Tail_Point X="     7.00000000" Y="     8.00000000" Z="     9.00000000")");
     },
     FindingKind::ZeroLengthLeader, "/Document/Dimension_Annotation[1]/Display_Information[1]/Leader_Tail_Point[2]",
     "head and tail are the same point"},
    {"DuplicateDimensionName",
     [](const std::string& t) {
         return replaced(t, "<Dimension_Annotation Name=\"D3\">", "<Dimension_Annotation Name=\"D1\">");
     },
     FindingKind::DuplicateName, "/Document/Dimension_Annotation[3]",
     "\u201cD1\u201d is also that of the annotation at line 6"},
    {"DuplicateDatumTargetName",
     [](const std::string& t) { return replaced(t, "<Name Value=\"B\"/>", "<Name Value=\"A\"/>"); },
     FindingKind::DuplicateName, "/Document/DatumTarget[1]/Name", "\u201cA\u201d is also that of"},
};

class CheckFault : public testing::TestWithParam<FaultCase> {};

TEST_P(CheckFault, IsTheOneFindingWithItsPath)
{
    const FaultCase& c = GetParam();
    const Report r = checkFile(writeSample(c.name, c.mutate(cleanText())), options());
    ASSERT_TRUE(r.valid()) << allErrors(r);
    ASSERT_EQ(r.findingTotal(), 1u) << allFindings(r);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, c.kind);
    EXPECT_EQ(r.findingCounts[static_cast<std::size_t>(c.kind)], 1u);
    EXPECT_EQ(r.findings[0].path, c.path);
    EXPECT_NE(r.findings[0].message.find(c.message), std::string::npos) << r.findings[0].message;
    EXPECT_EQ(exitStatus(r), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckFault, testing::ValuesIn(kFaults), zorv::test::ByName());

// What is not a fault: the "%15.8f" rounding of unit vectors (the sample's
// 0.70710678 and 0.57735027 components), a deviation inside the tolerance,
// and the camera's vectors, which the writer scales.
TEST(CheckTolerance, AcceptsRoundingAndScaledCameraVectors)
{
    const std::string within = replaced(
        cleanText(), R"(<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000")",
        R"(<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000050")");
    const Report r = checkFile(writeSample("within-tolerance", within), options());
    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.findingTotal(), 0u) << allFindings(r);
}

TEST(CheckFindings, AreCountedInFullButListedUpToTheLimit)
{
    // Ten text annotations without display information.
    std::string text = "<Document>";
    for (int i = 0; i < 10; ++i)
        text += R"(<Text_Annotation><Text Value="t"/></Text_Annotation>)";
    text += "</Document>";
    Options o = options();
    o.maxFindings = 3;
    const Report r = checkFile(writeSample("ten-findings", text), o);
    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.findingTotal(), 10u);
    ASSERT_EQ(r.findings.size(), 3u);
    EXPECT_EQ(r.findings[2].path, "/Document/Text_Annotation[3]");
    EXPECT_NE(zorv::check::textReport(r).find("7 more findings not listed"), std::string::npos);
}

// ---- Files that are not valid --------------------------------------------------

struct InvalidCase {
    const char* name;
    std::string (*mutate)(const std::string&);
    const char* error; // a part of the first error, "line:column: message"
};

void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

const InvalidCase kInvalid[] = {
    {"MissingAttribute", [](const std::string& t) { return replaced(t, R"( Z="    30.00000000")", ""); },
     "18:63: missing required attribute 'Z'"},
    {"CoordinateWithoutBlanks",
     [](const std::string& t) { return replaced(t, R"(X="    10.00000000")", R"(X="10.00000000")"); },
     "'10.00000000' is not a number in the 15-character fixed format"},
    {"FiveDecimals", [](const std::string& t) { return replaced(t, R"(Value="25.000000")", R"(Value="25.00000")"); },
     "'25.00000' is not a number with six decimals"},
    {"WrongChildOrder",
     [](const std::string& t) {
         return replaced(t, "<Dimension_Type Value=\"Distance\"/>\n    <Dimension_SubType Value=\"LinearDistance\"/>",
                         "<Dimension_SubType Value=\"LinearDistance\"/>\n    <Dimension_Type Value=\"Distance\"/>");
     },
     "element 'Dimension_SubType' is not allowed"},
    {"OtherRoot", [](const std::string&) { return std::string("<?xml version=\"1.0\"?>\n<PMI/>\n"); },
     "no declaration found for element 'PMI'"},
};

class CheckInvalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(CheckInvalid, IsRejectedWithFileAndPosition)
{
    const InvalidCase& c = GetParam();
    const std::string path = writeSample(c.name, c.mutate(cleanText()));
    const Report r = checkFile(path, options());
    EXPECT_EQ(r.status, Status::Checked);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(exitStatus(r), 2);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_GT(r.errors[0].line, 0u);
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
    for (int i = 0; i < 30; ++i)
        text += "<Text_Annotation/>";
    text += "</Document>";
    Options o = options();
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
    EXPECT_NE(allErrors(r).find("Unknown"), std::string::npos) << allErrors(r);
}

// The streaming reader agrees with the DOM validation of the schema tests.
TEST(CheckInvalid, AgreesWithTheSchemaSamples)
{
    for (const char* kind : {"valid", "invalid"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(ZORV_SCHEMA_DOCUMENTS) / kind)) {
            SCOPED_TRACE(entry.path().string());
            const Report r = checkFile(entry.path().string(), options());
            EXPECT_EQ(r.valid(), std::string(kind) == "valid") << allErrors(r);
        }
    }
}

// ---- Files that are not XML at all ----------------------------------------------

struct NotXmlCase {
    const char* name;
    std::string text;
    Status status;
    const char* message; // a part of problemMessage
};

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

// ---- Hostile files ------------------------------------------------------------------

long maxRssKiB();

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
     "2:1: document type declaration"},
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
     "makes its annotation or capture larger than 100000 elements"},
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

// Xerces lists every element that a content model allows; after a
// roughness field that is over a hundred names.
TEST(CheckInvalid, UnexpectedRoughnessFieldMessageIsShort)
{
    const std::string text = replaced(cleanText(), "<Field_", "<Field_100 Value=\"x\"/>\n    <Field_");
    const Report r = checkFile(writeSample("roughness-field-100", text), options());
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].message.find("Field_100"), std::string::npos) << r.errors[0].message;
    EXPECT_LT(r.errors[0].message.size(), 160u) << r.errors[0].message;
}

TEST(CheckText, ControlCharactersAreEscaped)
{
    EXPECT_EQ(zorv::check::printable("a\x1b[31mb\x07\x7f\xc2\x9b"
                                     "\xc3\xa9\n"),
              "a\\x1b[31mb\\x07\\x7f\\u009b\xc3\xa9\\x0a");
}

// ---- Files and schemas that cannot be used -------------------------------------

TEST(CheckUnreadable, NamesTheFileAndTheReason)
{
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {zorv::test::tempPath("no-such-file.xml"), "No such file or directory"},
        {zorv::test::tempDir(), "is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Report r = checkFile(c.path, options());
        EXPECT_EQ(r.status, Status::Unreadable);
        EXPECT_EQ(exitStatus(r), 3);
        EXPECT_EQ(zorv::check::problemMessage(r), "cannot open " + c.path + ": " + c.reason + "\n");
    }
}

#if !defined(_WIN32)
// POSIX only (/proc, mode bits). Opened, but reading fails: the kernel
// refuses to read this file at offset 0.
TEST(CheckUnreadable, ReadErrorAfterOpening)
{
    const Report r = checkFile("/proc/self/mem", options());
    EXPECT_EQ(r.status, Status::Unreadable);
    EXPECT_EQ(exitStatus(r), 3);
    EXPECT_EQ(zorv::check::problemMessage(r), "cannot read /proc/self/mem: Input/output error\n");
}

// Root reads every file, so the check runs in a forked child, as user 65534
// when the test runs as root, as the save tests do: it can fail under CI's
// root too.
TEST(CheckUnreadable, WithoutReadPermission)
{
    ::chmod(zorv::test::tempDir().c_str(), 0711); // the unprivileged user's way in
    const std::string path = writeSample("no-permission", cleanText());
    ::chmod(path.c_str(), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        const Report r = checkFile(path, options());
        const std::string message = zorv::check::problemMessage(r);
        std::fprintf(stderr, "%s", message.c_str());
        ::_exit(r.status == Status::Unreadable && message.find("Permission denied") != std::string::npos ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: not Unreadable with \"Permission denied\"; 126: could not become user 65534";
}
#endif

TEST(CheckSchema, AMissingOrBrokenSchemaIsNotAPass)
{
    Options missing = options();
    missing.schemaPath = zorv::test::tempPath("no-such.xsd");
    const Report a = checkFile(kClean, missing);
    EXPECT_EQ(a.status, Status::SchemaUnusable);
    EXPECT_EQ(exitStatus(a), 3);
    EXPECT_NE(zorv::check::problemMessage(a).find("cannot open schema " + missing.schemaPath), std::string::npos);

    Options notASchema = options();
    notASchema.schemaPath = kClean;
    const Report b = checkFile(kClean, notASchema);
    EXPECT_EQ(b.status, Status::SchemaUnusable);
    EXPECT_NE(zorv::check::problemMessage(b).find("cannot use schema " + kClean), std::string::npos);
}

// Only the installed place counts: with nothing installed there, no schema
// is found, not even the source tree's.
TEST(CheckSchema, OnlyTheInstalledSchemaIsACandidate)
{
    EXPECT_EQ(fs::path(zorv::check::schemaCandidate("/opt/zorv/bin")),
              fs::path("/opt/zorv/share/ZORVXercesUtils/ZORVPMI.xsd").make_preferred());
    EXPECT_EQ(zorv::check::findSchema("/opt/zorv/bin"), "");
}

// ---- Bounded memory ------------------------------------------------------------

long maxRssKiB()
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
#endif
}

TEST(CheckLarge, AMillionAnnotationsInBoundedMemory)
{
    const std::string path = zorv::test::tempPath("million.xml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<Document>\n";
        const std::string one = "  <Text_Annotation>\n    <Text Value=\"t\"/>\n  </Text_Annotation>\n";
        for (int i = 0; i < 1000000; ++i)
            out << one;
        out << "</Document>\n";
    }
    const auto fileKiB = static_cast<long>(fs::file_size(path) / 1024);
    // The first check in a process pays for the Xerces platform and the
    // schema grammar; measure what the large file adds to that.
    ASSERT_TRUE(checkFile(kClean, options()).valid());
    const long before = maxRssKiB();
    const Report r = checkFile(path, options());
    const long grown = maxRssKiB() - before;
    fs::remove(path);

    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.annotations[4], 1000000u);
    EXPECT_EQ(r.findingTotal(), 1000000u);
    EXPECT_EQ(r.findings.back().path, "/Document/Text_Annotation[100]");
    EXPECT_EQ(r.findings.size(), options().maxFindings);
    // Far below the file's size (about 60 MB), and far below a DOM of it:
    // the checker keeps nothing per element. What does grow is Xerces'
    // validator, which keeps a pointer per child of the root until the root
    // ends (about 14 MB here).
#if defined(__SANITIZE_ADDRESS__)
    (void)grown, (void)fileKiB; // the sanitizer's quarantine keeps freed memory resident
#else
    EXPECT_LT(grown, 24 * 1024) << "peak memory grew by " << grown << " KiB for a " << fileKiB << " KiB file";
#endif
}

// ---- The program ---------------------------------------------------------------

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

ProgramRun run(const std::vector<std::string>& args)
{
    static int counter = 0;
    const std::string out = zorv::test::tempPath("run" + std::to_string(++counter) + ".out");
    const std::string err = zorv::test::tempPath("run" + std::to_string(counter) + ".err");
    ProgramRun r;
    r.status = zorv::test::runProgram(ZORV_CHECK_EXE, args, "", out, err);
    r.out = zorv::test::readFile(out);
    r.err = zorv::test::readFile(err);
    return r;
}

std::string faultFile() { return writeSample("program-fault", kFaults[0].mutate(cleanText())); }

TEST(Program, CleanFileExitsZeroAndSaysValid)
{
    const ProgramRun r = run({kClean});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("valid                       yes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("findings                    0\n"), std::string::npos) << r.out;
    // The build tree's copy, where the installed program finds its own.
    EXPECT_NE(r.out.find(fs::path("/share/ZORVXercesUtils/ZORVPMI.xsd\n").make_preferred().string()), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(ZORV_PMI_SCHEMA_SOURCE), std::string::npos) << r.out;
}

TEST(Program, FindingExitsOneAndNamesThePath)
{
    const ProgramRun r = run({faultFile()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("non-unit-vector: /Document/Dimension_Annotation[3]/Display_Information[1]/"
                         "Display_Plane_Normal: length 1.5, not 1 within 1e-06\n"),
              std::string::npos)
        << r.out;
}

TEST(Program, JsonReportParses)
{
    const ProgramRun r = run({"--json", faultFile()});
    EXPECT_EQ(r.status, 1) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc.at("tool"), "zorv-pmi-check");
    EXPECT_EQ(doc.at("exitStatus"), 1);
    ASSERT_EQ(doc.at("files").size(), 1u);
    const nlohmann::json& j = doc.at("files")[0];
    EXPECT_EQ(j.at("status"), "checked");
    EXPECT_EQ(j.at("valid"), true);
    EXPECT_EQ(j.at("exitStatus"), 1);
    EXPECT_EQ(j.at("counts").at("dimensionAnnotations"), 3);
    EXPECT_EQ(j.at("counts").at("annotations"), 9);
    EXPECT_EQ(j.at("counts").at("leaders"), 5);
    EXPECT_EQ(j.at("counts").at("captures"), 2);
    EXPECT_EQ(j.at("counts").at("cameras"), 2);
    EXPECT_EQ(j.at("findingCount"), 1);
    EXPECT_EQ(j.at("findingCounts").at("nonUnitVector"), 1);
    ASSERT_EQ(j.at("findings").size(), 1u);
    EXPECT_EQ(j.at("findings")[0].at("kind"), "non-unit-vector");
    EXPECT_EQ(j.at("findings")[0].at("path"),
              "/Document/Dimension_Annotation[3]/Display_Information[1]/Display_Plane_Normal");
    EXPECT_GT(j.at("findings")[0].at("line"), 0);
}

TEST(Program, InvalidFileExitsTwoWithTheErrorOnStandardError)
{
    const std::string path = writeSample("program-invalid", kInvalid[0].mutate(cleanText()));
    const ProgramRun r = run({path});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("zorv-pmi-check: " + path + " is not valid against "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path + ":18:63: missing required attribute 'Z'"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("valid                       no (1 error)\n"), std::string::npos) << r.out;

    const ProgramRun j = run({"--json", path});
    EXPECT_EQ(j.status, 2);
    const nlohmann::json report = nlohmann::json::parse(j.out).at("files")[0];
    EXPECT_EQ(report.at("valid"), false);
    EXPECT_EQ(report.at("errorCount"), 1);
    EXPECT_EQ(report.at("errors")[0].at("line"), 18);
    EXPECT_EQ(report.at("errors")[0].at("column"), 63);
    EXPECT_EQ(report.at("errors")[0].at("message"), "missing required attribute 'Z'");
}

TEST(Program, UnreadablePathExitsTwo)
{
    const std::string path = zorv::test::tempPath("absent.xml");
    const ProgramRun r = run({path});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "zorv-pmi-check: cannot open " + path + ": No such file or directory\n");

    const ProgramRun j = run({"--json", path});
    EXPECT_EQ(j.status, 3);
    EXPECT_EQ(nlohmann::json::parse(j.out).at("files")[0].at("status"), "unreadable");
}

TEST(Program, SchemaOptionIsUsed)
{
    const std::string missing = zorv::test::tempPath("missing.xsd");
    const ProgramRun r = run({"--schema", missing, kClean});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot open schema " + missing), std::string::npos) << r.err;
}

TEST(Program, MaxFindingsLimitsTheList)
{
    const std::string path = writeSample("program-two-findings",
                                         removed(removed(cleanText(), "<CameraProperties>", "</CameraProperties>", 2),
                                                 "<CameraProperties>", "</CameraProperties>", 1));
    const ProgramRun r = run({"--max-findings", "1", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("capture-without-camera: /Document/Capture[1]: no CameraProperties\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("/Document/Capture[2]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 more findings not listed"), std::string::npos) << r.out;
}

// One report per file, in order, and the worst exit status of them;
// "-" is standard input.
TEST(Program, SeveralFilesAndStandardInput)
{
    const std::string invalid = writeSample("several-invalid", kInvalid[0].mutate(cleanText()));
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{kClean, kClean}, 0},
        {{kClean, faultFile()}, 1},
        {{faultFile(), invalid, kClean}, 2},
        {{zorv::test::tempPath("absent.xml"), kClean}, 3},
        {{"-"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        SCOPED_TRACE(args[0] + " ...");
        std::string stdinFile;
        if (args[0] == "-")
            stdinFile = kClean;
        // The text reports, one per file, and the JSON document with one
        // entry per file.
        for (bool json : {false, true}) {
            std::vector<std::string> a = args;
            if (json)
                a.insert(a.begin(), "--json");
            ProgramRun r;
            if (stdinFile.empty()) {
                r = run(a);
            } else {
                const std::string out = zorv::test::tempPath("stdin.out");
                r.status = zorv::test::runProgram(ZORV_CHECK_EXE, a, stdinFile, out);
                r.out = zorv::test::readFile(out);
            }
            EXPECT_EQ(r.status, c.status);
            if (json) {
                const nlohmann::json doc = nlohmann::json::parse(r.out);
                EXPECT_EQ(doc.at("exitStatus"), c.status);
                ASSERT_EQ(doc.at("files").size(), args.size());
                for (std::size_t i = 0; i < args.size(); ++i)
                    EXPECT_EQ(doc.at("files")[i].at("file"), args[i]);
            } else {
                std::size_t reports = 0;
                for (std::string::size_type at = r.out.find("\nvalid "); at != std::string::npos;
                     at = r.out.find("\nvalid ", at + 1))
                    ++reports;
                EXPECT_EQ(reports, args.size()) << r.out;
            }
        }
    }
}

// Raw escape and bell characters from the file, and from its name, never
// reach the terminal.
TEST(Program, ControlCharactersFromTheFileAreEscaped)
{
    const std::string text = replaced(cleanText(), "<Tolerance_type Value=\"Position\"/>",
                                      "<Tolerance_type Value=\"&#x1b;[2J&#x7;\"/>");
#if defined(_WIN32)
    const std::string name = "control"; // a Windows file name holds no control character
#else
    const std::string name = "control\x1b[31m";
#endif
    const std::string path = writeSample(name, "<?xml version=\"1.1\"?>\n" + text.substr(text.find('\n') + 1));
    const ProgramRun r = run({path});
    EXPECT_EQ(r.status, 2);
    for (const std::string* s : {&r.out, &r.err})
        for (char c : *s)
            EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
                << "raw control character " << int(c) << " in:\n"
                << *s;
    EXPECT_NE(r.err.find("\\x1b[2J\\x07"), std::string::npos) << r.err;
#if !defined(_WIN32)
    EXPECT_NE(r.err.find("control\\x1b[31m"), std::string::npos) << r.err;
#endif
}

TEST(Program, HelpAndUsageErrors)
{
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"Usage: zorv-pmi-check", "--json", "--schema", "--max-findings", "--max-errors", "--report", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " missing from:\n" << help.out;

    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zorv-pmi-check " ZORV_VERSION "\n");

    // Usage errors: exit 2, a message, nothing checked.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--no-such-option", kClean},
        {"--max-findings", "many", kClean},
        {"--max-findings", "-1", kClean},
        {"--max-errors", "-1", kClean},
        {"--max-errors", "1e3", kClean},
        {"--max-findings", "99999999999999999999999", kClean},
        {"--max-errors", "", kClean},
        {kClean, "--max-errors"},
    };
    for (const auto& args : wrong) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("zorv-pmi-check: "), std::string::npos) << r.err;
    }
    EXPECT_NE(
        run({"--max-findings", "-1", kClean}).err.find("--max-findings needs a whole number of 0 or more, not '-1'"),
        std::string::npos);
}

// The help and the manual page say the same: every option with its words.
TEST(Program, ManualPageAgreesWithTheHelp)
{
    std::string man = zorv::test::readFile(ZORV_MAN_PAGE);
    ASSERT_FALSE(man.empty());
    // Undo the man page's escapes.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\\-", "-"}, {"\\e", "\\"}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\&", ""}}) {
        for (std::string::size_type at = man.find(from); at != std::string::npos; at = man.find(from, at))
            man.replace(at, from.size(), to);
    }
    const std::string help = run({"--help"}).out;
    std::string helpWords; // the help's text with its line breaks and indents as single blanks
    for (std::size_t i = 0; i < help.size(); ++i) {
        const bool blank = help[i] == ' ' || help[i] == '\n';
        if (!blank)
            helpWords += help[i];
        else if (!helpWords.empty() && helpWords.back() != ' ')
            helpWords += ' ';
    }
    for (std::size_t i = 0; i < zorv::check::kOptionCount; ++i) {
        const auto& o = zorv::check::kOptionTexts[i];
        SCOPED_TRACE(o.name);
        const std::string heading = std::string(o.name) + (*o.argument ? std::string(" ") + o.argument : "");
        EXPECT_NE(man.find(heading + "\n" + o.text + "\n"), std::string::npos) << man;
        EXPECT_NE(helpWords.find(heading + " " + o.text), std::string::npos) << helpWords;
    }
    EXPECT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
}

// ---- The report directory -------------------------------------------------------

#if !defined(_WIN32)
// POSIX only (fork, setuid, symbolic links in a shared directory).
//
// Runs the program as `uid` (and its group) in a forked child, as another
// user of a shared directory would.
ProgramRun runAs(uid_t uid, const std::vector<std::string>& args)
{
    static int counter = 0;
    const std::string out = zorv::test::tempPath("as" + std::to_string(++counter) + ".out");
    const std::string err = zorv::test::tempPath("as" + std::to_string(counter) + ".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(o, 1), ::dup2(e, 2);
        if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(ZORV_CHECK_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ZORV_CHECK_EXE, argv.data());
        ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = zorv::test::readFile(out);
    r.err = zorv::test::readFile(err);
    return r;
}

// A directory that every user may write to, as a shared one is.
std::string sharedDir(const std::string& name)
{
    ::chmod(zorv::test::tempDir().c_str(), 0711);
    const std::string dir = zorv::test::tempPath(name);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0777);
    return dir;
}

// Links that another user planted under the report's names are replaced,
// never written through: the victim keeps its bytes, the link's target is
// not created. As root and as an ordinary user.
TEST(ProgramReport, NeverWritesThroughALinkInItsDirectory)
{
    std::vector<uid_t> users{::geteuid()};
    if (::geteuid() == 0)
        users.push_back(65534);
    for (uid_t uid : users) {
        SCOPED_TRACE("uid " + std::to_string(uid));
        const std::string dir = sharedDir("links-" + std::to_string(uid));
        const std::string victim = zorv::test::tempPath("victim-" + std::to_string(uid));
        zorv::test::writeFile(victim, "precious");
        ::chmod(victim.c_str(), 0666);
        const std::string created = zorv::test::tempPath("created-" + std::to_string(uid));
        const std::string part = dir + "/part.xml";
        zorv::test::writeFile(part, cleanText());
        ::chmod(part.c_str(), 0644);
        ASSERT_EQ(::symlink(victim.c_str(), (dir + "/part.html").c_str()), 0);
        ASSERT_EQ(::symlink(created.c_str(), (dir + "/part-view0.svg").c_str()), 0);

        const ProgramRun r = runAs(uid, {"--report", dir, part});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zorv::test::readFile(victim), "precious");
        EXPECT_FALSE(fs::exists(fs::symlink_status(created)));
        for (const char* name : {"/part.html", "/part-view0.svg"}) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + name))) << name;
            EXPECT_EQ(::access((dir + name).c_str(), R_OK), 0);
        }
        EXPECT_EQ(zorv::test::readFile(dir + "/part.html").rfind("<!DOCTYPE html>", 0), 0u);
        for (const std::string& f : zorv::support::listDirectory(dir))
            EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
    }
}
#endif

// Every file gets a report of its own, whatever the names of the others.
TEST(ProgramReport, NamesDoNotCollide)
{
    const std::string dir = zorv::test::tempPath("collide");
    fs::create_directories(zorv::test::tempPath("a"));
    fs::create_directories(zorv::test::tempPath("b"));
    const std::vector<std::string> files = {zorv::test::tempPath("a/x.xml"), zorv::test::tempPath("b/x.xml"),
                                            zorv::test::tempPath("x-2.xml"), zorv::test::tempPath("a/X.xml")};
    for (const std::string& f : files)
        zorv::test::writeFile(f, cleanText());
    std::vector<std::string> args = {"--report", dir};
    args.insert(args.end(), files.begin(), files.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* stem : {"x", "x-2", "x-2-2", "X-3"}) {
        EXPECT_TRUE(fs::exists(dir + "/" + stem + ".html")) << stem;
        EXPECT_NE(r.err.find("wrote " + dir + "/" + stem + ".html\n"), std::string::npos) << r.err;
    }
}

// A report that cannot be written says why, and fails the run; every file
// is still checked and reported, and no partial file is left.
TEST(ProgramReport, AnUnwritableDirectoryFailsTheRunButNotTheChecks)
{
    const std::string invalid = writeSample("unwritable-invalid", kInvalid[0].mutate(cleanText()));
    // A directory that cannot be made: its parent is a file.
    const std::string file = zorv::test::tempPath("a-file");
    zorv::test::writeFile(file, "x");
    const ProgramRun made = run({"--report", file + "/sub", kClean, invalid});
    EXPECT_EQ(made.status, 2);
    EXPECT_NE(made.err.find("cannot create " + file + "/sub: Not a directory"), std::string::npos) << made.err;
    EXPECT_EQ(std::count(made.out.begin(), made.out.end(), '\n') > 10, true) << made.out;
    EXPECT_NE(made.out.find("valid                       yes\n"), std::string::npos);
    EXPECT_NE(made.out.find("valid                       no (1 error)\n"), std::string::npos);

#if !defined(_WIN32) // POSIX only: another user, mode bits
    // A directory that exists but this user cannot write to.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user";
    const std::string dir = zorv::test::tempPath("read-only");
    fs::create_directories(dir);
    ::chmod(zorv::test::tempDir().c_str(), 0711);
    ::chmod(dir.c_str(), 0755);
    const std::string clean = zorv::test::tempPath("readable.xml");
    zorv::test::writeFile(clean, cleanText());
    ::chmod(clean.c_str(), 0644);
    const ProgramRun r = runAs(65534, {"--json", "--report", dir, clean, clean});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write " + dir + "/readable-view0.svg: Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write " + dir + "/readable-2-view0.svg: Permission denied"), std::string::npos)
        << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc.at("exitStatus"), 2);
    EXPECT_EQ(doc.at("files").size(), 2u);
    EXPECT_TRUE(zorv::support::listDirectory(dir).empty());
#endif
}

// ---- The command line -------------------------------------------------------------

TEST(ProgramOptions, TakeTheirValuesEitherWay)
{
    const std::string path = writeSample("options-two-findings",
                                         removed(removed(cleanText(), "<CameraProperties>", "</CameraProperties>", 2),
                                                 "<CameraProperties>", "</CameraProperties>", 1));
    const std::string dir = zorv::test::tempPath("equals-report");
    const ProgramRun r = run({"--schema=" + std::string(ZORV_PMI_SCHEMA_SOURCE), "--max-findings=1", "--max-errors=3",
                              "--report=" + dir, path});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("schema                      " ZORV_PMI_SCHEMA_SOURCE "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 more findings not listed"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir + "/options-two-findings.html"));
    // Findings as compilers print them.
    EXPECT_NE(r.out.find(path + ":153:40: capture-without-camera: /Document/Capture[1]: no CameraProperties\n"),
              std::string::npos)
        << r.out;

    EXPECT_EQ(run({"-V"}).out, "zorv-pmi-check " ZORV_VERSION "\n");
    // Quiet: the status alone.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-q", path}, {"--quiet", "--json", path}}) {
        const ProgramRun q = run(args);
        EXPECT_EQ(q.status, 1);
        EXPECT_EQ(q.out, "");
        EXPECT_EQ(q.err, "");
    }
    const ProgramRun bad = run({"--json=yes", path});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--json takes no value"), std::string::npos) << bad.err;
    EXPECT_EQ(run({"--schema=", path}).status, 2);
}

#if !defined(_WIN32)
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// POSIX only (a shell closes the descriptor). With standard input closed,
// "-" cannot be read, and says so; the schema, opened next, must not take
// its descriptor and be read in its place.
TEST(ProgramOptions, StandardInputClosed)
{
    const std::string cmd = quoted(ZORV_CHECK_EXE) + " - <&- 2>" + quoted(zorv::test::tempPath("closed.err")) +
                            " >/dev/null";
    const int raw = std::system(("sh -c " + quoted(cmd)).c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3);
    const std::string err = zorv::test::readFile(zorv::test::tempPath("closed.err"));
    EXPECT_NE(err.find("cannot read standard input: Bad file descriptor"), std::string::npos) << err;
}
#endif

} // namespace
