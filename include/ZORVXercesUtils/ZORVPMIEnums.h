// SPDX-License-Identifier: Apache-2.0
// The PMI enumerations of the product model, and their names.
//
// Every enumeration is 32 bits wide. Values outside the listed members may
// reach the writer (they come from model files); ToString names them too.
#pragma once

#include <cstdint>

#include "ZORVXercesUtilsConfig.h" // ZORV_PMIREP_API

// Main type of a dimension: "Dimension_Type" of WriteDimensionInfo.
enum ZORVPMIDimensionMainType : std::int32_t {
    ZORVPMIDimensionMainType_Unknown = 0,
    ZORVPMIDimensionMainType_Distance = 1,
    ZORVPMIDimensionMainType_Length = 2,
    ZORVPMIDimensionMainType_Angle = 3,
    ZORVPMIDimensionMainType_Radius = 4,
    ZORVPMIDimensionMainType_Diameter = 5,
    ZORVPMIDimensionMainType_Chamfer = 6,
    ZORVPMIDimensionMainType_Slope = 7,
    ZORVPMIDimensionMainType_Ordinate = 8,
    ZORVPMIDimensionMainType_Coordinate = 9,
    ZORVPMIDimensionMainType_CurvilinearLength = 10,
};

// Sub-type of a dimension: "Dimension_SubType". Exactly the angular sub-types carry 4, 15 and 21:
// the writer relies on these numbers to leave angles unscaled.
enum ZORVPMIDimensionType : std::int32_t {
    ZORVPMIDimensionType_Unknown = 0,
    ZORVPMIDimensionType_LinearDistance = 1,
    ZORVPMIDimensionType_DistanceBetweenPoints = 2,
    ZORVPMIDimensionType_DistanceOffset = 3,
    ZORVPMIDimensionType_AngularBetweenLines = 4,
    ZORVPMIDimensionType_Radius = 5,
    ZORVPMIDimensionType_RadiusTangent = 6,
    ZORVPMIDimensionType_RadiusCylinder = 7,
    ZORVPMIDimensionType_RadiusEdge = 8,
    ZORVPMIDimensionType_Diameter = 9,
    ZORVPMIDimensionType_DiameterTangent = 10,
    ZORVPMIDimensionType_DiameterCylinder = 11,
    ZORVPMIDimensionType_DiameterEdge = 12,
    ZORVPMIDimensionType_DiameterCone = 13,
    ZORVPMIDimensionType_Length = 14,
    ZORVPMIDimensionType_AngularBetweenPlanes = 15,
    ZORVPMIDimensionType_LengthCurvilinear = 16,
    ZORVPMIDimensionType_ChamferLength = 17,
    ZORVPMIDimensionType_ChamferDiameter = 18,
    ZORVPMIDimensionType_Slope = 19,
    ZORVPMIDimensionType_OrdinateDistance = 20,
    ZORVPMIDimensionType_AngularChamfer = 21,
    ZORVPMIDimensionType_Thickness = 22,
    ZORVPMIDimensionType_CoordinateDistance = 23,
};

// Kind of geometric tolerance: "Tolerance_type" of WriteGeomtolAttributeInfo.
enum ZORVPMIToleranceType : std::int32_t {
    ZORVPMIToleranceType_Unknown = 0,
    ZORVPMIToleranceType_Straightness = 1,
    ZORVPMIToleranceType_Flatness = 2,
    ZORVPMIToleranceType_Circularity = 3,
    ZORVPMIToleranceType_Cylindricity = 4,
    ZORVPMIToleranceType_LineProfile = 5,
    ZORVPMIToleranceType_SurfaceProfile = 6,
    ZORVPMIToleranceType_Angularity = 7,
    ZORVPMIToleranceType_Perpendicularity = 8,
    ZORVPMIToleranceType_Parallelism = 9,
    ZORVPMIToleranceType_Position = 10,
    ZORVPMIToleranceType_Concentricity = 11,
    ZORVPMIToleranceType_Coaxiality = 12,
    ZORVPMIToleranceType_Symmetry = 13,
    ZORVPMIToleranceType_CircularRunout = 14,
    ZORVPMIToleranceType_TotalRunout = 15,
};

