// SPDX-License-Identifier: Apache-2.0
// Geometric tolerances and their composite part: the saved subtrees.

#include <climits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"

// Builds tolerance subtrees through the writer, saves the document, parses the file back and
// compares the tree with one spelled out by hand. In the parameterised suites a table row carries
// both the writer's inputs and the exact texts expected for them, so numbers and words can be
// varied separately. The writer returns a tolerance element detached, and it reaches the file only
// after AppendChild. The composite part works the other way: the writer appends it straight to the
// parent it is given and hands that parent back.
XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;
using zorv::test::Z;

namespace {

// ---- Geometric tolerance: numbers --------------------------------------------

struct NumberCase {
    const char* name;
    // Given to the writer's constructor; it multiplies the lengths at write time, so 0.05 at scale
    // 2 is saved as "0.100000".
    double scale;
    // Raw inputs, before scaling. The rates count as lengths and are scaled too; the shift is the
    // one number here that is not.
    double magnitude, refinement, rate1, rate2, projected, shift;
    // expected
    const char* magnitudeText;
    // Kept as text because the exact spelling is checked: six decimals, no exponent, and the sign
    // of a rounded zero.
    const char* refinementText;
    const char* rate1Text;
    const char* rate2Text;
    const char* projectedText;
    const char* shiftText;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// Empty on purpose: each test makes its own writer, so no document state passes from one row to
// the next.
class GeomtolNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(GeomtolNumbers, SavedSubtree)
{
    const NumberCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    // The append is what puts the element in the saved file. The flag, the null note and the 0 at
    // the end give the fixed "FALSE", "NULL" and "FALSE" expected below.
    ZORVMiXMLWriter::AppendChild(
        w.GetRootElement(),
        w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Flatness, ZORVPMIToleranceValueType_Diameter, c.magnitude,
                                    c.refinement, c.rate1, c.rate2, ZORVPMIToleranceModifier_MaximumMaterial,
                                    ZORVPMIToleranceModifier_None, c.projected, c.shift, false, nullptr, 0));

    // All thirteen children are expected whatever the inputs are: a zero, a null note or a "None"
    // modifier is still written as a child, not left out.
    const Node expected(
        "Geomtol_Annotation", {},
        {V("Tolerance_type", "Flatness"), V("Mod_dia_type", "Diameter"), V("Tolerance_Magnitude", c.magnitudeText),
         V("Tolerance_Refinement", c.refinementText), V("Rate_Unit1", c.rate1Text), V("Rate_Unit2", c.rate2Text),
         V("Zone_Modifier1", "MaximumMaterial"), V("Zone_Modifier2", "None"), V("Projected_Magnitude", c.projectedText),
         V("Profile_Shift", c.shiftText), V("All_Around", "FALSE"), V("Note", "NULL"), V("Semantic", "FALSE")});
    // This helper also checks the file against the schema, so a wrong order or name can fail there
    // as well as in the comparison.
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document({expected}));
}

