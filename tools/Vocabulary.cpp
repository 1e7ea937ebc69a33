// SPDX-License-Identifier: Apache-2.0
#include "Vocabulary.h"

#include <unordered_map>

namespace zorv {
namespace check {

namespace {

// Turns an element name into the fixed entry that says how to treat it, and a repeating entry into
// a small dense number. A constant array holds the entries, and two hash maps over it, built once
// on the first call, answer by name and by address. Callers pass a name to lookup() and hand the
// very reference they get back to slotOf(), since slots are found by the entry's address. A name
// without an entry of its own falls back to one of two shared entries outside the array.
constexpr AnnotationKind kNone = AnnotationKind::Dimension; // unused outside Role::Annotation

// Order matters only among entries whose fourth value is true: their slots are dealt from 0 in
// array order, so Dimension_Annotation has 0, Capture 6 and Scale_Factor 21. Adding or removing
// one shifts those after it and needs a new kSlots. A row with Term::Other still earns its place
// by its role or its slot: HiddenText is plain, yet its siblings are numbered.
constexpr Entry kEntries[] = {
    {u"Dimension_Annotation", Term::Annotation, Role::Annotation, true, AnnotationKind::Dimension},
    {u"Geomtol_Annotation", Term::Annotation, Role::Annotation, true, AnnotationKind::Geomtol},
    {u"DatumTarget", Term::Annotation, Role::Annotation, true, AnnotationKind::DatumTarget},
    {u"Roughness_Annotation", Term::Annotation, Role::Annotation, true, AnnotationKind::Roughness},
    {u"Text_Annotation", Term::Annotation, Role::Annotation, true, AnnotationKind::Text},
    {u"Flagnote_Annotation", Term::Annotation, Role::Annotation, true, AnnotationKind::Flagnote},
    {u"Capture", Term::Capture, Role::Capture, true, kNone},
    {u"Display_Information", Term::DisplayInformation, Role::DisplayInformation, true, kNone},
    {u"Leader_Head_Point", Term::LeaderHeadPoint, Role::LeaderHead, true, kNone},
    {u"Leader_Tail_Point", Term::LeaderTailPoint, Role::LeaderTail, true, kNone},
    {u"Dimension_Line_Extremities", Term::DimensionLineExtremities, Role::DimensionLine, true, kNone},
    {u"HiddenText", Term::Other, Role::Plain, true, kNone},
    {u"CameraProperties", Term::CameraProperties, Role::Camera, true, kNone},
    {u"Clipping_Plane_Information", Term::Other, Role::ClippingPlane, true, kNone},
    {u"Display_Point", Term::DisplayPoint, Role::Plain, false, kNone},
    {u"Display_Plane_Normal", Term::DisplayPlaneNormal, Role::Direction, false, kNone},
    {u"Primary_Direction", Term::PrimaryDirection, Role::Direction, false, kNone},
    {u"Clipping_Plane_Normal", Term::Other, Role::Direction, false, kNone},
    {u"Start_Extremity", Term::StartExtremity, Role::Plain, false, kNone},
    {u"End_Extremity", Term::EndExtremity, Role::Plain, false, kNone},
    {u"Name", Term::Name, Role::Plain, false, kNone},
    {u"Type", Term::Type, Role::Plain, false, kNone},
    {u"Note", Term::Note, Role::Plain, false, kNone},
    {u"Text", Term::Text, Role::Plain, false, kNone},
    {u"Dimension_Type", Term::DimensionType, Role::Plain, false, kNone},
    {u"Dimension_SubType", Term::DimensionSubType, Role::Plain, false, kNone},
    {u"Tol_AlphaNum_Uval", Term::TolAlphaNumUval, Role::Plain, false, kNone},
    {u"Tol_AlphaNum_Lval", Term::TolAlphaNumLval, Role::Plain, false, kNone},
    {u"Tolerance_type", Term::ToleranceType, Role::Plain, false, kNone},
    {u"Mod_dia_type", Term::ModDiaType, Role::Plain, false, kNone},
    {u"Zone_Modifier1", Term::ZoneModifier1, Role::Plain, false, kNone},
    {u"Zone_Modifier2", Term::ZoneModifier2, Role::Plain, false, kNone},
    {u"All_Around", Term::AllAround, Role::Plain, false, kNone},
    {u"Origin", Term::Origin, Role::Plain, false, kNone},
    {u"TargetPosition", Term::TargetPosition, Role::Plain, false, kNone},
    {u"ViewDirection", Term::ViewDirection, Role::Plain, false, kNone},
    {u"ViewDirectionNormal", Term::ViewDirectionNormal, Role::Plain, false, kNone},
    // Value children holding "%f" numbers.
    {u"Dimension_Value", Term::DimensionValue, Role::Real, false, kNone},
    {u"Dim_Tol_UpperLimit", Term::DimTolUpperLimit, Role::Real, false, kNone},
    {u"Dim_Tol_LowerLimit", Term::DimTolLowerLimit, Role::Real, false, kNone},
    {u"Dim_Tol_Precision", Term::DimTolPrecision, Role::Real, false, kNone},
    {u"Tolerance_Magnitude", Term::ToleranceMagnitude, Role::Real, false, kNone},
    {u"Tolerance_Refinement", Term::Other, Role::Real, false, kNone},
    {u"Rate_Unit1", Term::Other, Role::Real, false, kNone},
    {u"Rate_Unit2", Term::Other, Role::Real, false, kNone},
    {u"Projected_Magnitude", Term::Other, Role::Real, false, kNone},
    {u"Profile_Shift", Term::Other, Role::Real, false, kNone},
    {u"ViewAngle", Term::ViewAngle, Role::Real, false, kNone},
    {u"Zoom", Term::Zoom, Role::Real, false, kNone},
    // The composite part and the roughness footer may be written twice.
    {u"Comp_Mod_Dia_Type", Term::CompModDiaType, Role::Plain, true, kNone},
    {u"Comp_Tol_Magnitude", Term::CompTolMagnitude, Role::Real, true, kNone},
    {u"Comp_Rate_Unit1", Term::Other, Role::Real, true, kNone},
    {u"Comp_Rate_Unit2", Term::Other, Role::Real, true, kNone},
    {u"Comp_Zone_Modifier", Term::CompZoneModifier, Role::Plain, true, kNone},
    {u"Applicability_type", Term::ApplicabilityType, Role::Plain, true, kNone},
    {u"Obtention_type", Term::ObtentionType, Role::Plain, true, kNone},
    {u"Scale_Factor", Term::Other, Role::Real, true, kNone},
};

// Shared by all unknown names, so its own name is empty; a caller that needs the spelling must
// keep the string it looked up.
constexpr Entry kOther{u"", Term::Other, Role::Plain, false, kNone};
// Kept outside the array because it matches by prefix; there it would be found only by the exact
// name.
constexpr Entry kField{u"Field_", Term::RoughnessField, Role::Plain, false, kNone};

// Runs at compile time, so that kSlots in the header can be checked against the array without cost
// at run time.
constexpr std::size_t countSlots()
{
    std::size_t n = 0;
    for (const Entry& e : kEntries)
        n += e.repeats ? 1 : 0;
    return n;
}
static_assert(countSlots() == kSlots, "kSlots counts the repeating entries");

// Both maps point into kEntries, and the name keys view its string literals; these live as long as
// the program, so nothing is copied or owned.
struct Table {
    std::unordered_map<std::u16string_view, const Entry*> byName;
    std::unordered_map<const Entry*, int> slots;
    Table()
    {
        int slot = 0;
        for (const Entry& e : kEntries) {
            byName.emplace(e.name, &e);
            if (e.repeats)
                slots.emplace(&e, slot++);
        }
    }
};

const Table& table()
{
    // Built on first use, which C++ guarantees happens once even with several threads, and only
    // read afterwards.
    static const Table t;
    return t;
}

} // namespace

const Entry& lookup(std::u16string_view name)
{
    const Table& t = table();
    const auto found = t.byName.find(name);
    if (found != t.byName.end())
        return *found->second;
    // Tried after the exact match, so a table entry would win over the prefix. substr() clamps to
    // the name's length: "Field_12" gives "Field_" and matches, while "Fie" stays "Fie" and does
    // not.
    if (name.substr(0, kField.name.size()) == kField.name)
        return kField;
    return kOther;
}

int slotOf(const Entry& entry)
{
    if (!entry.repeats)
        return kNoSlot;
    // A copy of a repeating entry has another address, is not found and yields kNoSlot.
    const Table& t = table();
    const auto found = t.slots.find(&entry);
    return found == t.slots.end() ? kNoSlot : found->second;
}

} // namespace check
} // namespace zorv
