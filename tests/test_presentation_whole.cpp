// SPDX-License-Identifier: Apache-2.0
// One dimension and one capture written the whole way, as a caller writes
// them, compared with the saved file byte for byte.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ZORVMiXMLWriter.h"

// Builds one complete dimension and one complete capture with a writer at scale 2, saves them and
// compares the file with a literal text. The calls go from the outside in: an element is created
// and appended to the root, then its geometry is written beneath it. Since children are saved in
// call order, moving a call changes the expected text. At the end the caller's arrays are checked,
// which shows which calls write scaled values back.
XERCES_CPP_NAMESPACE_USE

namespace {

// The file as a reader opens it: declaration, pretty-printing and all.
const char kExpected[] = R"xml(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<Document>

  <Dimension_Annotation Name="Length 1">
    <Dimension_Type Value="Distance"/>
    <Dimension_SubType Value="LinearDistance"/>
    <Dimension_Value Value="25.000000"/>
    <Dim_Tol_UpperLimit Value="0.100000"/>
    <Dim_Tol_LowerLimit Value="-0.100000"/>
    <Dim_Tol_Precision Value="2.000000"/>
    <Tol_AlphaNum_Uval Value="NULL"/>
    <Tol_AlphaNum_Lval Value="NULL"/>
    <Note Value="Check on assembly"/>
    <Dimension_Validity Value="1"/>
    <Display_Information>
      <Display_Point X="    20.00000000" Y="    40.00000000" Z="    60.00000000"/>
      <Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000"/>
      <Primary_Direction X="     1.00000000" Y="     0.00000000" Z="     0.00000000"/>
      <Leader_Head_Point X="     2.00000000" Y="     4.00000000" Z="     6.00000000"/>
      <Leader_Tail_Point X="    20.00000000" Y="    40.00000000" Z="    60.00000000"/>
      <Leader_Head_Point X="    -2.00000000" Y="    -4.00000000" Z="    -6.00000000"/>
      <Leader_Tail_Point X="    20.00000000" Y="    40.00000000" Z="    60.00000000"/>
    </Display_Information>
    <Dimension_Line_Extremities>
      <Start_Extremity X="     0.00000000" Y="     0.00000000" Z="     0.00000000"/>
      <End_Extremity X="    25.00000000" Y="     0.00000000" Z="     0.00000000"/>
    </Dimension_Line_Extremities>
  </Dimension_Annotation>

  <Capture Current="TRUE" Name="Front view" Visibility="FALSE">
    <HiddenText Value="Hidden note"/>
    <CameraProperties>
      <Name Value="Front camera"/>
      <Type Value="Orthographic"/>
      <ViewAngle Value="45.000000"/>
      <Zoom Value="1.500000"/>
      <Origin X="     0.00000000" Y="     0.00000000" Z="   200.00000000"/>
      <TargetPosition X="     0.00000000" Y="     0.00000000" Z="     0.00000000"/>
      <ViewDirection X="     0.00000000" Y="     0.00000000" Z="    -2.00000000"/>
      <ViewDirectionNormal X="     0.00000000" Y="     2.00000000" Z="     0.00000000"/>
    </CameraProperties>
    <Clipping_Plane_Information>
      <Clipping_Plane_Origin X="     0.00000000" Y="     0.00000000" Z="    10.00000000"/>
      <Clipping_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000"/>
    </Clipping_Plane_Information>
    <Clipping_Plane_Information>
      <Clipping_Plane_Origin X="     2.00000000" Y="     0.00000000" Z="     0.00000000"/>
      <Clipping_Plane_Normal X="    -1.00000000" Y="     0.00000000" Z="     0.00000000"/>
    </Clipping_Plane_Information>
  </Capture>

</Document>
)xml";