// Rounding comes after scaling: -0.0000001 at scale 2 is -0.0000002, which six decimals show as
// "-0.000000" with its sign kept. At scale 1000 a shift of -0.25 must not become "-250.000000".
// 1e20 at scale 10 gives 1e21, which a double holds exactly, so its digits are a one and zeros.
const NumberCase kNumberCases[] = {
    // Five lengths scaled; the profile shift never.
    {"ScaleTwo", 2, 0.05, 0.01, 100, 25, 12.5, 0.5, "0.100000", "0.020000", "200.000000", "50.000000", "25.000000",
     "0.500000"},
    {"ScaleOne", 1, 0.05, 0.01, 100, 25, 12.5, 0.5, "0.050000", "0.010000", "100.000000", "25.000000", "12.500000",
     "0.500000"},
    {"ProfileShiftNeverScaled", 1000, 0, 0, 0, 0, 0, -0.25, "0.000000", "0.000000", "0.000000", "0.000000", "0.000000",
     "-0.250000"},
    {"NegativeKeepsSign", 2, -0.05, -0.0000001, -1, 0, -12.5, -0.0000001, "-0.100000", "-0.000000", "-2.000000",
     "0.000000", "-25.000000", "-0.000000"},
    {"LargeWrittenWhole", 10, 1e20, 0, 0, 0, 0, 1e20, "1000000000000000000000.000000", "0.000000", "0.000000",
     "0.000000", "0.000000", "100000000000000000000.000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GeomtolNumbers, testing::ValuesIn(kNumberCases), zorv::test::ByName());

// ---- Geometric tolerance: names, flags and the note -------------------------

struct WordCase {
    const char* name;
    // May hold a number outside the enumeration, made by a cast; the writer must then give a name
    // and not fail.
    ZORVPMIToleranceType type;
    ZORVPMIToleranceValueType valueType;
    ZORVPMIToleranceModifier modifier1, modifier2;
    bool allAround;
    const char* note; // UTF-8, or null for a null note pointer
    // Passed as an int, not a bool, so that values other than 0 and 1 reach the writer unchanged.
    int semantic;
    // expected
    const char* typeName;
    const char* valueTypeName;
    const char* modifier1Name;
    const char* modifier2Name;
    const char* allAroundWord;
    // The text expected in "Value". A null pointer, an empty string and the literal "NULL" all end
    // as "NULL" here, so the saved file cannot tell them apart.
    std::string noteValue;
    const char* semanticWord;
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class GeomtolWords : public testing::TestWithParam<WordCase> {};

TEST_P(GeomtolWords, SavedSubtree)
{
    const WordCase& c = GetParam();
    // A named local, because the pointer from c_str() must stay valid during the write call. For a
    // null note this empty string is not used: the call below tests c.note again and passes
    // nullptr, which keeps the null and the empty case distinct.
    const std::wstring note = c.note != nullptr ? zorv::test::wide(c.note) : std::wstring();
    // Scale 1 and the value 1 for all numbers make each numeric child "1.000000", so a failure
    // here points to a word, a flag or the note.
    ZORVMiXMLWriter w(1.0);
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(),
                                 w.WriteGeomtolAttributeInfo(c.type, c.valueType, 1, 1, 1, 1, c.modifier1, c.modifier2,
                                                             1, 1, c.allAround,
                                                             c.note != nullptr ? note.c_str() : nullptr, c.semantic));

    // The names and the note come from the row; the numeric texts are constants and must change
    // together with the ones passed above.
    const Node expected("Geomtol_Annotation", {},
                        {V("Tolerance_type", c.typeName), V("Mod_dia_type", c.valueTypeName),
                         V("Tolerance_Magnitude", "1.000000"), V("Tolerance_Refinement", "1.000000"),
                         V("Rate_Unit1", "1.000000"), V("Rate_Unit2", "1.000000"), V("Zone_Modifier1", c.modifier1Name),
                         V("Zone_Modifier2", c.modifier2Name), V("Projected_Magnitude", "1.000000"),
                         V("Profile_Shift", "1.000000"), V("All_Around", c.allAroundWord), V("Note", c.noteValue),
                         V("Semantic", c.semanticWord)});
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document({expected}));
}

constexpr auto kPosition = ZORVPMIToleranceType_Position;
constexpr auto kDiameter = ZORVPMIToleranceValueType_Diameter;
constexpr auto kMmc = ZORVPMIToleranceModifier_MaximumMaterial;
// Differs from kMmc so that a writer that swapped the two modifiers would fail; rows using the
// same modifier twice could not show that.
constexpr auto kLmc = ZORVPMIToleranceModifier_LeastMaterial;

// The semantic rows rule out narrower tests than "not 0": 2 has its lowest bit clear, -1 is
// negative, and INT_MIN loses its only set bit when cut to a smaller type. Two blanks are kept as
// a note, since only a length of zero counts as empty. The escaped bytes in the non-ASCII note are
// one four-byte UTF-8 character, which needs two units where wchar_t has 16 bits.
const WordCase kWordCases[] = {
    {"NullNote", kPosition, kDiameter, kMmc, kLmc, false, nullptr, 0, "Position", "Diameter", "MaximumMaterial",
     "LeastMaterial", "FALSE", "NULL", "FALSE"},
    {"EmptyNote", kPosition, kDiameter, kMmc, kLmc, true, "", 1, "Position", "Diameter", "MaximumMaterial",
     "LeastMaterial", "TRUE", "NULL", "TRUE"},
    {"LiteralNullNote", kPosition, kDiameter, kMmc, kLmc, false, "NULL", 0, "Position", "Diameter", "MaximumMaterial",
     "LeastMaterial", "FALSE", "NULL", "FALSE"},
    {"BlankNoteIsNotEmpty", kPosition, kDiameter, kMmc, kLmc, false, "  ", 0, "Position", "Diameter", "MaximumMaterial",
     "LeastMaterial", "FALSE", "  ", "FALSE"},
    {"NonAsciiNote", kPosition, kDiameter, kMmc, kLmc, false, "Ø0,1 Ⓜ 公差 \xF0\x9F\x98\x80", 0, "Position", "Diameter",
     "MaximumMaterial", "LeastMaterial", "FALSE", "Ø0,1 Ⓜ 公差 \xF0\x9F\x98\x80", "FALSE"},
    {"XmlSpecialNote", kPosition, kDiameter, kMmc, kLmc, false, "<a> & \"b\" 'c'", 0, "Position", "Diameter",
     "MaximumMaterial", "LeastMaterial", "FALSE", "<a> & \"b\" 'c'", "FALSE"},
    // The semantic flag is an int: anything but 0 is "TRUE".
    {"SemanticTwo", kPosition, kDiameter, kMmc, kLmc, false, nullptr, 2, "Position", "Diameter", "MaximumMaterial",
     "LeastMaterial", "FALSE", "NULL", "TRUE"},
    {"SemanticMinusOne", kPosition, kDiameter, kMmc, kLmc, false, nullptr, -1, "Position", "Diameter",
     "MaximumMaterial", "LeastMaterial", "FALSE", "NULL", "TRUE"},
    {"SemanticIntMin", kPosition, kDiameter, kMmc, kLmc, false, nullptr, INT_MIN, "Position", "Diameter",
     "MaximumMaterial", "LeastMaterial", "FALSE", "NULL", "TRUE"},
    // Names as the enumeration library gives them; a repeated modifier is
    // written in both children; values outside an enumeration are "Invalid".
    {"SameModifierTwice", ZORVPMIToleranceType_TotalRunout, ZORVPMIToleranceValueType_SphericalRadius,
     ZORVPMIToleranceModifier_Envelope, ZORVPMIToleranceModifier_Envelope, false, nullptr, 0, "TotalRunout",
     "SphericalRadius", "Envelope", "Envelope", "FALSE", "NULL", "FALSE"},
    {"OutOfRangeNames", static_cast<ZORVPMIToleranceType>(-1), static_cast<ZORVPMIToleranceValueType>(77),
     static_cast<ZORVPMIToleranceModifier>(11), ZORVPMIToleranceModifier_None, true, nullptr, 0, "Invalid", "Invalid",
     "Invalid", "None", "TRUE", "NULL", "FALSE"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GeomtolWords, testing::ValuesIn(kWordCases), zorv::test::ByName());

// A sample tolerance for the tests below, returned detached. Each call makes a new element in the
// writer's document, and the caller decides whether to append it.
DOMElement* writeTolerance(ZORVMiXMLWriter& w)
{
    // The non-default values are the magnitude 0.1, the note "n" and the semantic flag 1; the
    // composite test below repeats them as text, so both must change together.
    return w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Flatness, ZORVPMIToleranceValueType_None, 0.1, 0, 0, 0,
                                       ZORVPMIToleranceModifier_None, ZORVPMIToleranceModifier_None, 0, 0, false, L"n",
                                       1);
}

TEST(GeomtolAnnotation, DetachedUntilAppendedThenLastChildOfDocument)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* const root = w.GetRootElement();
    // A marker already in the document, so that the position of the appended tolerance can be
    // checked.
    w.CreateChild(Z("First"), root);
    DOMElement* const kept = writeTolerance(w);
    // Never appended. It must stay out of both saves, although it belongs to the same document as
    // the kept one.
    DOMElement* const dropped = writeTolerance(w);
    ASSERT_NE(kept, dropped);
    EXPECT_EQ(kept->getParentNode(), nullptr);
    // The first save shows that making the elements left the tree alone. The writer stays usable
    // after it: the second save below includes what is appended in between.
    EXPECT_EQ(zorv::test::saveAndParse(w), zorv::test::Document({Node("First")}));

    ZORVMiXMLWriter::AppendChild(root, kept);
    const Node saved = zorv::test::saveAndParse(w);
    // An ASSERT and not an EXPECT, because the next lines read children[1], which would be out of
    // bounds in a shorter list.
    ASSERT_EQ(saved.children.size(), 2u);
    EXPECT_EQ(saved.children[1].name, "Geomtol_Annotation");
    // Thirteen, not twenty-six: the second call did not add its children to the first element.
    EXPECT_EQ(saved.children[1].children.size(), 13u);
}