// Shape of a tolerance zone: "Mod_dia_type" and "Comp_Mod_Dia_Type".
enum ZORVPMIToleranceValueType : std::int32_t {
    ZORVPMIToleranceValueType_None = 0,
    ZORVPMIToleranceValueType_Diameter = 1,
    ZORVPMIToleranceValueType_Radius = 2,
    ZORVPMIToleranceValueType_SphericalDiameter = 3,
    ZORVPMIToleranceValueType_SphericalRadius = 4,
    ZORVPMIToleranceValueType_Square = 5,
};

// Zone modifier: "Zone_Modifier1", "Zone_Modifier2" and "Comp_Zone_Modifier".
enum ZORVPMIToleranceModifier : std::int32_t {
    ZORVPMIToleranceModifier_None = 0,
    ZORVPMIToleranceModifier_MaximumMaterial = 1,
    ZORVPMIToleranceModifier_LeastMaterial = 2,
    ZORVPMIToleranceModifier_RegardlessOfFeatureSize = 3,
    ZORVPMIToleranceModifier_ProjectedZone = 4,
    ZORVPMIToleranceModifier_FreeState = 5,
    ZORVPMIToleranceModifier_TangentPlane = 6,
    ZORVPMIToleranceModifier_StatisticalTolerance = 7,
    ZORVPMIToleranceModifier_UnequallyDisposed = 8,
    ZORVPMIToleranceModifier_CommonZone = 9,
    ZORVPMIToleranceModifier_Envelope = 10,
};

// Shape of a datum target: "Type" of WriteDatumTargetInfo.
enum ZORVPMIDatumTargetType : std::int32_t {
    ZORVPMIDatumTargetType_Unknown = 0,
    ZORVPMIDatumTargetType_Point = 1,
    ZORVPMIDatumTargetType_Line = 2,
    ZORVPMIDatumTargetType_Rectangle = 3,
    ZORVPMIDatumTargetType_Circle = 4,
    ZORVPMIDatumTargetType_Annulus = 5,
    ZORVPMIDatumTargetType_Sphere = 6,
    ZORVPMIDatumTargetType_Cylinder = 7,
    ZORVPMIDatumTargetType_Area = 8,
};

// Projection of a camera: "Type" of WriteCameraInfo.
enum ZORVPMICameraType : std::int32_t {
    ZORVPMICameraType_Unknown = 0,
    ZORVPMICameraType_Perspective = 1,
    ZORVPMICameraType_Orthographic = 2,
};

// Where a roughness applies: "Applicability_type" of WriteRoughnessFooterInfo.
enum ZORVPMIRoughnessApplicabilityType : std::int32_t {
    ZORVPMIRoughnessApplicabilityType_Unknown = 0,
    ZORVPMIRoughnessApplicabilityType_SpecifiedSurface = 1,
    ZORVPMIRoughnessApplicabilityType_AllSurfacesAround = 2,
    ZORVPMIRoughnessApplicabilityType_BasicSurface = 3,
};

// How a roughness is obtained: "Obtention_type" of WriteRoughnessFooterInfo.
enum ZORVPMIRoughnessObtentionType : std::int32_t {
    ZORVPMIRoughnessObtentionType_Unknown = 0,
    ZORVPMIRoughnessObtentionType_NotDefined = 1,
    ZORVPMIRoughnessObtentionType_MachiningMandatory = 2,
    ZORVPMIRoughnessObtentionType_MachiningForbidden = 3,
};

// Names of enumeration values, as written into documents. Every overload
// returns a static zero-terminated ASCII text, never null: a value outside
// its enumeration is named "Invalid".
class ZORV_PMIREP_API ZORVPMIEnumUtils {
public:
    ZORVPMIEnumUtils() = delete;
    // Each gives the member's name without its enumeration's prefix ("Flatness",
    // "MaximumMaterial"), or "Invalid".
    static const char* ToString(ZORVPMIDimensionMainType value);
    static const char* ToString(ZORVPMIDimensionType value);
    static const char* ToString(ZORVPMIToleranceType value);
    static const char* ToString(ZORVPMIToleranceValueType value);
    static const char* ToString(ZORVPMIToleranceModifier value);
    static const char* ToString(ZORVPMIDatumTargetType value);
    static const char* ToString(ZORVPMICameraType value);
    static const char* ToString(ZORVPMIRoughnessApplicabilityType value);
    static const char* ToString(ZORVPMIRoughnessObtentionType value);
};
