// SPDX-License-Identifier: Apache-2.0
// Dimension annotations: the saved "Dimension_Annotation" subtree.

#include <climits>
#include <clocale>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"

// Builds dimension annotations with WriteDimensionInfo, attaches them, saves the document and
// compares what is read back with an expected tree. The first table covers numbers: which are
// multiplied by the writer's scale and how they are printed. The second covers the name,
// visibility and free texts. WriteDimensionInfo returns an element without a parent, so a test has
// to call AppendChild before saving or the dimension is not in the file. The last tests check that
// rule and the independence from the numeric locale.
XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;
using zorv::test::Z;

namespace {

// ---- Numbers: which values are scaled, and their "%f" / "%d" texts ----------

struct NumberCase {
    const char* name;
    // Multiplies the value and both limits unless the sub-type is angular.
    double scale;
    ZORVPMIDimensionMainType mainType;
    ZORVPMIDimensionType subType;
    // Numbers as the caller passes them, before scaling.
    double value, upper, lower, precision;
    int validity;
    // expected
    const char* mainName;
    const char* subName;
    // The expected texts are literals rather than formatted here, so a mistake in formatting
    // cannot hide in the test's own calculation.
    const char* valueText;
    const char* upperText;
    const char* lowerText;
    const char* precisionText;
    const char* validityText;
};

class DimensionNumbers : public testing::TestWithParam<NumberCase> {};

// With an empty name and hidden set to false the element carries no attributes, and with three
// empty texts the text children read "NULL". What differs between the cases is the two type names
// and the five numbers.
TEST_P(DimensionNumbers, SavedSubtree)
{
    const NumberCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    // Creation and placement are two steps: the inner call returns a detached element and
    // AppendChild puts it under the root.
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(),
                                 w.WriteDimensionInfo(Z(""), false, c.mainType, c.subType, c.value, c.upper, c.lower,
                                                      c.precision, Z(""), Z(""), Z(""), c.validity));

    // Ten children in a fixed order. The comparison includes the order, so a change in the
    // writer's sequence fails here even if the values are right.
    const Node expected("Dimension_Annotation", {},
                        {V("Dimension_Type", c.mainName), V("Dimension_SubType", c.subName),
                         V("Dimension_Value", c.valueText), V("Dim_Tol_UpperLimit", c.upperText),
                         V("Dim_Tol_LowerLimit", c.lowerText), V("Dim_Tol_Precision", c.precisionText),
                         V("Tol_AlphaNum_Uval", "NULL"), V("Tol_AlphaNum_Lval", "NULL"), V("Note", "NULL"),
                         V("Dimension_Validity", c.validityText)});
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document({expected}));
}

// Short names to keep the table rows readable. The main type affects only the first child's text,
// not the scaling.
constexpr auto kDistance = ZORVPMIDimensionMainType_Distance;
constexpr auto kAngleMain = ZORVPMIDimensionMainType_Angle;
constexpr auto kRadiusMain = ZORVPMIDimensionMainType_Radius; // numerically 4

