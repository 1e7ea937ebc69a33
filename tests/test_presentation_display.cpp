// SPDX-License-Identifier: Apache-2.0
// Display geometry, leaders and dimension line extremities, as a reader of the
// saved file sees them, and what each writer leaves in the caller's array.

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ZORVMiXMLWriter.h"

using zorv::test::C;
using zorv::test::Node;
// The macro expands to a using-directive for the Xerces namespace, which lets DOMElement be
// written unqualified below.
XERCES_CPP_NAMESPACE_USE

namespace {

// The root of the saved document.
Node saved(ZORVMiXMLWriter& w) { return zorv::test::saveAndParse(w); }

// Takes the children by value so that a braced list at the call site can be moved into the node.
Node display(std::vector<Node> children) { return Node("Display_Information", {}, std::move(children)); }

// ---- WritePMIDisplayInfo ---------------------------------------------------------

struct DisplayCase {
    std::string name;
    double scale;
    // Point at indices 0 to 2, plane normal at 3 to 5, primary direction at 6 to 8.
    std::array<double, 9> input;
    Node expected;                    // the "Display_Information" subtree
    std::array<double, 9> afterwards; // the caller's array once the call returns
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the struct. A failing case is then reported by its name instead of a dump of its bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplayInfo : public testing::TestWithParam<DisplayCase> {};

// Each case is checked three ways: through the returned pointer, through the document as read back
// after saving, and through the array that was passed in.
TEST_P(DisplayInfo, WritesThreeVectorsAndStoresTheScaledPointBack)
{
    const DisplayCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    // The parent is a child of the root rather than the root itself, so an element attached to the
    // wrong place would change the expected tree.
    DOMElement* owner = w.CreateChild(zorv::test::Z("Owner"), w.GetRootElement());
    // A working copy is needed because the call writes through the pointer, while the parameter is
    // const and still holds the unscaled input.
    std::array<double, 9> values = c.input;

    DOMElement* result = w.WritePMIDisplayInfo(values.data(), owner);

    // An owner without children returns null from getLastChild(), so the next comparison alone
    // would also hold if nothing had been created.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, owner->getLastChild());
    EXPECT_EQ(saved(w), Node("Document", {}, {Node("Owner", {}, {c.expected})}));
    // The comparison is exact, but 0.0 and -0.0 count as equal here. The sign of a zero is pinned
    // only by the saved text above.
    EXPECT_EQ(values, c.afterwards);
}

// Coordinates are expected with eight decimals, padded on the left to 15 characters: 200 becomes
// three spaces and "200.00000000". 1234567.125 needs 16 characters, so it gets no padding and
// loses no digits. In NegativeScale, 0 times -1 is negative zero, which is why its text carries a
// minus sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayInfo,
    testing::Values(
        // Only the point is scaled; normal and primary direction are directions.
        DisplayCase{"ScaleTwo",
                    2.0,
                    {1.5, -0.25, 100, 0, 0, 1, 1, 0, 0},
                    display({C("Display_Point", "     3.00000000", "    -0.50000000", "   200.00000000"),
                             C("Display_Plane_Normal", "     0.00000000", "     0.00000000", "     1.00000000"),
                             C("Primary_Direction", "     1.00000000", "     0.00000000", "     0.00000000")}),
                    {3, -0.5, 200, 0, 0, 1, 1, 0, 0}},
        DisplayCase{"ScaleOneLeavesTheArray",
                    1.0,
                    {4, 5, 6, 0, 1, 0, 0, 0, -1},
                    display({C("Display_Point", "     4.00000000", "     5.00000000", "     6.00000000"),
                             C("Display_Plane_Normal", "     0.00000000", "     1.00000000", "     0.00000000"),
                             C("Primary_Direction", "     0.00000000", "     0.00000000", "    -1.00000000")}),
                    {4, 5, 6, 0, 1, 0, 0, 0, -1}},
        DisplayCase{"NonUnitDirectionsStayUnscaled",
                    25.4,
                    {1, 0, 2, 0.6, 0.8, 0, -0.8, 0.6, 0},
                    display({C("Display_Point", "    25.40000000", "     0.00000000", "    50.80000000"),
                             C("Display_Plane_Normal", "     0.60000000", "     0.80000000", "     0.00000000"),
                             C("Primary_Direction", "    -0.80000000", "     0.60000000", "     0.00000000")}),
                    {25.4, 0, 50.8, 0.6, 0.8, 0, -0.8, 0.6, 0}},
        // A negative scale factor is used as given.
        DisplayCase{"NegativeScale",
                    -1.0,
                    {1, -2, 0, 0, 0, 1, 1, 0, 0},
                    display({C("Display_Point", "    -1.00000000", "     2.00000000", "    -0.00000000"),
                             C("Display_Plane_Normal", "     0.00000000", "     0.00000000", "     1.00000000"),
                             C("Primary_Direction", "     1.00000000", "     0.00000000", "     0.00000000")}),
                    {-1, 2, -0.0, 0, 0, 1, 1, 0, 0}},
        // Wide values are written whole, tiny negatives keep their sign, and
        // rounding is to the nearest eighth decimal.
        DisplayCase{"WideTinyAndRoundedValues",
                    1.0,
                    {1234567.125, -1e-9, 0.12345678951, -0.5, 0, 1e-9, 2, 0, 0},
                    display({C("Display_Point", "1234567.12500000", "    -0.00000000", "     0.12345679"),
                             C("Display_Plane_Normal", "    -0.50000000", "     0.00000000", "     0.00000000"),
                             C("Primary_Direction", "     2.00000000", "     0.00000000", "     0.00000000")}),
                    {1234567.125, -1e-9, 0.12345678951, -0.5, 0, 1e-9, 2, 0, 0}}),
    zorv::test::ByName());

// The scaled point goes back into the array, so a second call starts from the first call's result:
// with factor 2, the x value goes from 1 to 2 and then to 4. A caller that wants the same point
// twice has to restore the array in between.
TEST(DisplayInfoRepeated, SameArrayTwiceScalesThePointTwiceAndAddsASecondElement)
{
    ZORVMiXMLWriter w(2.0);
    DOMElement* root = w.GetRootElement();
    double values[9] = {1, 2, 3, 0, 0, 1, 1, 0, 0};

    DOMElement* first = w.WritePMIDisplayInfo(values, root);
    DOMElement* second = w.WritePMIDisplayInfo(values, root);

    EXPECT_NE(first, second);
    // Normal and direction are shared by both expected elements because neither call scales them.
    const Node normal = C("Display_Plane_Normal", "     0.00000000", "     0.00000000", "     1.00000000");
    const Node direction = C("Primary_Direction", "     1.00000000", "     0.00000000", "     0.00000000");
    EXPECT_EQ(saved(w), Node("Document", {},
                             {display({C("Display_Point", "     2.00000000", "     4.00000000", "     6.00000000"),
                                       normal, direction}),
                              display({C("Display_Point", "     4.00000000", "     8.00000000", "    12.00000000"),
                                       normal, direction})}));
    // A raw array would decay to a pointer and be compared by address, so its values are copied
    // into a vector first.
    const std::vector<double> afterwards(values, values + 9);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(afterwards, (std::vector<double>{4, 8, 12, 0, 0, 1, 1, 0, 0}));
}

// ---- WritePMILeaderInfo -------------------------------------------------------------

struct LeaderCase {
    std::string name;
    double scale;
    // Head at indices 0 to 2, tail at 3 to 5. There is no separate field for the array after the
    // call, since the input itself is the expected value.
    std::array<double, 6> input;
    Node head;
    Node tail;
};
void PrintTo(const LeaderCase& c, std::ostream* os) { *os << c.name; }

class LeaderValues : public testing::TestWithParam<LeaderCase> {};

// Unlike the display geometry writer, this one must not store scaled values back, so the same
// array can be passed again without the factor building up.
TEST_P(LeaderValues, ScalesHeadAndTailAndLeavesTheArray)
{
    const LeaderCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    std::array<double, 6> values = c.input;
    // Starting from null makes the call create the element under the given parent.
    DOMElement* info = nullptr;

    w.WritePMILeaderInfo(values.data(), info, w.GetRootElement());

    EXPECT_EQ(saved(w), Node("Document", {}, {display({c.head, c.tail})}));
    EXPECT_EQ(values, c.input);
}

// ScaleZero shows that a factor of zero is multiplied in like any other and not replaced by a
// default. Its inputs are all positive, so the products are plain zeros without a minus sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderValues,
    testing::Values(LeaderCase{"ScaleTwo",
                               2.0,
                               {1, 2, 3, 4, 5, 6},
                               C("Leader_Head_Point", "     2.00000000", "     4.00000000", "     6.00000000"),
                               C("Leader_Tail_Point", "     8.00000000", "    10.00000000", "    12.00000000")},
                    LeaderCase{"ScaleOne",
                               1.0,
                               {-1.5, 0, 0.25, 7, -8, 9},
                               C("Leader_Head_Point", "    -1.50000000", "     0.00000000", "     0.25000000"),
                               C("Leader_Tail_Point", "     7.00000000", "    -8.00000000", "     9.00000000")},
                    LeaderCase{"ScaleZero",
                               0.0,
                               {1, 2, 3, 4, 5, 6},
                               C("Leader_Head_Point", "     0.00000000", "     0.00000000", "     0.00000000"),
                               C("Leader_Tail_Point", "     0.00000000", "     0.00000000", "     0.00000000")}),
    zorv::test::ByName());

