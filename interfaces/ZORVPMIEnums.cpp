// SPDX-License-Identifier: Apache-2.0
#include "ZORVPMIEnums.h"

namespace {
// Turns PMI enumeration values into the fixed texts written into documents, with one overload per
// enumeration picked at compile time from the argument's static type. Each overload is a lone
// switch: a listed member returns its own string literal, and any other value drops out of the
// switch to the shared kInvalid text. There is no state and no allocation, so the pointers stay
// valid for the whole run, must not be freed, and calls may come in any order. The annotation
// writers put these texts straight into element values, so a changed spelling here changes the
// document format.
const char kInvalid[] = "Invalid";
} // namespace

// The argument's type matters as much as its number: 4 is "Radius" here, but the same 4 passed as
// a ZORVPMIDimensionType is "AngularBetweenLines". A plain int matches no overload without a cast.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIDimensionMainType value)
{
    // There is no default label, here or in the other overloads, so compilers that check switches
    // over enumerations can report a newly added member that has no case. The enumeration has a
    // fixed 32-bit underlying type, so a value outside the list is still well defined and simply
    // matches nothing.
    switch (value) {
    case ZORVPMIDimensionMainType_Unknown: return "Unknown";
    case ZORVPMIDimensionMainType_Distance: return "Distance";
    case ZORVPMIDimensionMainType_Length: return "Length";
    case ZORVPMIDimensionMainType_Angle: return "Angle";
    case ZORVPMIDimensionMainType_Radius: return "Radius";
    case ZORVPMIDimensionMainType_Diameter: return "Diameter";
    case ZORVPMIDimensionMainType_Chamfer: return "Chamfer";
    case ZORVPMIDimensionMainType_Slope: return "Slope";
    case ZORVPMIDimensionMainType_Ordinate: return "Ordinate";
    case ZORVPMIDimensionMainType_Coordinate: return "Coordinate";
    case ZORVPMIDimensionMainType_CurvilinearLength: return "CurvilinearLength";
    }
    // Reached for numbers outside 0 to 10, for example 11 or -1. Member 0 does not come here: it
    // has its own text, "Unknown", so the two situations stay distinguishable in the document.
    return kInvalid;
}

// Some texts coincide with those of the main type, such as "Radius", "Length" and "Slope". The
// text alone therefore does not tell which enumeration it came from; the element that holds it
// does.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIDimensionType value)
{
    switch (value) {
    case ZORVPMIDimensionType_Unknown: return "Unknown";
    case ZORVPMIDimensionType_LinearDistance: return "LinearDistance";
    case ZORVPMIDimensionType_DistanceBetweenPoints: return "DistanceBetweenPoints";
    case ZORVPMIDimensionType_DistanceOffset: return "DistanceOffset";
    // The text plays no part in scaling: isAngularSubType tests the numbers 4, 15 and 21, so
    // renaming an angular text alters the document but not how its values are computed.
    case ZORVPMIDimensionType_AngularBetweenLines: return "AngularBetweenLines";
    case ZORVPMIDimensionType_Radius: return "Radius";
    case ZORVPMIDimensionType_RadiusTangent: return "RadiusTangent";
    case ZORVPMIDimensionType_RadiusCylinder: return "RadiusCylinder";
    case ZORVPMIDimensionType_RadiusEdge: return "RadiusEdge";
    case ZORVPMIDimensionType_Diameter: return "Diameter";
    case ZORVPMIDimensionType_DiameterTangent: return "DiameterTangent";
    case ZORVPMIDimensionType_DiameterCylinder: return "DiameterCylinder";
    case ZORVPMIDimensionType_DiameterEdge: return "DiameterEdge";
    case ZORVPMIDimensionType_DiameterCone: return "DiameterCone";
    case ZORVPMIDimensionType_Length: return "Length";
    case ZORVPMIDimensionType_AngularBetweenPlanes: return "AngularBetweenPlanes";
    // The word order is the reverse of the main type's "CurvilinearLength". Both spellings are
    // document text, so they cannot be unified without changing the output.
    case ZORVPMIDimensionType_LengthCurvilinear: return "LengthCurvilinear";
    case ZORVPMIDimensionType_ChamferLength: return "ChamferLength";
    case ZORVPMIDimensionType_ChamferDiameter: return "ChamferDiameter";
    case ZORVPMIDimensionType_Slope: return "Slope";
    case ZORVPMIDimensionType_OrdinateDistance: return "OrdinateDistance";
    case ZORVPMIDimensionType_AngularChamfer: return "AngularChamfer";
    case ZORVPMIDimensionType_Thickness: return "Thickness";
    case ZORVPMIDimensionType_CoordinateDistance: return "CoordinateDistance";
    }
    return kInvalid;
}