const NumberCase kNumberCases[] = {
    // Lengths: value and both limits scaled, precision never.
    {"LinearScaled", 2, kDistance, ZORVPMIDimensionType_LinearDistance, 12.5, 0.05, -0.05, 2, 0, "Distance",
     "LinearDistance", "25.000000", "0.100000", "-0.100000", "2.000000", "0"},
    {"Sub5Scaled", 2, kDistance, ZORVPMIDimensionType_Radius, 12.5, 0.05, -0.05, 2, 0, "Distance", "Radius",
     "25.000000", "0.100000", "-0.100000", "2.000000", "0"},
    // The three angular sub-types: nothing scaled.
    {"Sub4Unscaled", 2, kAngleMain, ZORVPMIDimensionType_AngularBetweenLines, 12.5, 0.05, -0.05, 2, 0, "Angle",
     "AngularBetweenLines", "12.500000", "0.050000", "-0.050000", "2.000000", "0"},
    {"Sub15Unscaled", 2, kAngleMain, ZORVPMIDimensionType_AngularBetweenPlanes, 12.5, 0.05, -0.05, 2, 0, "Angle",
     "AngularBetweenPlanes", "12.500000", "0.050000", "-0.050000", "2.000000", "0"},
    {"Sub21Unscaled", 2, ZORVPMIDimensionMainType_Chamfer, ZORVPMIDimensionType_AngularChamfer, 12.5, 0.05, -0.05, 2, 0,
     "Chamfer", "AngularChamfer", "12.500000", "0.050000", "-0.050000", "2.000000", "0"},
    // Only the sub-type decides: main type 4 with a length sub-type is scaled,
    // an angular sub-type under a length main type is not.
    {"MainType4StillScaled", 2, kRadiusMain, ZORVPMIDimensionType_LinearDistance, 12.5, 0.05, -0.05, 2, 0, "Radius",
     "LinearDistance", "25.000000", "0.100000", "-0.100000", "2.000000", "0"},
    {"AngularSubUnderDistanceMain", 2, kDistance, ZORVPMIDimensionType_AngularBetweenPlanes, 12.5, 0.05, -0.05, 2, 0,
     "Distance", "AngularBetweenPlanes", "12.500000", "0.050000", "-0.050000", "2.000000", "0"},
    // Neighbours of the angular numbers are lengths.
    {"Sub14Scaled", 3, kDistance, ZORVPMIDimensionType_Length, 1, 1, 1, 1, 0, "Distance", "Length", "3.000000",
     "3.000000", "3.000000", "1.000000", "0"},
    {"Sub22Scaled", 3, kDistance, ZORVPMIDimensionType_Thickness, 1, 1, 1, 1, 0, "Distance", "Thickness", "3.000000",
     "3.000000", "3.000000", "1.000000", "0"},
    // A sub-type outside the enumeration is named "Invalid" and scaled.
    {"UnknownSubTypeScaled", 2, kDistance, static_cast<ZORVPMIDimensionType>(99), 1, 0, 0, 0, 0, "Distance", "Invalid",
     "2.000000", "0.000000", "0.000000", "0.000000", "0"},
    {"ScaleOneLinear", 1, kDistance, ZORVPMIDimensionType_LinearDistance, 12.5, 0.05, -0.05, 2, 0, "Distance",
     "LinearDistance", "12.500000", "0.050000", "-0.050000", "2.000000", "0"},
    {"ScaleOneAngular", 1, kAngleMain, ZORVPMIDimensionType_AngularBetweenLines, 12.5, 0.05, -0.05, 2, 0, "Angle",
     "AngularBetweenLines", "12.500000", "0.050000", "-0.050000", "2.000000", "0"},
    // The precision is never scaled, also when the values are.
    {"PrecisionNotScaled", 10, kDistance, ZORVPMIDimensionType_LinearDistance, 0.5, 0, 0, 0.5, 0, "Distance",
     "LinearDistance", "5.000000", "0.000000", "0.000000", "0.500000", "0"},
    // "%f" texts: rounding at the sixth decimal, a negative zero keeps its
    // sign, large values are written whole.
    {"FixedRounding", 1, kDistance, ZORVPMIDimensionType_LinearDistance, 1.0 / 3, 0.0000015, -0.0000001, 2.0 / 3, 0,
     "Distance", "LinearDistance", "0.333333", "0.000002", "-0.000000", "0.666667", "0"},
    {"FixedLarge", 1, kDistance, ZORVPMIDimensionType_LinearDistance, 1e20, -123456789.125, 0, 1e15, 0, "Distance",
     "LinearDistance", "100000000000000000000.000000", "-123456789.125000", "0.000000", "1000000000000000.000000", "0"},
    // Validity: "%d", signed.
    {"ValidityMinusOne", 1, kDistance, ZORVPMIDimensionType_LinearDistance, 0, 0, 0, 0, -1, "Distance",
     "LinearDistance", "0.000000", "0.000000", "0.000000", "0.000000", "-1"},
    {"ValidityExtremes", 1, kDistance, ZORVPMIDimensionType_LinearDistance, 0, 0, 0, 0, INT_MIN, "Distance",
     "LinearDistance", "0.000000", "0.000000", "0.000000", "0.000000", "-2147483648"},
    {"ValidityMax", 1, kDistance, ZORVPMIDimensionType_LinearDistance, 0, 0, 0, 0, INT_MAX, "Distance",
     "LinearDistance", "0.000000", "0.000000", "0.000000", "0.000000", "2147483647"},
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

// ValuesIn copies the table's entries, one test for each.
INSTANTIATE_TEST_SUITE_P(Cases, DimensionNumbers, testing::ValuesIn(kNumberCases), zorv::test::ByName());

// ---- Texts: name, visibility, "NULL" for empty texts, characters unchanged ---

struct TextCase {
    // Names the case in test output; the annotation's own name is the next field.
    const char* name;
    std::string annotationName;
    // True is saved as a "Visibility" attribute with the value "FALSE"; false writes no attribute
    // at all, so visible is the default when reading.
    bool hidden;
    // Free texts, not numbers: "+0.1" is saved with its sign and without formatting or scaling.
    std::string upper, lower, note;
    // expected
    std::map<std::string, std::string> attributes;
    // Separate from the inputs because an empty input is expected to come back as "NULL".
    std::string upperValue, lowerValue, noteValue;
};

class DimensionTexts : public testing::TestWithParam<TextCase> {};

TEST_P(DimensionTexts, SavedSubtree)
{
    const TextCase& c = GetParam();
    ZORVMiXMLWriter w(1.0);
    // The numbers are the same for each case, so a failure points at the texts or the attributes.
    // Upper, lower and note are passed in the order in which their elements are saved.
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(),
                                 w.WriteDimensionInfo(Z(c.annotationName), c.hidden, ZORVPMIDimensionMainType_Distance,
                                                      ZORVPMIDimensionType_LinearDistance, 1, 0, 0, 0, Z(c.upper),
                                                      Z(c.lower), Z(c.note), 1));

    // The attributes are compared as a complete map, so an unwanted "Name" or "Visibility" fails
    // just like a missing one.
    const Node expected("Dimension_Annotation", c.attributes,
                        {V("Dimension_Type", "Distance"), V("Dimension_SubType", "LinearDistance"),
                         V("Dimension_Value", "1.000000"), V("Dim_Tol_UpperLimit", "0.000000"),
                         V("Dim_Tol_LowerLimit", "0.000000"), V("Dim_Tol_Precision", "0.000000"),
                         V("Tol_AlphaNum_Uval", c.upperValue), V("Tol_AlphaNum_Lval", c.lowerValue),
                         V("Note", c.noteValue), V("Dimension_Validity", "1")});
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document({expected}));
}

