// SPDX-License-Identifier: Apache-2.0
// The format's table, spelled once: every element name with its shape and
// the form of its value, every attribute name and fixed word, and for each
// element that holds others (the root, the annotations, the capture and
// what they hold) the ordered list of its children and its attributes, with
// which may repeat or be left out. The classic writers take their names
// from here, the reader matches items against the lists, info() hands the
// rows out, and a test holds schema/ZORVPMI.xsd against the whole.
// Private to the library; below everything that uses it (it includes
// nothing of the library but the public Format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

#include "Format.h"

namespace zorv {
namespace detail {
namespace vocab {

using pmi::Element;
using pmi::Shape;
using pmi::ValueForm;

// One row: an element, its name as the writers write it, its shape, the
// form of its value, and whether it is a unit vector (never scaled).
struct Entry {
    Element element;
    const XMLCh* name;
    Shape shape;
    ValueForm form;
    bool direction;
};

constexpr Shape C = Shape::Container;
constexpr Shape V = Shape::ValueChild;
constexpr Shape P = Shape::Coordinates;

// In the order of pmi::Element; the check below holds the two together.
inline constexpr Entry kElements[] = {
    {Element::Document, u"Document", C, ValueForm::None, false},
    {Element::DimensionAnnotation, u"Dimension_Annotation", C, ValueForm::None, false},
    {Element::GeomtolAnnotation, u"Geomtol_Annotation", C, ValueForm::None, false},
    {Element::DatumTarget, u"DatumTarget", C, ValueForm::None, false},
    {Element::RoughnessAnnotation, u"Roughness_Annotation", C, ValueForm::None, false},
    {Element::TextAnnotation, u"Text_Annotation", C, ValueForm::None, false},
    {Element::FlagnoteAnnotation, u"Flagnote_Annotation", C, ValueForm::None, false},
    {Element::Capture, u"Capture", C, ValueForm::None, false},
    {Element::DimensionType, u"Dimension_Type", V, ValueForm::EnumName, false},
    {Element::DimensionSubType, u"Dimension_SubType", V, ValueForm::EnumName, false},
    {Element::DimensionValue, u"Dimension_Value", V, ValueForm::Real, false},
    {Element::DimTolUpperLimit, u"Dim_Tol_UpperLimit", V, ValueForm::Real, false},
    {Element::DimTolLowerLimit, u"Dim_Tol_LowerLimit", V, ValueForm::Real, false},
    {Element::DimTolPrecision, u"Dim_Tol_Precision", V, ValueForm::Real, false},
    {Element::TolAlphaNumUval, u"Tol_AlphaNum_Uval", V, ValueForm::TextOrNull, false},
    {Element::TolAlphaNumLval, u"Tol_AlphaNum_Lval", V, ValueForm::TextOrNull, false},
    {Element::Note, u"Note", V, ValueForm::TextOrNull, false},
    {Element::DimensionValidity, u"Dimension_Validity", V, ValueForm::Integer, false},
    {Element::ToleranceType, u"Tolerance_type", V, ValueForm::EnumName, false},
    {Element::ModDiaType, u"Mod_dia_type", V, ValueForm::EnumName, false},
    {Element::ToleranceMagnitude, u"Tolerance_Magnitude", V, ValueForm::Real, false},
    {Element::ToleranceRefinement, u"Tolerance_Refinement", V, ValueForm::Real, false},
    {Element::RateUnit1, u"Rate_Unit1", V, ValueForm::Real, false},
    {Element::RateUnit2, u"Rate_Unit2", V, ValueForm::Real, false},
    {Element::ZoneModifier1, u"Zone_Modifier1", V, ValueForm::EnumName, false},
    {Element::ZoneModifier2, u"Zone_Modifier2", V, ValueForm::EnumName, false},
    {Element::ProjectedMagnitude, u"Projected_Magnitude", V, ValueForm::Real, false},
    {Element::ProfileShift, u"Profile_Shift", V, ValueForm::Real, false},
    {Element::AllAround, u"All_Around", V, ValueForm::Flag, false},
    {Element::Semantic, u"Semantic", V, ValueForm::Flag, false},
    {Element::CompModDiaType, u"Comp_Mod_Dia_Type", V, ValueForm::EnumName, false},
    {Element::CompTolMagnitude, u"Comp_Tol_Magnitude", V, ValueForm::Real, false},
    {Element::CompRateUnit1, u"Comp_Rate_Unit1", V, ValueForm::Real, false},
    {Element::CompRateUnit2, u"Comp_Rate_Unit2", V, ValueForm::Real, false},
    {Element::CompZoneModifier, u"Comp_Zone_Modifier", V, ValueForm::EnumName, false},
    {Element::Type, u"Type", V, ValueForm::EnumName, false},
    {Element::Name, u"Name", V, ValueForm::TextOrNull, false},
    {Element::OrientationPosition1, u"Orientation_Position_1", P, ValueForm::None, false},
    {Element::OrientationPosition2, u"Orientation_Position_2", P, ValueForm::None, false},
    {Element::Fields, u"Fields", Shape::Count, ValueForm::None, false},
    {Element::Field, u"Field_", V, ValueForm::Text, false},
    {Element::ApplicabilityType, u"Applicability_type", V, ValueForm::EnumName, false},
    {Element::ObtentionType, u"Obtention_type", V, ValueForm::EnumName, false},
    {Element::ScaleFactor, u"Scale_Factor", V, ValueForm::Real, false},
    {Element::Text, u"Text", V, ValueForm::Text, false},
    {Element::DisplayInformation, u"Display_Information", C, ValueForm::None, false},
    {Element::DisplayPoint, u"Display_Point", P, ValueForm::None, false},
    {Element::DisplayPlaneNormal, u"Display_Plane_Normal", P, ValueForm::None, true},
    {Element::PrimaryDirection, u"Primary_Direction", P, ValueForm::None, true},
    {Element::LeaderHeadPoint, u"Leader_Head_Point", P, ValueForm::None, false},
    {Element::LeaderTailPoint, u"Leader_Tail_Point", P, ValueForm::None, false},
    {Element::DimensionLineExtremities, u"Dimension_Line_Extremities", C, ValueForm::None, false},
    {Element::StartExtremity, u"Start_Extremity", P, ValueForm::None, false},
    {Element::EndExtremity, u"End_Extremity", P, ValueForm::None, false},
    {Element::HiddenText, u"HiddenText", V, ValueForm::Text, false},
    {Element::ClippingPlaneInformation, u"Clipping_Plane_Information", C, ValueForm::None, false},
    {Element::ClippingPlaneOrigin, u"Clipping_Plane_Origin", P, ValueForm::None, false},
    {Element::ClippingPlaneNormal, u"Clipping_Plane_Normal", P, ValueForm::None, true},
    {Element::CameraProperties, u"CameraProperties", C, ValueForm::None, false},
    {Element::ViewAngle, u"ViewAngle", V, ValueForm::Real, false},
    {Element::Zoom, u"Zoom", V, ValueForm::Real, false},
    {Element::Origin, u"Origin", P, ValueForm::None, false},
    {Element::TargetPosition, u"TargetPosition", P, ValueForm::None, false},
    {Element::ViewDirection, u"ViewDirection", P, ValueForm::None, false},
    {Element::ViewDirectionNormal, u"ViewDirectionNormal", P, ValueForm::None, false},
    {Element::Unknown, u"", C, ValueForm::None, false},
};

constexpr std::size_t kElementCount = sizeof kElements / sizeof kElements[0];
static_assert(kElementCount == static_cast<std::size_t>(Element::Unknown) + 1, "one entry per element");

constexpr bool inOrder()
{
    for (std::size_t i = 0; i < kElementCount; ++i)
        if (static_cast<std::size_t>(kElements[i].element) != i)
            return false;
    return true;
}
static_assert(inOrder(), "the entries follow pmi::Element");

// The name of an element, as the writers write it.
constexpr const XMLCh* name(Element e) { return kElements[static_cast<std::size_t>(e)].name; }

// The same with its length, for comparing names read from a file.
struct NameViews {
    std::u16string_view of[kElementCount];
};
constexpr NameViews makeNameViews()
{
    NameViews v{};
    for (std::size_t i = 0; i < kElementCount; ++i)
        v.of[i] = kElements[i].name;
    return v;
}
inline constexpr NameViews kNameViews = makeNameViews();
constexpr std::u16string_view nameView(Element e) { return kNameViews.of[static_cast<std::size_t>(e)]; }

// The element of a UTF-16 name, as pmi::elementOf() finds it.
Element elementOf(std::u16string_view name) noexcept;

// Attribute names and fixed words.
inline constexpr XMLCh kValue[] = u"Value";
inline constexpr XMLCh kX[] = u"X";
inline constexpr XMLCh kY[] = u"Y";
inline constexpr XMLCh kZ[] = u"Z";
inline constexpr XMLCh kName[] = u"Name";
inline constexpr XMLCh kVisibility[] = u"Visibility";
inline constexpr XMLCh kCurrent[] = u"Current";
inline constexpr XMLCh kCount[] = u"Count";
inline constexpr XMLCh kTrue[] = u"TRUE";
inline constexpr XMLCh kFalse[] = u"FALSE";
inline constexpr XMLCh kNull[] = u"NULL";

// ---- What each element holds ----------------------------------------------------
//
// The children of an element are a list of runs, in order. A run is one
// child, or a child with the children joined to it (a leader's tail after
// its head), or such alternatives of one another (a display information or
// a dimension line, as often as they come); it stands as often as its first
// child says. A value child, a coordinate element and "Fields" hold no
// children: their attributes are those of their shape.

// How often a run may stand at its place.
enum class Occurs : std::uint8_t {
    Once,
    Optional, // once or not at all
    Repeats,  // any number of times, none included
};

// How a child is tied to the one before it in the list.
enum class Link : std::uint8_t {
    Next,   // it begins a run of its own
    Joined, // it follows the child before, once each time that one stands
    Or,     // it may stand instead of the run's first child (and each time anew)
};

struct Child {
    Element element;
    Occurs occurs; // of the run that this child begins; Once where it is Joined or Or
    Link link;
};

// An attribute of a container: the one value the writers write for it
// (`only`), or, where `only` is null, any text but the empty one. Every
// attribute of a container may be left out.
struct AttributeRule {
    const XMLCh* name;
    const XMLCh* only;
};

struct Content {
    Element element;
    const Child* children;
    std::size_t childCount;
    const AttributeRule* attributes;
    std::size_t attributeCount;
};

namespace lists {

constexpr Occurs Once = Occurs::Once;
constexpr Occurs Optional = Occurs::Optional;
constexpr Occurs Repeats = Occurs::Repeats;
constexpr Child one(Element e) { return {e, Once, Link::Next}; }
constexpr Child optional(Element e) { return {e, Optional, Link::Next}; }
constexpr Child repeats(Element e) { return {e, Repeats, Link::Next}; }
constexpr Child joined(Element e) { return {e, Once, Link::Joined}; }
constexpr Child orElse(Element e) { return {e, Once, Link::Or}; }

// The root: any number of annotations of every kind (pmi::kAnnotations,
// in that order) and captures, in any order.
struct RootChildren {
    Child of[pmi::kAnnotationKinds + 1];
};
constexpr RootChildren makeRoot()
{
    RootChildren r{};
    for (std::size_t i = 0; i < pmi::kAnnotationKinds; ++i)
        r.of[i] = i == 0 ? repeats(pmi::kAnnotations[i]) : orElse(pmi::kAnnotations[i]);
    r.of[pmi::kAnnotationKinds] = orElse(Element::Capture);
    return r;
}
inline constexpr RootChildren kRoot = makeRoot();

inline constexpr Child kDimension[] = {
    one(Element::DimensionType),     one(Element::DimensionSubType),       one(Element::DimensionValue),
    one(Element::DimTolUpperLimit),  one(Element::DimTolLowerLimit),       one(Element::DimTolPrecision),
    one(Element::TolAlphaNumUval),   one(Element::TolAlphaNumLval),        one(Element::Note),
    one(Element::DimensionValidity), repeats(Element::DisplayInformation), orElse(Element::DimensionLineExtremities),
};
inline constexpr AttributeRule kNamedHidden[] = {{kName, nullptr}, {kVisibility, kFalse}};

inline constexpr Child kGeomtol[] = {
    one(Element::ToleranceType),
    one(Element::ModDiaType),
    one(Element::ToleranceMagnitude),
    one(Element::ToleranceRefinement),
    one(Element::RateUnit1),
    one(Element::RateUnit2),
    one(Element::ZoneModifier1),
    one(Element::ZoneModifier2),
    one(Element::ProjectedMagnitude),
    one(Element::ProfileShift),
    one(Element::AllAround),
    one(Element::Note),
    one(Element::Semantic),
    // The composite parts.
    repeats(Element::CompModDiaType),
    joined(Element::CompTolMagnitude),
    joined(Element::CompRateUnit1),
    joined(Element::CompRateUnit2),
    joined(Element::CompZoneModifier),
    repeats(Element::DisplayInformation),
    orElse(Element::DatumTarget),
};

inline constexpr Child kDatumTarget[] = {
    one(Element::Type),
    one(Element::Note),
    one(Element::Name),
    optional(Element::OrientationPosition1),
    optional(Element::OrientationPosition2),
    repeats(Element::DisplayInformation),
};

inline constexpr Child kRoughness[] = {
    optional(Element::Fields),
    repeats(Element::Field),
    // The footers.
    repeats(Element::ApplicabilityType),
    joined(Element::ObtentionType),
    joined(Element::ScaleFactor),
    repeats(Element::DisplayInformation),
};

// A free text and a flag note.
inline constexpr Child kText[] = {
    one(Element::Text),
    repeats(Element::DisplayInformation),
};

inline constexpr Child kCapture[] = {
    repeats(Element::HiddenText),
    repeats(Element::CameraProperties),
    orElse(Element::ClippingPlaneInformation),
};
inline constexpr AttributeRule kCaptureAttributes[] = {{kName, nullptr}, {kVisibility, kFalse}, {kCurrent, kTrue}};

// The placement, then the leaders (the schema asks for one of them at least;
// the writers write what they are given).
inline constexpr Child kDisplay[] = {
    optional(Element::DisplayPoint),   joined(Element::DisplayPlaneNormal), joined(Element::PrimaryDirection),
    repeats(Element::LeaderHeadPoint), joined(Element::LeaderTailPoint),
};

inline constexpr Child kDimensionLine[] = {
    one(Element::StartExtremity),
    one(Element::EndExtremity),
};

inline constexpr Child kCamera[] = {
    one(Element::Name),
    one(Element::Type),
    one(Element::ViewAngle),
    one(Element::Zoom),
    // The four vectors, all or none.
    optional(Element::Origin),
    joined(Element::TargetPosition),
    joined(Element::ViewDirection),
    joined(Element::ViewDirectionNormal),
};

inline constexpr Child kClippingPlane[] = {
    one(Element::ClippingPlaneOrigin),
    one(Element::ClippingPlaneNormal),
};

template <std::size_t N>
constexpr Content content(Element e, const Child (&children)[N])
{
    return {e, children, N, nullptr, 0};
}
template <std::size_t N, std::size_t M>
constexpr Content content(Element e, const Child (&children)[N], const AttributeRule (&attributes)[M])
{
    return {e, children, N, attributes, M};
}

} // namespace lists

// Every element that holds others, the root first.
inline constexpr Content kContents[] = {
    lists::content(Element::Document, lists::kRoot.of),
    lists::content(Element::DimensionAnnotation, lists::kDimension, lists::kNamedHidden),
    lists::content(Element::GeomtolAnnotation, lists::kGeomtol),
    lists::content(Element::DatumTarget, lists::kDatumTarget),
    lists::content(Element::RoughnessAnnotation, lists::kRoughness),
    lists::content(Element::TextAnnotation, lists::kText),
    lists::content(Element::FlagnoteAnnotation, lists::kText),
    lists::content(Element::Capture, lists::kCapture, lists::kCaptureAttributes),
    lists::content(Element::DisplayInformation, lists::kDisplay),
    lists::content(Element::DimensionLineExtremities, lists::kDimensionLine),
    lists::content(Element::CameraProperties, lists::kCamera),
    lists::content(Element::ClippingPlaneInformation, lists::kClippingPlane),
};

// What `e` holds; null for an element of no children.
constexpr const Content* contentOf(Element e)
{
    for (const Content& c : kContents)
        if (c.element == e)
            return &c;
    return nullptr;
}

// Whether `e` has a list. (Not contentOf(e) != nullptr: with the
// sanitizers' null checks g++ does not take an object's address for non-null
// in a constant expression.)
constexpr bool hasContent(Element e)
{
    // NOLINTNEXTLINE(readability-use-anyofallof): std::any_of is constexpr only from C++20
    for (const Content& c : kContents)
        if (c.element == e)
            return true;
    return false;
}

// A container, and only a container, has a list; every element but the
// root stands in some list.
constexpr bool listsCoverTheRows()
{
    for (const Entry& row : kElements) {
        if (row.element == Element::Unknown)
            continue;
        if ((row.shape == Shape::Container) != hasContent(row.element))
            return false;
        bool listed = row.element == Element::Document;
        for (const Content& c : kContents)
            for (std::size_t i = 0; i < c.childCount; ++i)
                listed = listed || c.children[i].element == row.element;
        if (!listed)
            return false;
    }
    return true;
}
static_assert(listsCoverTheRows(), "a list for every container, a place in a list for every element");

// Whether `e` may stand more than once under one parent: it is in a run
// that repeats. Paths number such elements among their same-named siblings;
// the roughness fields, each named by its index, are never numbered.
constexpr bool repeats(Element e)
{
    if (e == Element::Field)
        return false;
    for (const Content& c : kContents) {
        Occurs run = Occurs::Once;
        for (std::size_t i = 0; i < c.childCount; ++i) {
            if (c.children[i].link == Link::Next)
                run = c.children[i].occurs;
            if (c.children[i].element == e && run == Occurs::Repeats)
                return true;
        }
    }
    return false;
}

// Whether `e` is a kind of annotation (pmi::kAnnotations).
constexpr bool isAnnotation(Element e) { return pmi::annotationIndex(e) < pmi::kAnnotationKinds; }

// Each repeating element has a slot for its counter in a path.
constexpr std::size_t countRepeating()
{
    std::size_t n = 0;
    for (const Entry& e : kElements)
        n += repeats(e.element) ? 1 : 0;
    return n;
}
constexpr std::size_t kRepeating = countRepeating();
constexpr int kNoSlot = -1;
struct Slots {
    int of[kElementCount];
};
constexpr Slots makeSlots()
{
    Slots s{};
    int next = 0;
    for (std::size_t i = 0; i < kElementCount; ++i)
        s.of[i] = repeats(kElements[i].element) ? next++ : kNoSlot;
    return s;
}
inline constexpr Slots kSlots = makeSlots();
constexpr int slotOf(Element e) { return kSlots.of[static_cast<std::size_t>(e)]; }

} // namespace vocab
} // namespace detail
} // namespace zorv
