// SPDX-License-Identifier: Apache-2.0
// Captures, hidden texts, clipping planes and cameras, as a reader of the saved
// file sees them, and what each writer leaves in the caller's arguments.

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ZORVMiXMLWriter.h"

using zorv::test::C;
using zorv::test::Node;
using zorv::test::V;
// Exercises the writer's capture, hidden-text, clipping-plane and camera calls and compares the
// parsed save with an expected Node tree. The parameterised suites join a case struct, a fixture
// class and a table of cases: the test body builds its own writer, makes the call with the case's
// values, then checks the returned element, the saved tree and, where an array or number is passed
// in, what the call left in it. The plain tests cover repeated calls and unusual parents. No
// writer outlives its test, so the tests do not depend on their order.
XERCES_CPP_NAMESPACE_USE

namespace {

// Goes through the validating helper, so a tree compared this way must also have its pieces where
// the schema allows them. Tests that hang a plane or a camera directly under Document use
// savedAnywhere instead.
Node saved(ZORVMiXMLWriter& w) { return zorv::test::saveValidateAndParse(w); }
// For pieces placed where the schema does not expect them.
Node savedAnywhere(ZORVMiXMLWriter& w) { return zorv::test::saveAndParse(w); }
// Without an argument this is the bare root, which a save must give while nothing has been
// appended.
Node document(std::vector<Node> children = {}) { return Node("Document", {}, std::move(children)); }

// Text outside ASCII and outside the basic plane, to show that caller texts
// arrive whole.
const std::string kWide = u8"Vue coupée – 断面 \U0001F4F7";

// ---- WriteCaptureInfo -------------------------------------------------------------

struct CaptureCase {
    std::string name; // of the case
    // Empty means no Name attribute at all, unlike a camera's empty name, which is saved as
    // "NULL".
    std::string captureName;
    // Saved with its sense turned round: true gives Visibility="FALSE", false gives no attribute.
    bool hidden;
    bool current;
    // Empty means no HiddenText child.
    std::string hiddenText;
    Node expected;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct; without it a failing case would be reported as raw bytes.
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class CaptureInfo : public testing::TestWithParam<CaptureCase> {};

// Checks the capture in two stages, before and after the append, because the caller and not
// WriteCaptureInfo decides where the element goes.
TEST_P(CaptureInfo, ReturnsADetachedCaptureThatSavesOnceAppended)
{
    const CaptureCase& c = GetParam();
    // The expected captures hold no coordinates, so the scale must leave no trace in them.
    ZORVMiXMLWriter w(2.0);

    DOMElement* capture = w.WriteCaptureInfo(zorv::test::Z(c.captureName), c.hidden, c.current,
                                             zorv::test::Z(c.hiddenText));

    // An ASSERT, since going on with a null pointer would crash at the next line.
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->getParentNode(), nullptr);
    // The writer is saved here with the capture still detached and again after the append, so a
    // save must leave the writer usable.
    EXPECT_EQ(saved(w), document());

    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), capture);
    EXPECT_EQ(saved(w), document({c.expected}));
}

// NothingGiven is the base line, and the cases that set a single input show which output belongs
// to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureInfo,
    testing::Values(CaptureCase{"NothingGiven", "", false, false, "", Node("Capture")},
                    CaptureCase{"Everything", "Front", true, true, "behind the flange",
                                Node("Capture", {{"Name", "Front"}, {"Visibility", "FALSE"}, {"Current", "TRUE"}},
                                     {V("HiddenText", "behind the flange")})},
                    // Each flag writes only its one word; the other state writes nothing.
                    CaptureCase{"HiddenOnly", "", true, false, "", Node("Capture", {{"Visibility", "FALSE"}})},
                    CaptureCase{"CurrentOnly", "", false, true, "", Node("Capture", {{"Current", "TRUE"}})},
                    CaptureCase{"NameOnly", "Side", false, false, "", Node("Capture", {{"Name", "Side"}})},
                    CaptureCase{"HiddenTextOnly", "", false, false, "x", Node("Capture", {}, {V("HiddenText", "x")})},
                    CaptureCase{"TextsOutsideAscii", kWide, false, false, kWide,
                                Node("Capture", {{"Name", kWide}}, {V("HiddenText", kWide)})},
                    // Characters that XML must escape survive the round trip.
                    CaptureCase{"MarkupCharacters", "a<b & \"c\"", false, false, "</HiddenText>",
                                Node("Capture", {{"Name", "a<b & \"c\""}}, {V("HiddenText", "</HiddenText>")})}),
    zorv::test::ByName());