// Head and tail of leader n, scale factor 1.
Node head(double n)
{
    // All three coordinates equal n, so a point in the expected tree shows which leader it belongs
    // to: head(2) is (2, 2, 2).
    return C("Leader_Head_Point", zorv::test::coordText(n), zorv::test::coordText(n), zorv::test::coordText(n));
}
Node tail(double n)
{
    // The negated number sets the tail apart from the head, so swapping the two would be noticed
    // for any n other than zero.
    return C("Leader_Tail_Point", zorv::test::coordText(-n), zorv::test::coordText(-n), zorv::test::coordText(-n));
}
// Same layout as the writer reads: three head coordinates, then three tail coordinates.
std::array<double, 6> leader(double n) { return {n, n, n, -n, -n, -n}; }

// The element pointer is passed by reference and carries the state between calls. Null means
// create and store; anything else means append to that element.
TEST(LeaderInfo, NullReferenceCreatesOneElementThatLaterCallsReuseWhateverTheParent)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* a = w.CreateChild(zorv::test::Z("A"), w.GetRootElement());
    DOMElement* b = w.CreateChild(zorv::test::Z("B"), w.GetRootElement());
    DOMElement* info = nullptr;
    auto first = leader(1), second = leader(2), third = leader(3);

    DOMElement* r1 = w.WritePMILeaderInfo(first.data(), info, a);
    // Stops the test here on null, because info is dereferenced just below.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(r1, info);
    EXPECT_EQ(info->getParentNode(), a);

    // The calls below could change info through the reference, so the first value is kept
    // separately to compare against.
    DOMElement* const kept = info;
    // B is passed as the parent, yet the leader has to land in the element under A. The expected
    // tree therefore shows B without children.
    EXPECT_EQ(w.WritePMILeaderInfo(second.data(), info, b), kept);
    // Once the element exists the parent is not looked at, not even for null.
    EXPECT_EQ(w.WritePMILeaderInfo(third.data(), info, nullptr), kept);
    EXPECT_EQ(info, kept);

    EXPECT_EQ(saved(w),
              Node("Document", {},
                   {Node("A", {}, {display({head(1), tail(1), head(2), tail(2), head(3), tail(3)})}), Node("B")}));
}

