// SPDX-License-Identifier: Apache-2.0
// The format's element names, in one table: what each means to the count,
// to the findings and to the pictures. The checker looks every element up
// here once and hands the entry on to its listener, so that no other part
// of the tool spells an element's name.
#pragma once

#include <cstddef>
#include <string_view>

#include "Report.h"

namespace zorv {
namespace check {

// What the checker does with an element.
enum class Role : unsigned char {
    Plain,
    Annotation,         // counted by its AnnotationKind
    DisplayInformation, // counted; its annotation has a display
    LeaderHead,         // counted as a leader
    LeaderTail,
    DimensionLine,
    Capture,
    Camera,
    ClippingPlane,
    Direction, // a unit vector: plane normals and primary directions
    Real,      // a value child whose "Value" is a "%f" number
};

// The names that some part of the tool looks for, beyond their role.
enum class Term : unsigned char {
    Other,
    // Annotations and their parts.
    Annotation, // any of the six; see Entry::annotation
    DisplayInformation,
    DisplayPoint,
    DisplayPlaneNormal,
    PrimaryDirection,
    LeaderHeadPoint,
    LeaderTailPoint,
    DimensionLineExtremities,
    StartExtremity,
    EndExtremity,
    // Value children of annotations.
    Name,
    Type,
    Note,
    Text,
    DimensionType,
    DimensionSubType,
    DimensionValue,
    DimTolUpperLimit,
    DimTolLowerLimit,
    DimTolPrecision,
    TolAlphaNumUval,
    TolAlphaNumLval,
    ToleranceType,
    ModDiaType,
    ToleranceMagnitude,
    ZoneModifier1,
    ZoneModifier2,
    AllAround,
    CompModDiaType,
    CompTolMagnitude,
    CompZoneModifier,
    RoughnessField, // "Field_<n>", matched by its prefix
    ApplicabilityType,
    ObtentionType,
    // Saved views.
    Capture,
    CameraProperties,
    ViewAngle,
    Zoom,
    Origin,
    TargetPosition,
    ViewDirection,
    ViewDirectionNormal,
};

struct Entry {
    std::u16string_view name;
    Term term;
    Role role;
    // Elements that may occur more than once under one parent carry their
    // position among same-named siblings in paths, e.g. Leader_Head_Point[2].
    bool repeats;
    AnnotationKind annotation; // for Role::Annotation
};

// The entry of an element name; names outside the table get one with
// Term::Other and Role::Plain.
const Entry& lookup(std::u16string_view name);

// The position of a repeating entry among the repeating ones, for per-parent
// sibling counters; kSlots of them, kNoSlot for an entry that does not repeat.
constexpr std::size_t kSlots = 22;
constexpr int kNoSlot = -1;
int slotOf(const Entry& entry);

} // namespace check
} // namespace zorv