// ---- Composite part -------------------------------------------------------------

struct CompositeCase {
    const char* name;
    // Applies to the magnitude and both rates: at scale 2, 0.02, 10 and 5 become "0.040000",
    // "20.000000" and "10.000000".
    double scale;
    ZORVPMIToleranceValueType valueType;
    double magnitude, rate1, rate2;
    // The composite part has a single modifier, where the tolerance itself has two.
    ZORVPMIToleranceModifier modifier;
    // expected
    const char* valueTypeName;
    const char* magnitudeText;
    const char* rate1Text;
    const char* rate2Text;
    const char* modifierName;
};
void PrintTo(const CompositeCase& c, std::ostream* os) { *os << c.name; }

class CompositeValues : public testing::TestWithParam<CompositeCase> {};

// The five children go after what the parent already holds; the parent's
// attributes stay; the result is the parent itself.
TEST_P(CompositeValues, AppendedToTheParent)
{
    const CompositeCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    // The parent starts with an attribute and a child, so that a write that replaced either would
    // show in the comparison.
    DOMElement* const parent = w.CreateChild(Z("Tolerance"), Z("Id"), Z("T1"), w.GetRootElement());
    w.CreateChild(Z("Existing"), parent);

    // The flag must be true here; with false the call returns the same parent but writes nothing,
    // so this check alone would not prove the write.
    EXPECT_EQ(w.WriteCompositeGeomtolInfo(true, c.valueType, c.magnitude, c.rate1, c.rate2, c.modifier, parent),
              parent);

    const Node expected("Tolerance", {{"Id", "T1"}},
                        {Node("Existing"), V("Comp_Mod_Dia_Type", c.valueTypeName),
                         V("Comp_Tol_Magnitude", c.magnitudeText), V("Comp_Rate_Unit1", c.rate1Text),
                         V("Comp_Rate_Unit2", c.rate2Text), V("Comp_Zone_Modifier", c.modifierName)});
    // Compared without schema validation, as the parent is an arbitrary element and not a
    // tolerance.
    EXPECT_EQ(zorv::test::saveAndParse(w), zorv::test::Document({expected}));
}

