// SPDX-License-Identifier: Apache-2.0
// Datum targets: the saved "DatumTarget" subtree.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"

// Writes datum targets through ZORVMiXMLWriter, saves the document, reads it back and compares the
// whole tree with an expected one. Two tables drive the parameterized tests: one varies scale and
// positions with fixed texts, the other varies type and texts with no positions. A last test
// checks where the elements land under a parent that already has content. Comparing complete trees
// means that an extra, missing or reordered child fails as well as a wrong value.
XERCES_CPP_NAMESPACE_USE
using zorv::test::C;
using zorv::test::coordText;
using zorv::test::Node;
using zorv::test::V;
using zorv::test::Z;

namespace {

// ---- Positions: present or absent on their own, scaled, "%15.8f" in full ----

struct PositionCase {
    // Also what a failing case is printed as.
    const char* name;
    double scale;
    // Unscaled input; the scale is applied by the writer, so the expected texts below hold the
    // products.
    std::vector<double> first;   // empty: a null pointer
    std::vector<double> second;  // empty: a null pointer
    std::vector<Node> positions; // expected after "Name"
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class DatumTargetPositions : public testing::TestWithParam<PositionCase> {};

TEST_P(DatumTargetPositions, SavedSubtree)
{
    const PositionCase& c = GetParam();
    // Working copies, so that the case's own data stays as the reference for the comparison at the
    // end.
    std::vector<double> first = c.first;
    std::vector<double> second = c.second;
    ZORVMiXMLWriter w(c.scale);
    DOMElement* const root = w.GetRootElement();

    // An empty vector is turned into a null pointer explicitly, since data() on an empty vector
    // need not return null. The call returns the new element, which is already attached to the
    // given parent.
    DOMElement* const target = w.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, Z("n"), Z("A1"),
                                                      first.empty() ? nullptr : first.data(),
                                                      second.empty() ? nullptr : second.data(), root);
    EXPECT_EQ(target->getParentNode(), root);

