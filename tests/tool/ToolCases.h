// SPDX-License-Identifier: Apache-2.0
// The one-fault and invalid variants of the clean sample, which both the
// checking unit's tests and the program's runs use.
#pragma once

#include <ostream>
#include <string>

#include "Checker.h"
#include "ToolTest.h"

namespace zorv {
namespace test {
namespace tool {

using zorv::check::FindingKind;

// Holds tables of edits that each turn the text of the sample into one variant, together with what
// the checker is expected to say about it. A test passes the sample's text to a row's mutate
// function, writes the result to a file, has it checked and compares the outcome with the row's
// other fields. Rows of the first table stay valid documents that yield a finding, and rows of the
// second break the format itself and yield an error. The edits search for literal text, so the
// sample and these tables must change together.
struct FaultCase {
    const char* name;
    // A plain function pointer, so a row's lambda must not capture anything; all it needs comes in
    // as the text.
    std::string (*mutate)(const std::string&);
    FindingKind kind;
    // Positions count from 1 among siblings of the same name: Dimension_Annotation[3] is the third
    // dimension, however many other annotations stand between.
    const char* path;
    const char* message; // a part of the finding's message
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
inline void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The edits count occurrences through the whole text, not within one annotation.
// FlagNoteWithoutDisplay removes the ninth Display_Information, so a display block added to the
// sample before it makes that row hit another annotation. The order matters too: faultFile() takes
// the first row.
inline const FaultCase kFaults[] = {
    {"NonUnitPlaneNormal",
     [](const std::string& t) {
         // Only X changes, so the expected length of 1.5 relies on Y and Z being zero in this
         // normal.
         return replaced(t, R"(<Display_Plane_Normal X="    -1.00000000")",
                         R"(<Display_Plane_Normal X="    -1.50000000")");
     },
     FindingKind::NonUnitVector, "/Document/Dimension_Annotation[3]/Display_Information[1]/Display_Plane_Normal",
     "length 1.5,"},
    {"NormalJustBeyondTolerance",
     [](const std::string& t) {
         // The normal becomes (0, 0, 1.000002), whose length is 1.000002. The same normal may
         // occur more than once in the sample; the first occurrence is edited, which the expected
         // path places in the first dimension.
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
         // Three components of 0.57735027 have squares of about 1/3 each, a unit vector. Zeroing
         // them is still expected as NonUnitVector, whereas a camera's zero direction has a kind
         // of its own (CameraZeroDirection below).
         return replaced(t, R"(X="     0.57735027" Y="     0.57735027" Z="     0.57735027")",
                         R"(X="     0.00000000" Y="     0.00000000" Z="     0.00000000")");
     },
     FindingKind::NonUnitVector, "/Document/Capture[2]/Clipping_Plane_Information[2]/Clipping_Plane_Normal",
     "length 0,"},
    {"NanDisplayPoint",
     [](const std::string& t) {
         // Twelve blanks and "nan" keep the value 15 characters wide. With another width the
         // document would fail as invalid, as CoordinateWithoutBlanks does, and never give this
         // finding.
         return replaced(t, R"(<Display_Point X="    -5.00000000")", R"(<Display_Point X="            nan")");
     },
     FindingKind::NonFiniteValue, "/Document/Dimension_Annotation[2]/Display_Information[1]/Display_Point", "X is nan"},
    // A direction that is not finite is reported as such, not as non-unit.
    {"NanInDirection",
     [](const std::string& t) {
         // The sign takes one blank's place to keep the width of 15, and the message is expected
         // to repeat the value with its sign.
         return replaced(t, R"(<Primary_Direction X="     0.00000000" Y="     1.00000000")",
                         R"(<Primary_Direction X="     0.00000000" Y="           -nan")");
     },
     FindingKind::NonFiniteValue, "/Document/Dimension_Annotation[3]/Display_Information[1]/Primary_Direction",
     "Y is -nan"},
    {"InfiniteSecondLeader",
     [](const std::string& t) {
         // An X of 7 first occurs in the second leader's head, so the first match is enough to
         // reach Leader_Head_Point[2].
         return replaced(t, R"(<Leader_Head_Point X="     7.00000000")", R"(<Leader_Head_Point X="            inf")");
     },
     FindingKind::NonFiniteValue, "/Document/Dimension_Annotation[1]/Display_Information[1]/Leader_Head_Point[2]",
     "X is inf"},
    {"InfiniteCompositeMagnitude",
     [](const std::string& t) {
         // Magnitudes are written without padding, unlike coordinates, so "-inf" needs no blanks
         // before it.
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
         // Only the type changes. The sub-type stays LinearDistance, and it is this contradiction
         // that is reported, at the sub-type.
         return replaced(t, "<Dimension_Type Value=\"Distance\"/>", "<Dimension_Type Value=\"Angle\"/>");
     },
     FindingKind::AngleScaledAsLength, "/Document/Dimension_Annotation[1]/Dimension_SubType",
     "sub-type LinearDistance, which the writer scales as a length"},
    {"CameraUpNotPerpendicular",
     [](const std::string& t) {
         // The view direction is (0, 0, -2). With the up vector (0, 2, 0.35265396) the dot product
         // is about -0.7053 and the lengths are 2 and 2.03085, so the cosine is about -0.17365 and
         // the angle 100 degrees. The added Z is 2 times the tangent of 10 degrees.
         return replaced(t, R"(<ViewDirectionNormal X="     0.00000000" Y="     2.00000000" Z="     0.00000000")",
                         R"(<ViewDirectionNormal X="     0.00000000" Y="     2.00000000" Z="     0.35265396")");
     },
     FindingKind::CameraUpNotPerpendicular, "/Document/Capture[2]/CameraProperties[1]",
     "is 100.00 degrees from ViewDirection, not 90"},
    {"CameraZeroDirection",
     [](const std::string& t) {
         // Camera vectors need no unit length, as this one has length 2 in the sample. Length 0
         // leaves no direction at all and is expected to count as a missing vector.
         return replaced(t, R"(<ViewDirection X="     0.00000000" Y="     0.00000000" Z="    -2.00000000")",
                         R"(<ViewDirection X="     0.00000000" Y="     0.00000000" Z="     0.00000000")");
     },
     FindingKind::CameraMissingVector, "/Document/Capture[2]/CameraProperties[1]", "no ViewDirection of length 0"},
    {"ZeroLengthLeader",
     [](const std::string& t) {
         // Moves the tail from (10, 11, 12) onto the second leader's head at (7, 8, 9). The
         // finding is expected at the tail, not at the head.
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


// Pairs an edit with the error text it must cause. No kind or path is needed, because the
// expectation has the form that allErrors() prints.
struct InvalidCase {
    const char* name;
    std::string (*mutate)(const std::string&);
    const char* error; // a part of the first error, "line:column: message"
};

inline void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

// Only MissingAttribute pins a position, 18:63, which moves with any line added above it in the
// sample; the other rows match the message alone. CoordinateWithoutBlanks keeps the number and
// drops four blanks, 15 characters to 11, so it is the width that is refused. OtherRoot ignores
// the sample and returns a document of its own.
inline const InvalidCase kInvalid[] = {
    {"MissingAttribute", [](const std::string& t) { return replaced(t, R"( Z="    30.00000000")", ""); },
     "18:63: missing required attribute 'Z'"},
    {"CoordinateWithoutBlanks",
     [](const std::string& t) { return replaced(t, R"(X="    10.00000000")", R"(X="10.00000000")"); },
     "'10.00000000' is not a number in the 15-character fixed format"},
    {"FiveDecimals", [](const std::string& t) { return replaced(t, R"(Value="25.000000")", R"(Value="25.00000")"); },
     "'25.00000' is not a number with six decimals"},
    {"WrongChildOrder",
     [](const std::string& t) {
         // The search text spans a line break and the indentation of four blanks, so the sample
         // must keep exactly that layout. Both elements remain in the document, so only their
         // order is wrong.
         return replaced(t, "<Dimension_Type Value=\"Distance\"/>\n    <Dimension_SubType Value=\"LinearDistance\"/>",
                         "<Dimension_SubType Value=\"LinearDistance\"/>\n    <Dimension_Type Value=\"Distance\"/>");
     },
     "element 'Dimension_SubType' is not allowed"},
    {"OtherRoot", [](const std::string&) { return std::string("<?xml version=\"1.0\"?>\n<PMI/>\n"); },
     "no declaration found for element 'PMI'"},
};


} // namespace tool
} // namespace test
} // namespace zorv
