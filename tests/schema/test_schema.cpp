// SPDX-License-Identifier: Apache-2.0
// The file schema judged by Xerces' validating parser: every sample document
// under documents/valid validates, every one under documents/invalid is
// rejected for the fault its "expect:" comment names; and the texts that the
// library's number formatter produces fit the lexical forms.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>

#include "ElementShapes.h"
#include "SchemaCheck.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
// Opens the Xerces namespace, so that DOMElement and DOMDocument can be named unqualified below.
XERCES_CPP_NAMESPACE_USE

namespace {

// Called by the INSTANTIATE lines while the tests are being registered, so a sample file becomes a
// test of its own just by being in the folder. Subfolders are not searched, and a missing folder
// throws before any test runs.
std::vector<std::string> documents(const char* kind)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(fs::path(ZORV_SCHEMA_DOCUMENTS) / kind))
        if (entry.path().extension() == ".xml")
            paths.push_back(entry.path().string());
    // Directory iteration has no defined order; sorting keeps the order of the cases the same from
    // run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// GoogleTest accepts only letters, digits and underscores here, and needs names unique within a
// suite: "two-notes.xml" becomes "two_notes", so a "two_notes.xml" beside it would clash.
std::string testName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The text of the document's <!-- expect: ... --> comment.
std::string expectedFault(const std::string& path)
{
    // The dot does not match a line break, so the whole comment must stand on one line, with these
    // exact spaces. The lazy match stops at the first closing mark.
    static const std::regex expect("<!-- expect: (.*?) -->");
    const std::string text = zorv::test::readFile(path);
    std::smatch m;
    return std::regex_search(text, m, expect) ? m[1].str() : std::string();
}

class ValidDocument : public testing::TestWithParam<std::string> {};
class InvalidDocument : public testing::TestWithParam<std::string> {};

TEST_P(ValidDocument, Validates) { EXPECT_EQ(zorv::test::schemaErrors(GetParam()), ""); }

TEST_P(InvalidDocument, IsRejectedForItsFault)
{
    const std::string fault = expectedFault(GetParam());
    // An empty text is found in any string, so without this stop the search below would pass
    // whatever the error was.
    ASSERT_FALSE(fault.empty()) << GetParam() << " has no <!-- expect: ... --> comment";
    const std::string errors = zorv::test::schemaErrors(GetParam());
    ASSERT_NE(errors, "");
    EXPECT_NE(errors.find(fault), std::string::npos) << "expected an error naming '" << fault << "', got:\n" << errors;
    // The document is at fault, not the schema.
    EXPECT_EQ(errors.find(zorv::test::schemaPath()), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidDocument, testing::ValuesIn(documents("valid")), testName);
INSTANTIATE_TEST_SUITE_P(Cases, InvalidDocument, testing::ValuesIn(documents("invalid")), testName);

TEST(SchemaCheck, ReportsAMissingDocumentOrSchema)
{
    // The document is a valid one, so in the second check only the absent schema can cause the
    // error.
    const std::string valid = (fs::path(ZORV_SCHEMA_DOCUMENTS) / "valid" / "dimension.xml").string();
    EXPECT_NE(zorv::test::schemaErrors(zorv::test::tempPath("no-such-file.xml")), "");
    // Without its schema nothing validates: a missing schema is never a pass.
    EXPECT_NE(zorv::test::schemaErrors(valid, zorv::test::tempPath("no-such-schema.xsd")), "");
}

// What the library's own serializer writes for an untouched document.
TEST(SchemaAndLibrary, AnEmptySavedDocumentValidates)
{
    ZORVMiXMLWriter writer(1.0);
    const std::string path = zorv::test::tempPath("empty-saved.xml");
    writer.Save(const_cast<wchar_t*>(zorv::test::wide(path).c_str()));
    EXPECT_EQ(zorv::test::schemaErrors(path), "");
}

// The "%15.8f" and "%f" texts of the library's formatter, for values at the
// edges of the lexical forms, saved by the library and validated.
TEST(SchemaAndLibrary, FormattedNumbersFitTheLexicalForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In "%15.8f", 1.0 is padded with five spaces, -12345.12345678 fills the 15 characters exactly
    // and -123456.12345678 runs to 16, as the width is a minimum. -1e-9 rounds to a zero that
    // keeps its minus sign, and a C library may print a sign on NaN too.
    const std::vector<double> values = {0.0,
                                        -0.0,
                                        1.0,
                                        -0.5,
                                        -1e-9,
                                        0.12345678951,
                                        25.4,
                                        123456.12345678,
                                        -12345.12345678,
                                        -123456.12345678,
                                        1234567.125,
                                        1e21,
                                        -1e300,
                                        std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::denorm_min(),
                                        inf,
                                        -inf,
                                        nan,
                                        -nan};
    ZORVMiXMLWriter writer(1.0);
    DOMElement* root = writer.GetRootElement();
    // A DOM node can only be attached within the document that created it, so the new elements are
    // made through the root's owner.
    DOMDocument* doc = root->getOwnerDocument();
    using namespace zorv::detail;
    for (double v : values) {
        DOMElement* dim = child(doc, u"Dimension_Annotation", root);
        // The schema fixes the order of an element's children, so keep these calls in step with
        // it.
        valueChild(doc, u"Dimension_Type", u"Distance", dim);
        valueChild(doc, u"Dimension_SubType", u"LinearDistance", dim);
        valueChild(doc, u"Dimension_Value", fixed6(v).c_str(), dim);
        valueChild(doc, u"Dim_Tol_UpperLimit", fixed6(-v).c_str(), dim);
        valueChild(doc, u"Dim_Tol_LowerLimit", fixed6(v / 3).c_str(), dim);
        valueChild(doc, u"Dim_Tol_Precision", fixed6(v * 7).c_str(), dim);
        valueChild(doc, u"Tol_AlphaNum_Uval", kNull, dim);
        valueChild(doc, u"Tol_AlphaNum_Lval", kNull, dim);
        valueChild(doc, u"Note", kNull, dim);
        // Converting a double that int cannot hold is undefined. The remainder stays below 1e9 in
        // size, so 1234567.125 gives 1234567 and 1e21 gives 0; infinities and NaN become -1.
        valueChild(doc, u"Dimension_Validity",
                   Number(static_cast<int>(std::isfinite(v) ? std::fmod(v, 1e9) : -1)).c_str(), dim);
        DOMElement* line = child(doc, u"Dimension_Line_Extremities", dim);
        // For the largest double, v * 7 overflows to infinity while -v / 7 stays finite, so a
        // single element mixes both kinds of text.
        const double start[3] = {v, -v, v / 3};
        const double end[3] = {v * 7, -v / 7, v};
        coordinateChild(doc, zorv::pmi::Element::StartExtremity, start, 1.0, line);
        coordinateChild(doc, zorv::pmi::Element::EndExtremity, end, 1.0, line);
    }
    const std::string path = zorv::test::tempPath("numbers.xml");
    writer.Save(const_cast<wchar_t*>(zorv::test::wide(path).c_str()));
    // All values share this file, so one bad text fails the test; the line and column in the
    // message lead to it.
    EXPECT_EQ(zorv::test::schemaErrors(path), "");
}

} // namespace