// Related kinds keep separate texts, such as "Concentricity" for 11 and "Coaxiality" for 12, so no
// two members of this enumeration share a name.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIToleranceType value)
{
    switch (value) {
    case ZORVPMIToleranceType_Unknown: return "Unknown";
    case ZORVPMIToleranceType_Straightness: return "Straightness";
    case ZORVPMIToleranceType_Flatness: return "Flatness";
    case ZORVPMIToleranceType_Circularity: return "Circularity";
    case ZORVPMIToleranceType_Cylindricity: return "Cylindricity";
    case ZORVPMIToleranceType_LineProfile: return "LineProfile";
    case ZORVPMIToleranceType_SurfaceProfile: return "SurfaceProfile";
    case ZORVPMIToleranceType_Angularity: return "Angularity";
    case ZORVPMIToleranceType_Perpendicularity: return "Perpendicularity";
    case ZORVPMIToleranceType_Parallelism: return "Parallelism";
    case ZORVPMIToleranceType_Position: return "Position";
    case ZORVPMIToleranceType_Concentricity: return "Concentricity";
    case ZORVPMIToleranceType_Coaxiality: return "Coaxiality";
    case ZORVPMIToleranceType_Symmetry: return "Symmetry";
    case ZORVPMIToleranceType_CircularRunout: return "CircularRunout";
    case ZORVPMIToleranceType_TotalRunout: return "TotalRunout";
    }
    return kInvalid;
}

// Zero is named "None" rather than "Unknown". The writers emit the element even then, so a zone
// without a shape appears as the word "None", not as a missing element.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIToleranceValueType value)
{
    switch (value) {
    case ZORVPMIToleranceValueType_None: return "None";
    case ZORVPMIToleranceValueType_Diameter: return "Diameter";
    case ZORVPMIToleranceValueType_Radius: return "Radius";
    case ZORVPMIToleranceValueType_SphericalDiameter: return "SphericalDiameter";
    case ZORVPMIToleranceValueType_SphericalRadius: return "SphericalRadius";
    case ZORVPMIToleranceValueType_Square: return "Square";
    }
    return kInvalid;
}

// One table serves both zone modifiers of WriteGeomtolAttributeInfo and the one of
// WriteCompositeGeomtolInfo, so a new or renamed text affects three elements at once.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIToleranceModifier value)
{
    switch (value) {
    case ZORVPMIToleranceModifier_None: return "None";
    case ZORVPMIToleranceModifier_MaximumMaterial: return "MaximumMaterial";
    case ZORVPMIToleranceModifier_LeastMaterial: return "LeastMaterial";
    case ZORVPMIToleranceModifier_RegardlessOfFeatureSize: return "RegardlessOfFeatureSize";
    case ZORVPMIToleranceModifier_ProjectedZone: return "ProjectedZone";
    case ZORVPMIToleranceModifier_FreeState: return "FreeState";
    case ZORVPMIToleranceModifier_TangentPlane: return "TangentPlane";
    case ZORVPMIToleranceModifier_StatisticalTolerance: return "StatisticalTolerance";
    case ZORVPMIToleranceModifier_UnequallyDisposed: return "UnequallyDisposed";
    case ZORVPMIToleranceModifier_CommonZone: return "CommonZone";
    case ZORVPMIToleranceModifier_Envelope: return "Envelope";
    }
    // For example, 11 is one past Envelope and gives "Invalid", while 0 gives "None" and means
    // that no modifier is set.
    return kInvalid;
}

// WriteDatumTargetInfo writes this text for whatever type it gets and does not check it against
// the positions supplied.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIDatumTargetType value)
{
    switch (value) {
    case ZORVPMIDatumTargetType_Unknown: return "Unknown";
    case ZORVPMIDatumTargetType_Point: return "Point";
    case ZORVPMIDatumTargetType_Line: return "Line";
    case ZORVPMIDatumTargetType_Rectangle: return "Rectangle";
    case ZORVPMIDatumTargetType_Circle: return "Circle";
    case ZORVPMIDatumTargetType_Annulus: return "Annulus";
    case ZORVPMIDatumTargetType_Sphere: return "Sphere";
    case ZORVPMIDatumTargetType_Cylinder: return "Cylinder";
    case ZORVPMIDatumTargetType_Area: return "Area";
    }
    return kInvalid;
}

const char* ZORVPMIEnumUtils::ToString(ZORVPMICameraType value)
{
    switch (value) {
    case ZORVPMICameraType_Unknown: return "Unknown";
    case ZORVPMICameraType_Perspective: return "Perspective";
    case ZORVPMICameraType_Orthographic: return "Orthographic";
    }
    return kInvalid;
}

// WriteRoughnessFooterInfo fetches this text before it adds its first element. Since an unlisted
// value yields "Invalid" instead of an error, it does not stop the footer from being written.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIRoughnessApplicabilityType value)
{
    switch (value) {
    case ZORVPMIRoughnessApplicabilityType_Unknown: return "Unknown";
    case ZORVPMIRoughnessApplicabilityType_SpecifiedSurface: return "SpecifiedSurface";
    case ZORVPMIRoughnessApplicabilityType_AllSurfacesAround: return "AllSurfacesAround";
    case ZORVPMIRoughnessApplicabilityType_BasicSurface: return "BasicSurface";
    }
    return kInvalid;
}

// "Unknown" for 0 and "NotDefined" for 1 are separate members with separate texts, so merging them
// would lose a distinction in the document.
const char* ZORVPMIEnumUtils::ToString(ZORVPMIRoughnessObtentionType value)
{
    switch (value) {
    case ZORVPMIRoughnessObtentionType_Unknown: return "Unknown";
    case ZORVPMIRoughnessObtentionType_NotDefined: return "NotDefined";
    case ZORVPMIRoughnessObtentionType_MachiningMandatory: return "MachiningMandatory";
    case ZORVPMIRoughnessObtentionType_MachiningForbidden: return "MachiningForbidden";
    }
    return kInvalid;
}