// ---- WriteCaptureHiddenTextInfo -----------------------------------------------------

TEST(CaptureHiddenText, EmptyTextAddsNothingAndNeedsNoElement)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* capture = w.CreateChild(zorv::test::Z("Capture"), w.GetRootElement());

    // The element comes back even though nothing was added, so a caller may use the result either
    // way.
    EXPECT_EQ(w.WriteCaptureHiddenTextInfo(capture, zorv::test::Z("")), capture);
    // The empty text has to be noticed before the null element is refused: with a real text the
    // same null raises std::invalid_argument.
    EXPECT_EQ(w.WriteCaptureHiddenTextInfo(nullptr, zorv::test::Z("")), nullptr);
    EXPECT_EQ(saved(w), document({Node("Capture")}));
}

TEST(CaptureHiddenText, ReturnsItsElementAndAppendsOneChildPerCallInOrder)
{
    ZORVMiXMLWriter w(1.0);
    // The first text arrives through WriteCaptureInfo and the later ones through direct calls,
    // which shows that both add to the same run of children and that none replaces an earlier one.
    DOMElement* capture = w.WriteCaptureInfo(zorv::test::Z("C"), false, false, zorv::test::Z("first"));
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), capture);

    EXPECT_EQ(w.WriteCaptureHiddenTextInfo(capture, zorv::test::Z("second")), capture);
    EXPECT_EQ(w.WriteCaptureHiddenTextInfo(capture, zorv::test::Z("third")), capture);

    EXPECT_EQ(saved(w),
              document({Node("Capture", {{"Name", "C"}},
                             {V("HiddenText", "first"), V("HiddenText", "second"), V("HiddenText", "third")})}));
}

TEST(CaptureHiddenText, AnyElementMayReceiveOne)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* other = w.CreateChild(zorv::test::Z("Other"), w.GetRootElement());
    // The word "NULL" is an ordinary text here and is saved as given; only an empty text is left
    // out.
    EXPECT_EQ(w.WriteCaptureHiddenTextInfo(other, zorv::test::Z("NULL")), other);
    EXPECT_EQ(savedAnywhere(w), document({Node("Other", {}, {V("HiddenText", "NULL")})}));
}

// ---- WriteClippingPlaneInfo ---------------------------------------------------------

struct ClippingCase {
    std::string name;
    double scale;
    // Origin in elements 0 to 2, normal in 3 to 5.
    std::array<double, 6> input;
    // Expected as text: eight decimals, padded on the left to 15 characters. A longer number is
    // not cut, so 1e6 fills 16.
    Node origin;
    Node normal;
    // The same array after the call: the first three values multiplied by the scale, the last
    // three as they were.
    std::array<double, 6> afterwards;
};
void PrintTo(const ClippingCase& c, std::ostream* os) { *os << c.name; }

class ClippingPlane : public testing::TestWithParam<ClippingCase> {};

