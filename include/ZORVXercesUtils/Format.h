// SPDX-License-Identifier: Apache-2.0
// zorv::pmi's vocabulary: every element of the format once, how it carries
// its data, and the kinds of annotation. The bottom of the library: the
// classic writers, the typed API (Pmi.h) and its reader take the format's
// names and shapes from the table behind info(), and the checking tool its
// kinds from here.
//
//   for (zorv::pmi::Element e : zorv::pmi::kAnnotations)
//       std::printf("%s\n", zorv::pmi::info(e).name.data()); // "Dimension_Annotation", ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZORVXercesUtilsConfig.h" // ZORV_XERCESUTILS_API

namespace zorv {
namespace pmi {

// Every element of the format, once. Element names are those the writer
// writes; the roughness fields "Field_<index>" are one entry.
enum class Element : std::uint8_t {
    Document,
    DimensionAnnotation,
    GeomtolAnnotation,
    DatumTarget,
    RoughnessAnnotation,
    TextAnnotation,
    FlagnoteAnnotation,
    Capture,
    DimensionType,
    DimensionSubType,
    DimensionValue,
    DimTolUpperLimit,
    DimTolLowerLimit,
    DimTolPrecision,
    TolAlphaNumUval,
    TolAlphaNumLval,
    Note,
    DimensionValidity,
    ToleranceType,
    ModDiaType,
    ToleranceMagnitude,
    ToleranceRefinement,
    RateUnit1,
    RateUnit2,
    ZoneModifier1,
    ZoneModifier2,
    ProjectedMagnitude,
    ProfileShift,
    AllAround,
    Semantic,
    CompModDiaType,
    CompTolMagnitude,
    CompRateUnit1,
    CompRateUnit2,
    CompZoneModifier,
    Type,
    Name,
    OrientationPosition1,
    OrientationPosition2,
    Fields,
    Field,
    ApplicabilityType,
    ObtentionType,
    ScaleFactor,
    Text,
    DisplayInformation,
    DisplayPoint,
    DisplayPlaneNormal,
    PrimaryDirection,
    LeaderHeadPoint,
    LeaderTailPoint,
    DimensionLineExtremities,
    StartExtremity,
    EndExtremity,
    HiddenText,
    ClippingPlaneInformation,
    ClippingPlaneOrigin,
    ClippingPlaneNormal,
    CameraProperties,
    ViewAngle,
    Zoom,
    Origin,
    TargetPosition,
    ViewDirection,
    ViewDirectionNormal,
    Unknown, // not a name of the format
};

// How an element carries its data.
enum class Shape : std::uint8_t {
    Container,   // children only
    ValueChild,  // the one attribute "Value"
    Coordinates, // "X", "Y", "Z" ("%15.8f")
    Count,       // "Fields": the one attribute "Count" ("%d")
};

// The form of a value child's "Value".
enum class ValueForm : std::uint8_t {
    None,       // not a value child
    Real,       // "%f"
    Integer,    // "%d"
    EnumName,   // an enumeration value's name
    Flag,       // "TRUE" / "FALSE"
    Text,       // the caller's text as given
    TextOrNull, // the caller's text, "NULL" when empty
};

struct ElementInfo {
    std::string_view name; // "Field_" for Element::Field; "" for Unknown
    Shape shape;
    ValueForm form;
    bool annotation; // a kind of annotation (the root's children but "Capture")
    bool direction;  // a unit vector, never scaled
    bool repeats;    // may occur more than once under one parent
};

// The kinds of annotation: the children of the root but "Capture", in the
// order of the schema's "Document". A program that keeps something per kind
// sizes it kAnnotationKinds and indexes it by annotationIndex().
inline constexpr Element kAnnotations[] = {
    Element::DimensionAnnotation, Element::GeomtolAnnotation, Element::DatumTarget,
    Element::RoughnessAnnotation, Element::TextAnnotation,    Element::FlagnoteAnnotation,
};
constexpr std::size_t kAnnotationKinds = sizeof kAnnotations / sizeof kAnnotations[0];

// The place of `element` in kAnnotations; kAnnotationKinds when it is no
// kind of annotation.
constexpr std::size_t annotationIndex(Element element) noexcept
{
    std::size_t i = 0;
    while (i < kAnnotationKinds && kAnnotations[i] != element)
        ++i;
    return i;
}

// What the format says of `element`.
ZORV_XERCESUTILS_API const ElementInfo& info(Element element) noexcept;
// The element of a name: "Field_3" is Element::Field, a name outside the
// format Element::Unknown. Names that occur in two places ("Type", "Name",
// "Note", "Text") are one element each.
ZORV_XERCESUTILS_API Element elementOf(std::string_view name) noexcept;

} // namespace pmi
} // namespace zorv