// Holds the five characters that XML can require to be escaped. It is used as an attribute value
// and as element text, where different rules for quotes apply. Both strings must stay above the
// table, since objects in one source file are constructed in order and the table copies them.
const std::string kSpecial = "<a> & \"b\" 'c'";
// Mixes characters of one to four bytes in UTF-8. The comma in "0,05" belongs to the text and must
// not be changed.
const std::string kForeign = "Maß ±0,05 µm Ø Δ 注記 \xF0\x9F\x98\x80"; // ends with U+1F600

// Empty texts are treated in two ways: an empty name leaves the attribute out, whereas an empty
// upper, lower or note text is written as "NULL". A single blank is not empty and comes back as a
// blank in all four places. A hidden annotation without a name still gets its "Visibility"
// attribute, so neither attribute depends on the other.
const TextCase kTextCases[] = {
    {"AllEmptyVisible", "", false, "", "", "", {}, "NULL", "NULL", "NULL"},
    {"LiteralNullSameAsEmpty", "", false, "NULL", "NULL", "NULL", {}, "NULL", "NULL", "NULL"},
    {"NameOnly", "D1", false, "", "", "", {{"Name", "D1"}}, "NULL", "NULL", "NULL"},
    {"HiddenWithoutName", "", true, "", "", "", {{"Visibility", "FALSE"}}, "NULL", "NULL", "NULL"},
    {"NameAndHidden",
     "D1",
     true,
     "+0.1",
     "-0.1",
     "check",
     {{"Name", "D1"}, {"Visibility", "FALSE"}},
     "+0.1",
     "-0.1",
     "check"},
    {"BlankIsNotEmpty", " ", false, " ", " ", " ", {{"Name", " "}}, " ", " ", " "},
    {"XmlSpecialCharacters",
     kSpecial,
     false,
     kSpecial,
     kSpecial,
     kSpecial,
     {{"Name", kSpecial}},
     kSpecial,
     kSpecial,
     kSpecial},
    {"NonAsciiCharacters",
     kForeign,
     true,
     kForeign,
     kForeign,
     kForeign,
     {{"Name", kForeign}, {"Visibility", "FALSE"}},
     kForeign,
     kForeign,
     kForeign},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, DimensionTexts, testing::ValuesIn(kTextCases), zorv::test::ByName());