// Complements the tests of single calls: here the results of one call feed the next, and
// indentation, blank lines and attribute order count too.
TEST(PresentationWholeWay, DimensionWithGeometryAndCaptureWithCameraAndPlanes)
{
    // Scale 2 turns the value 12.5 into 25.000000 and the limits 0.05 and -0.05 into 0.100000 and
    // -0.100000, while the precision 2 stays 2.000000.
    ZORVMiXMLWriter w(2.0);
    DOMElement* root = w.GetRootElement();

    // The dimension, its display geometry with two leaders, its extremities.
    DOMElement* dim = w.WriteDimensionInfo(zorv::test::Z("Length 1"), false, ZORVPMIDimensionMainType_Distance,
                                           ZORVPMIDimensionType_LinearDistance, 12.5, 0.05, -0.05, 2, zorv::test::Z(""),
                                           zorv::test::Z(""), zorv::test::Z("Check on assembly"), 1);
    ZORVMiXMLWriter::AppendChild(root, dim);
    // Point, plane normal and primary direction, three values each. Only the point is scaled.
    double display[9] = {10, 20, 30, 0, 0, 1, 1, 0, 0};
    // The returned element is kept because the leader calls below add their points to it.
    DOMElement* info = w.WritePMIDisplayInfo(display, dim);
    // Head, then tail. The tail is the display point in unscaled numbers; taking it from display,
    // which by now holds {20, 40, 60}, would scale it twice.
    double leader1[6] = {1, 2, 3, 10, 20, 30};
    double leader2[6] = {-1, -2, -3, 10, 20, 30};
    EXPECT_EQ(w.WritePMILeaderInfo(leader1, info, dim), info);
    // The same info again, so the second head and tail follow the first inside one
    // Display_Information.
    EXPECT_EQ(w.WritePMILeaderInfo(leader2, info, dim), info);
    // Start and end points, both scaled: 12.5 is saved as 25.
    double extremities[6] = {0, 0, 0, 12.5, 0, 0};
    w.WriteDimensionExtremetiesInfo(extremities, dim);

    // The capture, its camera and two clipping planes.
    DOMElement* capture = w.WriteCaptureInfo(zorv::test::Z("Front view"), true, true, zorv::test::Z("Hidden note"));
    // The hidden text was added when the capture was created, so it precedes the camera and the
    // planes in the file.
    ZORVMiXMLWriter::AppendChild(root, capture);
    ZORVPMICameraType type = ZORVPMICameraType_Orthographic;
    // The camera scales its directions as well, so the -1 in the view direction is saved as -2.
    double camera[12] = {0, 0, 100, 0, 0, 0, 0, 0, -1, 0, 1, 0};
    double angle = 45, zoom = 1.5;
    w.WriteCameraInfo(zorv::test::Z("Front camera"), type, camera, angle, zoom, capture);
    // The origin's 5 is saved as 10, but the normal keeps its length, unlike a camera direction.
    double plane1[6] = {0, 0, 5, 0, 0, 1};
    double plane2[6] = {1, 0, 0, -1, 0, 0};
    EXPECT_EQ(w.WriteClippingPlaneInfo(capture, plane1), capture);
    // Adds a second Clipping_Plane_Information beside the first instead of extending it.
    EXPECT_EQ(w.WriteClippingPlaneInfo(capture, plane2), capture);

    const std::string path = zorv::test::tempPath("whole.xml");
    w.Save(zorv::test::wide(path));
    // Compares the raw text and not a parsed tree, so a change in number padding or line layout
    // fails here even if the content is equal.
    EXPECT_EQ(zorv::test::readFile(path), kExpected);

    // Only the display point and the clipping-plane origins come back scaled.
    EXPECT_EQ(std::vector<double>(display, display + 9), (std::vector<double>{20, 40, 60, 0, 0, 1, 1, 0, 0}));
    // Leaders, extremities and the camera are scaled on the way to the file only, so these arrays
    // can be passed again unchanged.
    EXPECT_EQ(std::vector<double>(leader1, leader1 + 6), (std::vector<double>{1, 2, 3, 10, 20, 30}));
    EXPECT_EQ(std::vector<double>(leader2, leader2 + 6), (std::vector<double>{-1, -2, -3, 10, 20, 30}));
    EXPECT_EQ(std::vector<double>(extremities, extremities + 6), (std::vector<double>{0, 0, 0, 12.5, 0, 0}));
    EXPECT_EQ(std::vector<double>(camera, camera + 12), (std::vector<double>{0, 0, 100, 0, 0, 0, 0, 0, -1, 0, 1, 0}));
    // Passing this array again would save the origin at 20, since it now holds the scaled 10.
    EXPECT_EQ(std::vector<double>(plane1, plane1 + 6), (std::vector<double>{0, 0, 10, 0, 0, 1}));
    EXPECT_EQ(std::vector<double>(plane2, plane2 + 6), (std::vector<double>{2, 0, 0, -1, 0, 0}));
}

} // namespace