// Three results are checked for one call: the return value, the saved text and the array, because
// the method reports through all of them.
TEST_P(ClippingPlane, ScalesTheOriginStoresItBackAndReturnsTheParent)
{
    const ClippingCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    DOMElement* capture = w.CreateChild(zorv::test::Z("Capture"), w.GetRootElement());
    // The call writes into the array it is given, so it gets a copy and the shared case stays as
    // declared.
    std::array<double, 6> values = c.input;

    // The result is the parent and not the new element, the reverse of WriteCameraInfo.
    EXPECT_EQ(w.WriteClippingPlaneInfo(capture, values.data()), capture);

    EXPECT_EQ(saved(w),
              document({Node("Capture", {}, {Node("Clipping_Plane_Information", {}, {c.origin, c.normal})})}));
    // Exact comparison of doubles works because the products in the table, such as 10 * 0.5 = 5,
    // have no rounding error and the normal is not computed at all.
    EXPECT_EQ(values, c.afterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClippingPlane,
    testing::Values(ClippingCase{"ScaleTwo",
                                 2.0,
                                 {1, 2, 3, 0, 0, 1},
                                 C("Clipping_Plane_Origin", "     2.00000000", "     4.00000000", "     6.00000000"),
                                 C("Clipping_Plane_Normal", "     0.00000000", "     0.00000000", "     1.00000000"),
                                 {2, 4, 6, 0, 0, 1}},
                    ClippingCase{"ScaleOne",
                                 1.0,
                                 {-1.25, 0, 1e6, 0, -1, 0},
                                 C("Clipping_Plane_Origin", "    -1.25000000", "     0.00000000", "1000000.00000000"),
                                 C("Clipping_Plane_Normal", "     0.00000000", "    -1.00000000", "     0.00000000"),
                                 {-1.25, 0, 1e6, 0, -1, 0}},
                    // The normal is a direction: never scaled, whatever its length.
                    ClippingCase{"NormalStaysUnscaled",
                                 0.5,
                                 {10, 20, 30, 0.6, 0, 0.8},
                                 C("Clipping_Plane_Origin", "     5.00000000", "    10.00000000", "    15.00000000"),
                                 C("Clipping_Plane_Normal", "     0.60000000", "     0.00000000", "     0.80000000"),
                                 {5, 10, 15, 0.6, 0, 0.8}}),
    zorv::test::ByName());

// Pins down what the write-back means for a caller: an array that has been used once already holds
// scaled values and must be filled again before it describes the same plane.
TEST(ClippingPlaneRepeated, SameArrayTwiceScalesTheOriginTwice)
{
    ZORVMiXMLWriter w(2.0);
    DOMElement* root = w.GetRootElement();
    double plane[6] = {1, 2, 3, 0, 1, 0};

    w.WriteClippingPlaneInfo(root, plane);
    // Starts from the {2, 4, 6} that the first call left behind, so this plane is saved at {4, 8,
    // 12}.
    w.WriteClippingPlaneInfo(root, plane);

    const Node normal = C("Clipping_Plane_Normal", "     0.00000000", "     1.00000000", "     0.00000000");
    EXPECT_EQ(
        savedAnywhere(w),
        document(
            {Node("Clipping_Plane_Information", {},
                  {C("Clipping_Plane_Origin", "     2.00000000", "     4.00000000", "     6.00000000"), normal}),
             Node("Clipping_Plane_Information", {},
                  {C("Clipping_Plane_Origin", "     4.00000000", "     8.00000000", "    12.00000000"), normal})}));
    EXPECT_EQ(std::vector<double>(plane, plane + 6), (std::vector<double>{4, 8, 12, 0, 1, 0}));
}

// ---- WriteCameraInfo ----------------------------------------------------------------

struct CameraCase {
    std::string name; // of the case
    // Applied to the twelve array values only; angle and zoom are saved as given.
    double scale;
    std::string cameraName;
    ZORVPMICameraType type;
    // When false the call gets a null pointer, and the array below serves only as a value to
    // compare with itself.
    bool withArray;
    // Four vectors in the order they are saved: origin, target position, view direction and its
    // normal.
    std::array<double, 12> array;
    double viewAngle;
    double zoom;
    Node expected;
};
void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

Node camera(std::vector<Node> children) { return Node("CameraProperties", {}, std::move(children)); }

class CameraInfo : public testing::TestWithParam<CameraCase> {};

// The counterpart of the clipping-plane test: scaling must show in the file but not in the
// caller's array, so the same array can serve for several cameras.
TEST_P(CameraInfo, WritesValuesAndVectorsAndChangesNoArgument)
{
    const CameraCase& c = GetParam();
    ZORVMiXMLWriter w(c.scale);
    DOMElement* capture = w.CreateChild(zorv::test::Z("Capture"), w.GetRootElement());
    // Local copies, compared with the case afterwards, make a change to any argument visible.
    std::array<double, 12> values = c.array;
    ZORVPMICameraType type = c.type;
    double viewAngle = c.viewAngle;
    double zoom = c.zoom;

    DOMElement* result = w.WriteCameraInfo(zorv::test::Z(c.cameraName), type, c.withArray ? values.data() : nullptr,
                                           viewAngle, zoom, capture);

    // Returns the new CameraProperties element, which is already attached as the last child of the
    // parent.
    EXPECT_EQ(result, capture->getLastChild());
    EXPECT_EQ(saved(w), document({Node("Capture", {}, {c.expected})}));
    EXPECT_EQ(values, c.array);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(viewAngle, c.viewAngle);
    EXPECT_EQ(zoom, c.zoom);
}

// The points use six different numbers, so swapped coordinates would show. The directions have
// length one, so at scale 2 they are saved with length two.
const std::array<double, 12> kCameraArray = {1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 1, 0};

// Angle and zoom are saved with six decimals: -1.0 / 3 becomes "-0.333333", and 1e-7 is lost as
// "0.000000". An empty name and the name "NULL" give the same file, so a reader cannot tell them
// apart. The value 77 gives "Invalid", which differs from the "Unknown" of the enumerator.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraInfo,
    testing::Values(
        // Every vector is scaled, the two directions included; angle and zoom
        // are not.
        CameraCase{"ScaleTwo", 2.0, "Front", ZORVPMICameraType_Perspective, true, kCameraArray, 45, 1,
                   camera({V("Name", "Front"), V("Type", "Perspective"), V("ViewAngle", "45.000000"),
                           V("Zoom", "1.000000"), C("Origin", "     2.00000000", "     4.00000000", "     6.00000000"),
                           C("TargetPosition", "     8.00000000", "    10.00000000", "    12.00000000"),
                           C("ViewDirection", "     0.00000000", "     0.00000000", "     2.00000000"),
                           C("ViewDirectionNormal", "     0.00000000", "     2.00000000", "     0.00000000")})},
        CameraCase{"ScaleOne", 1.0, "Top", ZORVPMICameraType_Orthographic, true, kCameraArray, 0.5, 2.75,
                   camera({V("Name", "Top"), V("Type", "Orthographic"), V("ViewAngle", "0.500000"),
                           V("Zoom", "2.750000"), C("Origin", "     1.00000000", "     2.00000000", "     3.00000000"),
                           C("TargetPosition", "     4.00000000", "     5.00000000", "     6.00000000"),
                           C("ViewDirection", "     0.00000000", "     0.00000000", "     1.00000000"),
                           C("ViewDirectionNormal", "     0.00000000", "     1.00000000", "     0.00000000")})},
        // Without an array the camera has exactly its four value children.
        CameraCase{"NullArray", 2.0, "Front", ZORVPMICameraType_Perspective, false, kCameraArray, 30, 0.125,
                   camera({V("Name", "Front"), V("Type", "Perspective"), V("ViewAngle", "30.000000"),
                           V("Zoom", "0.125000")})},
        CameraCase{"EmptyNameIsWrittenNull", 1.0, "", ZORVPMICameraType_Unknown, false, kCameraArray, 0, 0,
                   camera({V("Name", "NULL"), V("Type", "Unknown"), V("ViewAngle", "0.000000"),
                           V("Zoom", "0.000000")})},
        CameraCase{"NameThatReadsNull", 1.0, "NULL", ZORVPMICameraType_Unknown, false, kCameraArray, 0, 0,
                   camera({V("Name", "NULL"), V("Type", "Unknown"), V("ViewAngle", "0.000000"),
                           V("Zoom", "0.000000")})},
        CameraCase{"NameOutsideAscii", 1.0, kWide, ZORVPMICameraType_Perspective, false, kCameraArray, -1.0 / 3, 1e-7,
                   camera({V("Name", kWide), V("Type", "Perspective"), V("ViewAngle", "-0.333333"),
                           V("Zoom", "0.000000")})},
        // A value the enumeration does not know is still named, not refused.
        CameraCase{"UnknownEnumerationValue", 1.0, "X", static_cast<ZORVPMICameraType>(77), false, kCameraArray, 1, 1,
                   camera({V("Name", "X"), V("Type", "Invalid"), V("ViewAngle", "1.000000"), V("Zoom", "1.000000")})}),
    zorv::test::ByName());

// A second call must not reuse or replace the camera that is already there, even with the same
// parent and values.
TEST(CameraRepeated, TwoCallsAppendTwoCamerasInCallOrder)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    ZORVPMICameraType type = ZORVPMICameraType_Perspective;
    double angle = 10, zoom = 1;

    DOMElement* first = w.WriteCameraInfo(zorv::test::Z("one"), type, nullptr, angle, zoom, root);
    DOMElement* second = w.WriteCameraInfo(zorv::test::Z("two"), type, nullptr, angle, zoom, root);

    EXPECT_NE(first, second);
    // Shared by both expected cameras, so the name alone tells them apart and proves the order.
    const Node rest[] = {V("Type", "Perspective"), V("ViewAngle", "10.000000"), V("Zoom", "1.000000")};
    EXPECT_EQ(savedAnywhere(w), document({camera({V("Name", "one"), rest[0], rest[1], rest[2]}),
                                          camera({V("Name", "two"), rest[0], rest[1], rest[2]})}));
}

} // namespace