// ---- Placement in the tree --------------------------------------------------

TEST(DimensionAnnotation, DetachedUntilAppendedThenLastChildOfDocument)
{
    // The root gets one child first, so that "last" is distinguishable from "only" once the
    // dimension is appended.
    ZORVMiXMLWriter w(1.0);
    DOMElement* const root = w.GetRootElement();
    w.CreateChild(Z("First"), root);
    DOMElement* const kept = w.WriteDimensionInfo(Z("kept"), false, ZORVPMIDimensionMainType_Distance,
                                                  ZORVPMIDimensionType_LinearDistance, 1, 0, 0, 0, Z(""), Z(""), Z(""),
                                                  0);
    // Made with the same arguments as the first, to show that each call creates a new element. It
    // is never appended and must not appear in either saved document.
    DOMElement* const dropped = w.WriteDimensionInfo(Z("kept"), false, ZORVPMIDimensionMainType_Distance,
                                                     ZORVPMIDimensionType_LinearDistance, 1, 0, 0, 0, Z(""), Z(""),
                                                     Z(""), 0);
    ASSERT_NE(kept, dropped);
    EXPECT_EQ(kept->getParentNode(), nullptr);
    // The first save happens while both dimensions are detached, so the file holds only "First".
    EXPECT_EQ(zorv::test::saveAndParse(w), zorv::test::Document({Node("First")}));

    // Attaching after a save is allowed; the next save includes the element.
    ZORVMiXMLWriter::AppendChild(root, kept);
    const Node saved = zorv::test::saveAndParse(w);
    // Has to stop the test on a wrong count, because the following lines index into the children.
    ASSERT_EQ(saved.children.size(), 2u);
    EXPECT_EQ(saved.children[0], Node("First"));
    EXPECT_EQ(saved.children[1].name, "Dimension_Annotation");
    EXPECT_EQ(saved.children[1].attributes, (std::map<std::string, std::string>{{"Name", "kept"}}));
    // The same ten children as in the tables above, from "Dimension_Type" to "Dimension_Validity".
    EXPECT_EQ(saved.children[1].children.size(), 10u);
}

// The "%f" texts use the period whatever numeric locale the host program sets.
TEST(DimensionAnnotation, NumbersIgnoreTheNumericLocale)
{
    // Returns an empty string on success and otherwise the reason. Without a locale that uses a
    // decimal comma the test would prove nothing, so it fails instead of passing.
    const std::string failure = zorv::test::useDecimalCommaLocale();
    ASSERT_TRUE(failure.empty()) << failure;

    ZORVMiXMLWriter w(2.0);
    // Created under the comma locale: a formatter that followed it would give "25,000000" for 12.5
    // times 2.
    DOMElement* const d = w.WriteDimensionInfo(Z(""), false, ZORVPMIDimensionMainType_Distance,
                                               ZORVPMIDimensionType_LinearDistance, 12.5, 0.05, -0.05, 2, Z(""), Z(""),
                                               Z(""), 0);
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), d);
    // Saving also happens before the locale is reset, so number text produced at either stage is
    // covered.
    const Node saved = zorv::test::saveValidateAndParse(w);
    // The locale belongs to the whole process. It is put back before the checks so that later
    // tests do not inherit it, whatever the checks find.
    std::setlocale(LC_ALL, "C");

    // Refers into the saved tree, which has to outlive it. The three values picked are a scaled
    // one, a scaled negative one and the precision, which stays unscaled.
    const Node& dim = saved.child("Dimension_Annotation");
    EXPECT_EQ(dim.child("Dimension_Value"), V("Dimension_Value", "25.000000"));
    EXPECT_EQ(dim.child("Dim_Tol_LowerLimit"), V("Dim_Tol_LowerLimit", "-0.100000"));
    EXPECT_EQ(dim.child("Dim_Tol_Precision"), V("Dim_Tol_Precision", "2.000000"));
}

} // namespace