// -1.0 / 3 has no exact binary form, yet times 3 it is written as "-1.000000". -0.0000001 times 3
// rounds to zero and keeps its sign. The casts 42 and -7 lie outside their enumerations and give
// "Invalid".
const CompositeCase kCompositeCases[] = {
    {"ScaleTwo", 2, ZORVPMIToleranceValueType_Diameter, 0.02, 10, 5, ZORVPMIToleranceModifier_LeastMaterial, "Diameter",
     "0.040000", "20.000000", "10.000000", "LeastMaterial"},
    {"ScaleOne", 1, ZORVPMIToleranceValueType_Diameter, 0.02, 10, 5, ZORVPMIToleranceModifier_LeastMaterial, "Diameter",
     "0.020000", "10.000000", "5.000000", "LeastMaterial"},
    {"NegativeAndRounding", 3, ZORVPMIToleranceValueType_None, -1.0 / 3, -0.0000001, 0, ZORVPMIToleranceModifier_None,
     "None", "-1.000000", "-0.000000", "0.000000", "None"},
    {"OutOfRangeNames", 1, static_cast<ZORVPMIToleranceValueType>(42), 0, 0, 0,
     static_cast<ZORVPMIToleranceModifier>(-7), "Invalid", "0.000000", "0.000000", "0.000000", "Invalid"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompositeValues, testing::ValuesIn(kCompositeCases), zorv::test::ByName());

// The flag is tested before the parent. With the flag true, the same null parent raises
// std::invalid_argument instead.
TEST(CompositeGeomtol, FlagFalseTouchesNothingNotEvenANullParent)
{
    ZORVMiXMLWriter w(2.0);
    DOMElement* const parent = w.CreateChild(Z("Tolerance"), Z("Id"), Z("T1"), w.GetRootElement());
    w.CreateChild(Z("Existing"), parent);

    EXPECT_EQ(w.WriteCompositeGeomtolInfo(false, ZORVPMIToleranceValueType_Diameter, 1, 1, 1,
                                          ZORVPMIToleranceModifier_None, parent),
              parent);
    // The null is handed back as it came, so a caller that uses the result must still check it
    // when its own parent may be null.
    EXPECT_EQ(w.WriteCompositeGeomtolInfo(false, ZORVPMIToleranceValueType_Diameter, 1, 1, 1,
                                          ZORVPMIToleranceModifier_None, nullptr),
              nullptr);
    // Compares the whole tree, so a child or attribute added by either call would fail, not just a
    // wrong return value.
    EXPECT_EQ(zorv::test::saveAndParse(w),
              zorv::test::Document({Node("Tolerance", {{"Id", "T1"}}, {Node("Existing")})}));
}

// Under its tolerance the composite part follows the thirteen children, and a
// second call adds five more: the writer never looks at what is there.
TEST(CompositeGeomtol, FollowsTheToleranceChildrenOnEveryCall)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* const tol = writeTolerance(w);
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), tol);
    // The two calls use different names and numbers, 1 to 3 and then 4 to 6, so the expected tree
    // shows which call wrote which run.
    w.WriteCompositeGeomtolInfo(true, ZORVPMIToleranceValueType_Radius, 1, 2, 3, ZORVPMIToleranceModifier_FreeState,
                                tol);
    w.WriteCompositeGeomtolInfo(true, ZORVPMIToleranceValueType_Square, 4, 5, 6, ZORVPMIToleranceModifier_CommonZone,
                                tol);

    // Thirteen children of the tolerance and two runs of five make twenty-three. The second run
    // repeats the names of the first and does not overwrite its values.
    const Node expected("Geomtol_Annotation", {},
                        {V("Tolerance_type", "Flatness"),
                         V("Mod_dia_type", "None"),
                         V("Tolerance_Magnitude", "0.100000"),
                         V("Tolerance_Refinement", "0.000000"),
                         V("Rate_Unit1", "0.000000"),
                         V("Rate_Unit2", "0.000000"),
                         V("Zone_Modifier1", "None"),
                         V("Zone_Modifier2", "None"),
                         V("Projected_Magnitude", "0.000000"),
                         V("Profile_Shift", "0.000000"),
                         V("All_Around", "FALSE"),
                         V("Note", "n"),
                         V("Semantic", "TRUE"),
                         V("Comp_Mod_Dia_Type", "Radius"),
                         V("Comp_Tol_Magnitude", "1.000000"),
                         V("Comp_Rate_Unit1", "2.000000"),
                         V("Comp_Rate_Unit2", "3.000000"),
                         V("Comp_Zone_Modifier", "FreeState"),
                         V("Comp_Mod_Dia_Type", "Square"),
                         V("Comp_Tol_Magnitude", "4.000000"),
                         V("Comp_Rate_Unit1", "5.000000"),
                         V("Comp_Rate_Unit2", "6.000000"),
                         V("Comp_Zone_Modifier", "CommonZone")});
    // Validation is on here, so the schema accepts a tolerance that carries the composite run
    // twice.
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document({expected}));
}

} // namespace
