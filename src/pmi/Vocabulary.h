// SPDX-License-Identifier: Apache-2.0
// The format's vocabulary, spelled once: every element name with its shape
// and the form of its value, every attribute name and fixed word. The
// writers take their names from here, the reader matches against them, and
// zorv::pmi::info() hands the same table out.
// Private to the library.
#pragma once

#include <cstddef>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

#include "Pmi.h"

namespace zorv {
namespace detail {
namespace vocab {

using pmi::Element;
using pmi::Shape;
using pmi::ValueForm;

// One row of the table, filled by position from a braced list. Reordering the fields or adding one
// in the middle shifts the meaning of every row, and the two bools at the end would swap without a
// compile error.
struct Entry {
    // Repeats the row's own index as an enumerator. Lookup never needs it, but inOrder() compares
    // it with the position to prove that the row sits where name() will look.
    Element element;
    // Points at a string literal, so it is zero-terminated, lives as long as the program and must
    // not be released. The u"" literals initialise it only because XMLCh is char16_t here.
    const XMLCh* name;
    Shape shape;
    // Goes with the shape: every ValueChild row states a form, while Container, Coordinates and
    // Count rows have None. Keep the two in step when adding a row, since no assertion checks it.
    ValueForm form;
    // True for six rows, DimensionAnnotation through FlagnoteAnnotation, all of them containers.
    // Capture is a container next to them but is not marked.
    bool annotation;
    // Set only on Coordinates rows, and not on all that sound like directions: DisplayPlaneNormal,
    // PrimaryDirection and ClippingPlaneNormal have it, ViewDirection and ViewDirectionNormal do
    // not.
    bool direction;
};

// Short names that keep each table row on one line. They stay visible in this namespace to every
// file that includes the header. Shape::Count has no short name because only the Fields row uses
// it.
constexpr Shape C = Shape::Container;
constexpr Shape V = Shape::ValueChild;
constexpr Shape P = Shape::Coordinates;

// In the order of pmi::Element; the check below holds the two together.
inline constexpr Entry kElements[] = {
    {Element::Document, u"Document", C, ValueForm::None, false, false},
    {Element::DimensionAnnotation, u"Dimension_Annotation", C, ValueForm::None, true, false},
    {Element::GeomtolAnnotation, u"Geomtol_Annotation", C, ValueForm::None, true, false},
    {Element::DatumTarget, u"DatumTarget", C, ValueForm::None, true, false},
    {Element::RoughnessAnnotation, u"Roughness_Annotation", C, ValueForm::None, true, false},
    {Element::TextAnnotation, u"Text_Annotation", C, ValueForm::None, true, false},
    {Element::FlagnoteAnnotation, u"Flagnote_Annotation", C, ValueForm::None, true, false},
    {Element::Capture, u"Capture", C, ValueForm::None, false, false},
    {Element::DimensionType, u"Dimension_Type", V, ValueForm::EnumName, false, false},
    {Element::DimensionSubType, u"Dimension_SubType", V, ValueForm::EnumName, false, false},
    {Element::DimensionValue, u"Dimension_Value", V, ValueForm::Real, false, false},
    {Element::DimTolUpperLimit, u"Dim_Tol_UpperLimit", V, ValueForm::Real, false, false},
    {Element::DimTolLowerLimit, u"Dim_Tol_LowerLimit", V, ValueForm::Real, false, false},
    {Element::DimTolPrecision, u"Dim_Tol_Precision", V, ValueForm::Real, false, false},
    {Element::TolAlphaNumUval, u"Tol_AlphaNum_Uval", V, ValueForm::TextOrNull, false, false},
    {Element::TolAlphaNumLval, u"Tol_AlphaNum_Lval", V, ValueForm::TextOrNull, false, false},
    {Element::Note, u"Note", V, ValueForm::TextOrNull, false, false},
    {Element::DimensionValidity, u"Dimension_Validity", V, ValueForm::Integer, false, false},
    {Element::ToleranceType, u"Tolerance_type", V, ValueForm::EnumName, false, false},
    {Element::ModDiaType, u"Mod_dia_type", V, ValueForm::EnumName, false, false},
    {Element::ToleranceMagnitude, u"Tolerance_Magnitude", V, ValueForm::Real, false, false},
    {Element::ToleranceRefinement, u"Tolerance_Refinement", V, ValueForm::Real, false, false},
    {Element::RateUnit1, u"Rate_Unit1", V, ValueForm::Real, false, false},
    {Element::RateUnit2, u"Rate_Unit2", V, ValueForm::Real, false, false},
    {Element::ZoneModifier1, u"Zone_Modifier1", V, ValueForm::EnumName, false, false},
    {Element::ZoneModifier2, u"Zone_Modifier2", V, ValueForm::EnumName, false, false},
    {Element::ProjectedMagnitude, u"Projected_Magnitude", V, ValueForm::Real, false, false},
    {Element::ProfileShift, u"Profile_Shift", V, ValueForm::Real, false, false},
    {Element::AllAround, u"All_Around", V, ValueForm::Flag, false, false},
    {Element::Semantic, u"Semantic", V, ValueForm::Flag, false, false},
    {Element::CompModDiaType, u"Comp_Mod_Dia_Type", V, ValueForm::EnumName, false, false},
    {Element::CompTolMagnitude, u"Comp_Tol_Magnitude", V, ValueForm::Real, false, false},
    {Element::CompRateUnit1, u"Comp_Rate_Unit1", V, ValueForm::Real, false, false},
    {Element::CompRateUnit2, u"Comp_Rate_Unit2", V, ValueForm::Real, false, false},
    {Element::CompZoneModifier, u"Comp_Zone_Modifier", V, ValueForm::EnumName, false, false},
    {Element::Type, u"Type", V, ValueForm::EnumName, false, false},
    {Element::Name, u"Name", V, ValueForm::TextOrNull, false, false},
    {Element::OrientationPosition1, u"Orientation_Position_1", P, ValueForm::None, false, false},
    {Element::OrientationPosition2, u"Orientation_Position_2", P, ValueForm::None, false, false},
    {Element::Fields, u"Fields", Shape::Count, ValueForm::None, false, false},
    {Element::Field, u"Field_", V, ValueForm::Text, false, false},
    {Element::ApplicabilityType, u"Applicability_type", V, ValueForm::EnumName, false, false},
    {Element::ObtentionType, u"Obtention_type", V, ValueForm::EnumName, false, false},
    {Element::ScaleFactor, u"Scale_Factor", V, ValueForm::Real, false, false},
    {Element::Text, u"Text", V, ValueForm::Text, false, false},
    {Element::DisplayInformation, u"Display_Information", C, ValueForm::None, false, false},
    {Element::DisplayPoint, u"Display_Point", P, ValueForm::None, false, false},
    {Element::DisplayPlaneNormal, u"Display_Plane_Normal", P, ValueForm::None, false, true},
    {Element::PrimaryDirection, u"Primary_Direction", P, ValueForm::None, false, true},
    {Element::LeaderHeadPoint, u"Leader_Head_Point", P, ValueForm::None, false, false},
    {Element::LeaderTailPoint, u"Leader_Tail_Point", P, ValueForm::None, false, false},
    {Element::DimensionLineExtremities, u"Dimension_Line_Extremities", C, ValueForm::None, false, false},
    {Element::StartExtremity, u"Start_Extremity", P, ValueForm::None, false, false},
    {Element::EndExtremity, u"End_Extremity", P, ValueForm::None, false, false},
    {Element::HiddenText, u"HiddenText", V, ValueForm::Text, false, false},
    {Element::ClippingPlaneInformation, u"Clipping_Plane_Information", C, ValueForm::None, false, false},
    {Element::ClippingPlaneOrigin, u"Clipping_Plane_Origin", P, ValueForm::None, false, false},
    {Element::ClippingPlaneNormal, u"Clipping_Plane_Normal", P, ValueForm::None, false, true},
    {Element::CameraProperties, u"CameraProperties", C, ValueForm::None, false, false},
    {Element::ViewAngle, u"ViewAngle", V, ValueForm::Real, false, false},
    {Element::Zoom, u"Zoom", V, ValueForm::Real, false, false},
    {Element::Origin, u"Origin", P, ValueForm::None, false, false},
    {Element::TargetPosition, u"TargetPosition", P, ValueForm::None, false, false},
    {Element::ViewDirection, u"ViewDirection", P, ValueForm::None, false, false},
    {Element::ViewDirectionNormal, u"ViewDirectionNormal", P, ValueForm::None, false, false},
    {Element::Unknown, u"", C, ValueForm::None, false, false},
};

// Taken from the array itself, so it follows when rows are added or removed. It includes the
// Unknown row: 66 rows, indices 0 to 65.
constexpr std::size_t kElementCount = sizeof kElements / sizeof kElements[0];
// Relies on Unknown being the last enumerator. With Unknown at 65 the table must have 66 rows; an
// enumerator added before it without a row makes Unknown 66, and the build stops here instead of
// name() reading past the end.
static_assert(kElementCount == static_cast<std::size_t>(Element::Unknown) + 1, "one entry per element");

// Evaluated at compile time by the assertion below, so it costs nothing at run time. It matters
// because name() casts the enumerator straight to an index: a misplaced row would silently yield
// another element's name.
constexpr bool inOrder()
{
    // Swapping the DimensionType and DimensionSubType rows, for example, puts value 9 at index 8,
    // and the loop returns false there.
    for (std::size_t i = 0; i < kElementCount; ++i)
        if (static_cast<std::size_t>(kElements[i].element) != i)
            return false;
    // Reached only if every row matched its index, which also rules out an element listed twice.
    return true;
}
// Both assertions are needed: this one alone would accept a table that is cut short at the end,
// and the count alone would accept rows in the wrong order.
static_assert(inOrder(), "the entries follow pmi::Element");

// The name of an element, as the writers write it.
constexpr const XMLCh* name(Element e) { return kElements[static_cast<std::size_t>(e)].name; }

// Attribute names and fixed words.
inline constexpr XMLCh kValue[] = u"Value";
inline constexpr XMLCh kX[] = u"X";
inline constexpr XMLCh kY[] = u"Y";
inline constexpr XMLCh kZ[] = u"Z";
// Spelled like the element name of Element::Name but held separately, so changing one leaves the
// other as it is.
inline constexpr XMLCh kName[] = u"Name";
inline constexpr XMLCh kVisibility[] = u"Visibility";
inline constexpr XMLCh kCurrent[] = u"Current";
inline constexpr XMLCh kCount[] = u"Count";
// The fixed words are upper case, unlike the attribute names above.
inline constexpr XMLCh kTrue[] = u"TRUE";
inline constexpr XMLCh kFalse[] = u"FALSE";
// A word of four letters in the text, distinct from a null pointer and from an empty string.
inline constexpr XMLCh kNull[] = u"NULL";

} // namespace vocab
} // namespace detail
} // namespace zorv