TEST(LeaderInfo, LeadersFollowTheDisplayGeometryInCallOrder)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    double values[9] = {1, 1, 1, 0, 0, 1, 1, 0, 0};
    auto first = leader(1), second = leader(2);

    // The returned element seeds info, so the leader calls find it non-null and append to the
    // geometry instead of creating an element of their own.
    DOMElement* info = w.WritePMIDisplayInfo(values, root);
    DOMElement* const kept = info;
    EXPECT_EQ(w.WritePMILeaderInfo(first.data(), info, root), kept);
    EXPECT_EQ(w.WritePMILeaderInfo(second.data(), info, root), kept);

    // Order matters in the expected tree: the three geometry vectors come first, then one head and
    // tail pair per call.
    EXPECT_EQ(saved(w),
              Node("Document", {},
                   {display({C("Display_Point", "     1.00000000", "     1.00000000", "     1.00000000"),
                             C("Display_Plane_Normal", "     0.00000000", "     0.00000000", "     1.00000000"),
                             C("Primary_Direction", "     1.00000000", "     0.00000000", "     0.00000000"), head(1),
                             tail(1), head(2), tail(2)})}));
}

// WritePMIDisplayInfo takes no existing element and creates a new one even when leaders are
// already present. To get geometry and leaders into one element, the geometry has to be written
// first.
TEST(LeaderInfo, DisplayInfoAfterLeadersStartsASecondElement)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    DOMElement* info = nullptr;
    auto first = leader(1);
    double values[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};

    w.WritePMILeaderInfo(first.data(), info, root);
    DOMElement* geometry = w.WritePMIDisplayInfo(values, root);

    EXPECT_NE(geometry, info);
    const Node document = saved(w);
    // The size is asserted before indexing, since reading children[1] of a shorter vector would be
    // undefined behavior.
    ASSERT_EQ(document.children.size(), 2u);
    EXPECT_EQ(document.children[0], display({head(1), tail(1)}));
    // Only the count is checked: point, normal and direction, with no leader points mixed in.
    EXPECT_EQ(document.children[1].children.size(), 3u);
}