    // Type, note and name come first in each case; the expected positions follow, so a case
    // without positions has exactly three children.
    std::vector<Node> children = {V("Type", "Point"), V("Note", "n"), V("Name", "A1")};
    children.insert(children.end(), c.positions.begin(), c.positions.end());
    EXPECT_EQ(zorv::test::saveValidateAndParse(w), zorv::test::Document({Node("DatumTarget", {}, children)}));
    // The caller's arrays are read, not scaled in place.
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
}

// With scale 2, 1.5 becomes "     3.00000000": eight decimals, padded on the left to 15
// characters. The width is a minimum, so 1234567.125 takes 16 characters and loses none. Rounding
// acts on the last decimal, 0.12345678951 giving 0.12345679, and -0.000000001 keeps its sign as
// -0.00000000. An absent first position does not renumber the second, which is still
// "Orientation_Position_2".
const PositionCase kPositionCases[] = {
    {"BothNull", 2, {}, {}, {}},
    {"FirstOnly",
     2,
     {1.5, -0.25, 100},
     {},
     {C("Orientation_Position_1", "     3.00000000", "    -0.50000000", "   200.00000000")}},
    {"SecondOnly",
     2,
     {},
     {1, 2, 3},
     {C("Orientation_Position_2", "     2.00000000", "     4.00000000", "     6.00000000")}},
    {"Both",
     1,
     {0, -0.000000001, 0.12345678951},
     {25.4, 1234567.125, -1},
     {C("Orientation_Position_1", "     0.00000000", "    -0.00000000", "     0.12345679"),
      C("Orientation_Position_2", "    25.40000000", "1234567.12500000", "    -1.00000000")}},
    // Far beyond a fixed text room: written in full, never cut.
    {"HugeWrittenInFull",
     10,
     {1e99, -1e300, 1},
     {},
     {C("Orientation_Position_1", coordText(1e100), coordText(-1e301), "    10.00000000")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DatumTargetPositions, testing::ValuesIn(kPositionCases), zorv::test::ByName());

// ---- Note and name: "NULL" for an empty text, everything else unchanged ------

struct TextCase {
    // Input comes first and expected output after it, with separate fields for both texts because
    // an empty input is saved as something else.
    const char* name;
    ZORVPMIDatumTargetType type;
    std::string note, targetName;
    // expected
    const char* typeName;
    std::string noteValue, nameValue;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class DatumTargetTexts : public testing::TestWithParam<TextCase> {};

TEST_P(DatumTargetTexts, SavedSubtree)
{
    const TextCase& c = GetParam();
    ZORVMiXMLWriter w(1.0);
    // Both positions are null, so the expected element ends after the name.
    w.WriteDatumTargetInfo(c.type, Z(c.note), Z(c.targetName), nullptr, nullptr, w.GetRootElement());
    EXPECT_EQ(zorv::test::saveValidateAndParse(w),
              zorv::test::Document(
                  {Node("DatumTarget", {}, {V("Type", c.typeName), V("Note", c.noteValue), V("Name", c.nameValue)})}));
}

// An empty text and the literal "NULL" give the same saved value, so a reader of the file cannot
// tell them apart. The markup characters must survive escaping and parsing unchanged. The
// four-byte UTF-8 sequence lies outside the basic plane and takes a surrogate pair in UTF-16. The
// number 9 has no member and is named "Invalid", while its texts are still written.
const TextCase kTextCases[] = {
    {"BothEmpty", ZORVPMIDatumTargetType_Circle, "", "", "Circle", "NULL", "NULL"},
    {"LiteralNull", ZORVPMIDatumTargetType_Circle, "NULL", "NULL", "Circle", "NULL", "NULL"},
    // The note comes before the name: a swap shows here.
    {"NoteBeforeName", ZORVPMIDatumTargetType_Area, "the note", "the name", "Area", "the note", "the name"},
    {"OnlyNameEmpty", ZORVPMIDatumTargetType_Line, "n", "", "Line", "n", "NULL"},
    {"XmlSpecial", ZORVPMIDatumTargetType_Point, "<a> & \"b\"", "'c' > d", "Point", "<a> & \"b\"", "'c' > d"},
    {"NonAscii", ZORVPMIDatumTargetType_Sphere, "Bezugsstelle Ä ø 基准", "Δ1 \xF0\x9F\x98\x80", "Sphere",
     "Bezugsstelle Ä ø 基准", "Δ1 \xF0\x9F\x98\x80"},
    {"OutOfRangeType", static_cast<ZORVPMIDatumTargetType>(9), "n", "m", "Invalid", "n", "m"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DatumTargetTexts, testing::ValuesIn(kTextCases), zorv::test::ByName());

// ---- Placement and the null parent ------------------------------------------

TEST(DatumTarget, EachCallAppendsItsOwnElementInCallOrder)
{
    // The parent starts with a child of its own, so the test also shows that new targets go after
    // existing content.
    ZORVMiXMLWriter w(1.0);
    DOMElement* const parent = w.CreateChild(Z("Targets"), w.GetRootElement());
    w.CreateChild(Z("Existing"), parent);
    DOMElement* const a = w.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, Z(""), Z("A"), nullptr, nullptr, parent);
    DOMElement* const b = w.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Line, Z(""), Z("B"), nullptr, nullptr, parent);
    ASSERT_NE(a, b);
    // Checked on the live tree before saving: the second call's element is last, which puts the
    // first one ahead of it.
    EXPECT_EQ(parent->getLastChild(), b);

    const Node expected("Targets", {},
                        {Node("Existing"),
                         Node("DatumTarget", {}, {V("Type", "Point"), V("Note", "NULL"), V("Name", "A")}),
                         Node("DatumTarget", {}, {V("Type", "Line"), V("Note", "NULL"), V("Name", "B")})});
    // Read back without schema validation, unlike in the parameterized tests above.
    EXPECT_EQ(zorv::test::saveAndParse(w), zorv::test::Document({expected}));
}

} // namespace
