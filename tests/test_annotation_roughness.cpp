// SPDX-License-Identifier: Apache-2.0
// Roughness symbols: "Roughness_Annotation", its field count, fields and footer.

#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"

// Writes roughness symbols piece by piece, saves and parses them, and compares the result with a
// tree built by hand. Symbol supplies a writer whose symbol element is already attached, and the
// tests then pass that element to the calls that add a count, fields or a footer. The count call
// returns the new "Fields" element, which can in turn be passed on as the place for the fields.
// Layouts that the schema would reject are saved without validation.
XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;
using zorv::test::Z;

namespace {

// A writer with a "Roughness_Annotation" appended under the root.
struct Symbol {
    explicit Symbol(double scale = 1.0) : w(scale), element(w.CreateRoughnessElement())
    {
        // A new symbol is detached; attaching it here means that whatever a test adds later is
        // part of the saved tree.
        ZORVMiXMLWriter::AppendChild(w.GetRootElement(), element);
    }
    Node saved() { return zorv::test::saveValidateAndParse(w); }
    // For pieces placed where the schema does not expect them.
    Node savedAnywhere() { return zorv::test::saveAndParse(w); }

    // Must stay declared before element: members are initialised in declaration order, and element
    // is made by calling w.
    ZORVMiXMLWriter w;
    // Not const, since the roughness calls take the pointer by reference.
    DOMElement* element;
};

// Takes the list by value so that it can be moved into the node; an empty list stands for a symbol
// with nothing in it.
Node roughness(std::vector<Node> children) { return Node("Roughness_Annotation", {}, std::move(children)); }

// ---- Field count --------------------------------------------------------------

struct CountCase {
    const char* name;
    // Written as given. It is not compared with the number of fields present, so the cases below
    // can claim seven fields and have none.
    int count;
    const char* countText;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class RoughnessFieldCount : public testing::TestWithParam<CountCase> {};

TEST_P(RoughnessFieldCount, SavedSubtree)
{
    const CountCase& c = GetParam();
    Symbol s(2.0); // a count is never scaled
    DOMElement* const fields = s.w.WriteNumberOfFieldsInRoughness(s.element, c.count);
    // The new element is a child of the symbol, and s.element still points to the symbol after the
    // call, although it was passed by reference.
    EXPECT_EQ(fields->getParentNode(), s.element);
    EXPECT_EQ(s.saved(), zorv::test::Document({roughness({Node("Fields", {{"Count", c.countText}})})}));
}

// These rows are validated too, so the schema accepts negative counts. The two limits catch a
// conversion that negates the number or narrows it.
const CountCase kCountCases[] = {
    {"Zero", 0, "0"},
    {"Seven", 7, "7"},
    {"Negative", -2, "-2"},
    {"IntMax", INT_MAX, "2147483647"},
    {"IntMin", INT_MIN, "-2147483648"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RoughnessFieldCount, testing::ValuesIn(kCountCases), zorv::test::ByName());

// ---- Fields: "Field_%d" names, texts as given (empty stays empty) -----------

struct FieldCase {
    const char* name;
    // Becomes part of the element name: 12 gives "Field_12" and -1 gives "Field_-1", with no
    // padding and no range check by the writer.
    int index;
    std::string text;
    // expected
    const char* elementName;
    std::string value;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class RoughnessField : public testing::TestWithParam<FieldCase> {};

TEST_P(RoughnessField, SavedSubtree)
{
    const FieldCase& c = GetParam();
    Symbol s;
    // The field goes directly under the symbol here, without a "Fields" element between them; the
    // writer appends wherever the reference points.
    s.w.WriteRoughnessFieldInfo(s.element, c.index, Z(c.text));
    // The schema names the fields Field_-9 to Field_99 one by one.
    const bool schemaKnowsIndex = c.index >= -9 && c.index <= 99;
    // An index such as 12 or -1 is validated; INT_MIN and INT_MAX give names that the schema
    // lacks, so only the parsed tree is compared for them.
    EXPECT_EQ(schemaKnowsIndex ? s.saved() : s.savedAnywhere(),
              zorv::test::Document({roughness({V(c.elementName, c.value)})}));
}

// Unlike the note of a tolerance, an empty text is not turned into "NULL", so index 3 with "" and
// with "NULL" give different files.
const FieldCase kFieldCases[] = {
    {"IndexOne", 1, "Ra 3.2", "Field_1", "Ra 3.2"},
    {"IndexTwelveUnpadded", 12, "x", "Field_12", "x"},
    {"IndexZero", 0, "x", "Field_0", "x"},
    {"NegativeIndex", -1, "x", "Field_-1", "x"},
    {"IntMinIndex", INT_MIN, "x", "Field_-2147483648", "x"},
    {"IntMaxIndex", INT_MAX, "x", "Field_2147483647", "x"},
    // An empty text stays an empty, present "Value"; "NULL" is just a text here.
    {"EmptyTextStaysEmpty", 3, "", "Field_3", ""},
    {"LiteralNullKept", 3, "NULL", "Field_3", "NULL"},
    {"XmlSpecial", 4, "<Rz> & \"max\" 'y'", "Field_4", "<Rz> & \"max\" 'y'"},
    {"NonAscii", 5, "Ra ≤ 0,8 µm ⊥ \xF0\x9F\x98\x80", "Field_5", "Ra ≤ 0,8 µm ⊥ \xF0\x9F\x98\x80"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RoughnessField, testing::ValuesIn(kFieldCases), zorv::test::ByName());

// ---- Footer: two names and the always scaled scale value --------------------

struct FooterCase {
    const char* name;
    // The writer's own factor, not to be confused with scale below, which is the value to be
    // written. The file holds their product.
    double writerScale;
    ZORVPMIRoughnessApplicabilityType applicability;
    ZORVPMIRoughnessObtentionType obtention;
    double scale;
    // expected
    const char* applicabilityName;
    const char* obtentionName;
    const char* scaleText;
};
void PrintTo(const FooterCase& c, std::ostream* os) { *os << c.name; }

class RoughnessFooter : public testing::TestWithParam<FooterCase> {};

TEST_P(RoughnessFooter, SavedSubtree)
{
    const FooterCase& c = GetParam();
    Symbol s(c.writerScale);
    s.w.WriteRoughnessFooterInfo(s.element, c.applicability, c.obtention, c.scale);
    // The footer is three direct children of the symbol, with no element around them.
    EXPECT_EQ(s.saved(), zorv::test::Document(
                             {roughness({V("Applicability_type", c.applicabilityName),
                                         V("Obtention_type", c.obtentionName), V("Scale_Factor", c.scaleText)})}));
}

// 2 at writer scale 0.5 gives "1.000000". 0.0000004 is under half of the last decimal and rounds
// to zero, and its negative keeps the sign. 4 and -1 are outside their enumerations, one on each
// side.
const FooterCase kFooterCases[] = {
    {"ScaledToOne", 0.5, ZORVPMIRoughnessApplicabilityType_SpecifiedSurface,
     ZORVPMIRoughnessObtentionType_MachiningMandatory, 2, "SpecifiedSurface", "MachiningMandatory", "1.000000"},
    {"ScaledUp", 25.4, ZORVPMIRoughnessApplicabilityType_AllSurfacesAround,
     ZORVPMIRoughnessObtentionType_MachiningForbidden, 1, "AllSurfacesAround", "MachiningForbidden", "25.400000"},
    {"TinyPositiveIsZero", 1, ZORVPMIRoughnessApplicabilityType_BasicSurface, ZORVPMIRoughnessObtentionType_NotDefined,
     0.0000004, "BasicSurface", "NotDefined", "0.000000"},
    {"TinyNegativeKeepsSign", 1, ZORVPMIRoughnessApplicabilityType_Unknown, ZORVPMIRoughnessObtentionType_Unknown,
     -0.0000004, "Unknown", "Unknown", "-0.000000"},
    {"OutOfRangeNames", 1, static_cast<ZORVPMIRoughnessApplicabilityType>(4),
     static_cast<ZORVPMIRoughnessObtentionType>(-1), 1, "Invalid", "Invalid", "1.000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RoughnessFooter, testing::ValuesIn(kFooterCases), zorv::test::ByName());

// ---- A whole symbol, and where its pieces go ---------------------------------

// Each piece goes under the element that its reference holds, after what is
// there; two footers give two runs of the same three names.
TEST(Roughness, PiecesGoUnderTheReferencedElementInCallOrder)
{
    Symbol s(2.0);
    // Not const like the pointer in the count test, because the field calls below take it by
    // reference.
    DOMElement* fields = s.w.WriteNumberOfFieldsInRoughness(s.element, 2);
    s.w.WriteRoughnessFieldInfo(fields, 1, Z("Ra"));
    s.w.WriteRoughnessFieldInfo(fields, 2, Z(""));
    s.w.WriteRoughnessFooterInfo(s.element, ZORVPMIRoughnessApplicabilityType_SpecifiedSurface,
                                 ZORVPMIRoughnessObtentionType_NotDefined, 1);
    // The second footer is neither merged with the first nor refused. At writer scale 2, the
    // values 1 and 0.25 become "2.000000" and "0.500000".
    s.w.WriteRoughnessFooterInfo(s.element, ZORVPMIRoughnessApplicabilityType_BasicSurface,
                                 ZORVPMIRoughnessObtentionType_MachiningMandatory, 0.25);

    const Node expected = roughness({Node("Fields", {{"Count", "2"}}, {V("Field_1", "Ra"), V("Field_2", "")}),
                                     V("Applicability_type", "SpecifiedSurface"), V("Obtention_type", "NotDefined"),
                                     V("Scale_Factor", "2.000000"), V("Applicability_type", "BasicSurface"),
                                     V("Obtention_type", "MachiningMandatory"), V("Scale_Factor", "0.500000")});
    // Saved without validation because of the repeated footer.
    EXPECT_EQ(s.savedAnywhere(), zorv::test::Document({expected}));
}

TEST(Roughness, ElementsAreDetachedUntilAppended)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* const a = w.CreateRoughnessElement();
    DOMElement* const b = w.CreateRoughnessElement();
    ASSERT_NE(a, b);
    EXPECT_EQ(a->getParentNode(), nullptr);
    EXPECT_EQ(b->getParentNode(), nullptr);
    // Also shows that a document with no annotation at all passes the schema.
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document());

    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), b);
    // Only b is attached, so one symbol is expected and not two. An empty symbol is valid as well.
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document({roughness({})}));
}

} // namespace