// ---- WriteDimensionExtremetiesInfo ----------------------------------------------------

struct ExtremitiesCase {
    std::string name;
    double scale;
    // Start point at indices 0 to 2, end point at 3 to 5.
    std::array<double, 6> input;
    Node start;
    Node end;
};
void PrintTo(const ExtremitiesCase& c, std::ostream* os) { *os << c.name; }

class Extremities : public testing::TestWithParam<ExtremitiesCase> {};

TEST_P(Extremities, ScalesBothPointsAndLeavesTheArray)
{
    const ExtremitiesCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    DOMElement* dimension = w.CreateChild(zorv::test::Z("Dimension_Annotation"), w.GetRootElement());
    std::array<double, 6> values = c.input;

    DOMElement* result = w.WriteDimensionExtremetiesInfo(values.data(), dimension);

    // Two nulls would also compare equal here; the saved tree below is what proves that an element
    // was created.
    EXPECT_EQ(result, dimension->getLastChild());
    EXPECT_EQ(saved(w),
              Node("Document", {},
                   {Node("Dimension_Annotation", {}, {Node("Dimension_Line_Extremities", {}, {c.start, c.end})})}));
    EXPECT_EQ(values, c.input);
}

// In ScaleOne, 99999999 takes 17 characters with its decimals and is written whole, while 1e-9 and
// -1e-9 both round to zero and only the second keeps its minus sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, Extremities,
    testing::Values(ExtremitiesCase{"ScaleTwo",
                                    2.0,
                                    {1.5, -0.25, 100, 0, 0, 1},
                                    C("Start_Extremity", "     3.00000000", "    -0.50000000", "   200.00000000"),
                                    C("End_Extremity", "     0.00000000", "     0.00000000", "     2.00000000")},
                    // The end point is a position too, scaled like the start.
                    ExtremitiesCase{"EndIsScaledLikeTheStart",
                                    10.0,
                                    {0, 0, 0, 1, 2, 3},
                                    C("Start_Extremity", "     0.00000000", "     0.00000000", "     0.00000000"),
                                    C("End_Extremity", "    10.00000000", "    20.00000000", "    30.00000000")},
                    ExtremitiesCase{"ScaleOne",
                                    1.0,
                                    {-7, 8.125, 0, 1e-9, -1e-9, 99999999},
                                    C("Start_Extremity", "    -7.00000000", "     8.12500000", "     0.00000000"),
                                    C("End_Extremity", "     0.00000000", "    -0.00000000", "99999999.00000000")}),
    zorv::test::ByName());

// There is no element reference to pass along as there is for leaders, so each call appends a new
// element to the parent.
TEST(ExtremitiesRepeated, TwoCallsAppendTwoElementsInCallOrder)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    double first[6] = {1, 1, 1, 2, 2, 2};
    double second[6] = {3, 3, 3, 4, 4, 4};

    DOMElement* r1 = w.WriteDimensionExtremetiesInfo(first, root);
    DOMElement* r2 = w.WriteDimensionExtremetiesInfo(second, root);

    EXPECT_NE(r1, r2);
    // Builds a point with three equal coordinates; the values 1 to 4 show which call and which end
    // each point came from.
    auto point = [](const char* name, double v) {
        return C(name, zorv::test::coordText(v), zorv::test::coordText(v), zorv::test::coordText(v));
    };
    EXPECT_EQ(saved(w),
              Node("Document", {},
                   {Node("Dimension_Line_Extremities", {}, {point("Start_Extremity", 1), point("End_Extremity", 2)}),
                    Node("Dimension_Line_Extremities", {}, {point("Start_Extremity", 3), point("End_Extremity", 4)})}));
}

} // namespace
