// SPDX-License-Identifier: Apache-2.0
// Exports the PMI of a sample machined part, a flanged bearing housing, the
// way a CAD exporter would: through the public API only, with the model in
// metres and the file in millimetres (scale factor 1000).
//
//   zorv-sample-part [output.xml]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "ZORVMiXMLWriter.h"
#include "ZorvSupport.h"

// Builds a complete sample document from constant tables and saves it, then prints where it went
// and how many elements of each kind were written. main creates the writer and passes it to
// writeSample, which walks one table per kind of annotation. The usual pattern is to create the
// element, attach it to the root, and let addDisplay add its placement and leaders. The counts map
// runs through all of these calls and is printed once Save has succeeded. Lengths in the tables
// are in metres; the writer's factor of 1000 turns them into millimetres.
XERCES_CPP_NAMESPACE_USE

namespace {

// One row of the dimension table. The rows are initialised by position, so reordering or inserting
// a field here means changing each row in dimensions() as well.
struct Dimension {
    const wchar_t* name;
    ZORVPMIDimensionMainType mainType;
    ZORVPMIDimensionType subType;
    // upper and lower are signed deviations from value, not absolute limits: the bore's 0.052 with
    // 0.000030 and 0.0 means 52 mm, +0.030/0.
    double value, upper, lower, precision; // metres (degrees for angles)
    // The texts are written separately from the numbers and nothing compares the two, so a changed
    // deviation needs its text changed by hand. One text may also serve both sides, as the overall
    // height does with its ±0.1 and an empty lowerText.
    const wchar_t* upperText;
    const wchar_t* lowerText;
    const wchar_t* note;
    double display[9];                        // point, plane normal, primary direction
    // Each inner vector must hold exactly six values, because addDisplay copies it whole into an
    // array of six without checking its length. The outer vector may hold several leaders: the
    // bolt circle and the flange draft have two.
    std::vector<std::vector<double>> leaders; // head (on the feature) and tail (at the text), six values each
    double line[6];                           // dimension line start and end
};

// Dimensions of the housing: bore, flange, bolt circle, heights, a chamfer
// and the draft angle of the flange face (an angle: written unscaled).
const std::vector<Dimension>& dimensions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the caller's loop.
    static const std::vector<Dimension> list = {
        {L"Bore",
         ZORVPMIDimensionMainType_Diameter,
         ZORVPMIDimensionType_DiameterCylinder,
         0.052,
         0.000030,
         0.0,
         3,
         L"+0.030",
         L"0",
         L"\u00d852 H7",
         {0.0, 0.045, 0.030, 0, 0, 1, 1, 0, 0},
         {{0.018, 0.018, 0.030, 0.0, 0.045, 0.030}},
         {-0.026, 0.0, 0.030, 0.026, 0.0, 0.030}},
        {L"Flange diameter",
         ZORVPMIDimensionMainType_Diameter,
         ZORVPMIDimensionType_Diameter,
         0.120,
         0.0002,
         -0.0002,
         1,
         L"+0.2",
         L"-0.2",
         L"",
         {0.0, 0.075, 0.0, 0, 0, 1, 1, 0, 0},
         {{0.042, 0.042, 0.0, 0.0, 0.075, 0.0}},
         {-0.060, 0.0, 0.0, 0.060, 0.0, 0.0}},
        {L"Spigot diameter",
         ZORVPMIDimensionMainType_Diameter,
         ZORVPMIDimensionType_DiameterEdge,
         0.080,
         0.0,
         -0.000046,
         3,
         L"0",
         L"-0.046",
         L"\u00d880 h8",
         {0.0, -0.055, 0.040, 0, 0, 1, 1, 0, 0},
         {{0.0, -0.040, 0.040, 0.0, -0.055, 0.040}},
         {-0.040, 0.0, 0.040, 0.040, 0.0, 0.040}},
        {L"Bolt circle",
         ZORVPMIDimensionMainType_Diameter,
         ZORVPMIDimensionType_DiameterTangent,
         0.100,
         0.0,
         0.0,
         1,
         L"",
         L"",
         L"4\u00d7 \u00d89 EQ SP",
         {0.060, 0.060, 0.0, 0, 0, 1, 1, 0, 0},
         {{0.035, 0.035, 0.0, 0.060, 0.060, 0.0}, {-0.035, 0.035, 0.0, 0.060, 0.060, 0.0}},
         {-0.050, 0.0, 0.0, 0.050, 0.0, 0.0}},
        {L"Bolt hole",
         ZORVPMIDimensionMainType_Diameter,
         ZORVPMIDimensionType_DiameterCylinder,
         0.009,
         0.0002,
         0.0,
         1,
         L"+0.2",
         L"0",
         L"",
         {0.070, 0.020, 0.0, 0, 0, 1, 1, 0, 0},
         {{0.050, 0.0, 0.0, 0.070, 0.020, 0.0}},
         {0.0455, 0.0, 0.0, 0.0545, 0.0, 0.0}},
        {L"Overall height",
         ZORVPMIDimensionMainType_Distance,
         ZORVPMIDimensionType_LinearDistance,
         0.060,
         0.0001,
         -0.0001,
         1,
         L"\u00b10.1",
         L"",
         L"",
         {0.090, 0.0, 0.030, 0, -1, 0, 0, 0, 1},
         {{0.065, 0.0, 0.030, 0.090, 0.0, 0.030}},
         {0.070, 0.0, 0.0, 0.070, 0.0, 0.060}},
        {L"Flange thickness",
         ZORVPMIDimensionMainType_Distance,
         ZORVPMIDimensionType_DistanceOffset,
         0.012,
         0.0,
         -0.0001,
         1,
         L"0",
         L"-0.1",
         L"",
         {-0.090, 0.0, 0.006, 0, -1, 0, 0, 0, 1},
         {{-0.065, 0.0, 0.006, -0.090, 0.0, 0.006}},
         {-0.070, 0.0, 0.0, -0.070, 0.0, 0.012}},
        {L"Spigot height",
         ZORVPMIDimensionMainType_Length,
         ZORVPMIDimensionType_Length,
         0.005,
         0.00005,
         -0.00005,
         2,
         L"",
         L"",
         L"",
         {-0.060, 0.0, 0.0625, 0, -1, 0, 0, 0, 1},
         {{-0.040, 0.0, 0.0625, -0.060, 0.0, 0.0625}},
         {-0.045, 0.0, 0.060, -0.045, 0.0, 0.065}},
        {L"Bore chamfer",
         ZORVPMIDimensionMainType_Chamfer,
         ZORVPMIDimensionType_ChamferLength,
         0.001,
         0.0,
         0.0,
         1,
         L"",
         L"",
         L"1 \u00d7 45\u00b0",
         {0.035, 0.030, 0.060, 0, -1, 0, 1, 0, 0},
         {{0.0265, 0.0, 0.0595, 0.035, 0.030, 0.060}},
         {0.026, 0.0, 0.059, 0.027, 0.0, 0.060}},
        {L"Bore depth",
         ZORVPMIDimensionMainType_Distance,
         ZORVPMIDimensionType_DistanceBetweenPoints,
         0.045,
         0.0002,
         0.0,
         1,
         L"+0.2",
         L"0",
         L"",
         {0.0, 0.0, 0.075, 0, -1, 0, 0, 0, 1},
         {{0.0, 0.0, 0.060, 0.0, 0.0, 0.075}},
         {0.020, 0.0, 0.015, 0.020, 0.0, 0.060}},
        {L"Groove radius",
         ZORVPMIDimensionMainType_Radius,
         ZORVPMIDimensionType_RadiusEdge,
         0.0008,
         0.0001,
         -0.0001,
         1,
         L"",
         L"",
         L"R0.8 max",
         {0.030, 0.0, 0.050, 0, -1, 0, 1, 0, 0},
         {{0.0268, 0.0, 0.0468, 0.030, 0.0, 0.050}},
         {0.0262, 0.0, 0.0462, 0.0268, 0.0, 0.0468}},
        // Draft of the flange face: degrees, written as given whatever the scale.
        {L"Flange draft",
         ZORVPMIDimensionMainType_Angle,
         ZORVPMIDimensionType_AngularBetweenPlanes,
         3.0,
         0.5,
         -0.5,
         1,
         L"+0.5\u00b0",
         L"-0.5\u00b0",
         L"3\u00b0 \u00b10.5\u00b0",
         {0.080, 0.0, 0.020, 0, -1, 0, 1, 0, 0},
         {{0.062, 0.0, 0.012, 0.080, 0.0, 0.020}, {0.062, 0.0, 0.0, 0.080, 0.0, 0.020}},
         {0.062, 0.0, 0.0, 0.062, 0.0, 0.012}},
    };
    return list;
}

// Writes the placement of an annotation and then its leaders. The array reference makes the
// compiler insist on room for nine values in place, while the length of each leader is left to the
// caller. An empty leaders list writes just the placement, as the free texts need.
void addDisplay(ZORVMiXMLWriter& writer, DOMElement* annotation, const double (&place)[9],
                const std::vector<std::vector<double>>& leaders, std::map<std::string, int>& counts)
{
    // The writer gets a local copy, so the constant tables keep their values whatever it does with
    // the array.
    double display[9];
    std::copy(std::begin(place), std::end(place), display);
    // This must come before the leaders, since each of them is written with the returned element
    // as well as the annotation.
    DOMElement* info = writer.WritePMIDisplayInfo(display, annotation);
    for (const std::vector<double>& l : leaders) {
        double leader[6];
        std::copy(l.begin(), l.end(), leader);
        writer.WritePMILeaderInfo(leader, info, annotation);
        // operator[] creates a missing counter at zero, so no kind has to be registered first. A
        // full run ends with 23 leaders: 14 from dimensions, 3 from tolerances, 3 from datum
        // targets, 2 from roughness symbols and 1 from the flag note.
        ++counts["leaders"];
    }
}

// Adds each kind of annotation to the writer's document in turn, so the order of the blocks is the
// order of the calls the writer sees. Nothing is saved here. An exception from the writer passes
// straight through to main, leaving the counters at whatever had been reached.
void writeSample(ZORVMiXMLWriter& writer, std::map<std::string, int>& counts)
{
    DOMElement* root = writer.GetRootElement();

    for (const Dimension& d : dimensions()) {
        DOMElement* dim = writer.WriteDimensionInfo(d.name, false, d.mainType, d.subType, d.value, d.upper, d.lower,
                                                    d.precision, d.upperText, d.lowerText, d.note, 1);
        // The element is passed to AppendChild as a separate step; WriteDimensionInfo is not given
        // the root.
        ZORVMiXMLWriter::AppendChild(root, dim);
        addDisplay(writer, dim, d.display, d.leaders, counts);
        double line[6];
        std::copy(std::begin(d.line), std::end(d.line), line);
        writer.WriteDimensionExtremetiesInfo(line, dim);
        ++counts["dimensions"];
    }

    // Geometric tolerances: flatness of the mounting face, position of the
    // bolt holes with a composite frame, and a profile all around the spigot.
    struct Tolerance {
        ZORVPMIToleranceType type;
        ZORVPMIToleranceValueType valueType;
        double magnitude;
        ZORVPMIToleranceModifier modifier1, modifier2;
        bool allAround;
        const wchar_t* note;
        bool composite;
        double place[9];
    };
    // The magnitudes are in metres like the dimensions: 0.00002 is a flatness of 0.02 mm, and
    // 0.0002 a position zone of 0.2 mm in diameter. The profile row passes a null note where other
    // tables use an empty string.
    const Tolerance tolerances[] = {
        {ZORVPMIToleranceType_Flatness,
         ZORVPMIToleranceValueType_None,
         0.00002,
         ZORVPMIToleranceModifier_None,
         ZORVPMIToleranceModifier_None,
         false,
         L"Mounting face",
         false,
         {-0.080, 0.040, 0.0, 0, 0, 1, 1, 0, 0}},
        {ZORVPMIToleranceType_Position,
         ZORVPMIToleranceValueType_Diameter,
         0.0002,
         ZORVPMIToleranceModifier_MaximumMaterial,
         ZORVPMIToleranceModifier_None,
         false,
         L"4\u00d7 \u00d89 | A | B | C",
         true,
         {0.080, 0.060, 0.0, 0, 0, 1, 1, 0, 0}},
        {ZORVPMIToleranceType_SurfaceProfile,
         ZORVPMIToleranceValueType_None,
         0.0001,
         ZORVPMIToleranceModifier_UnequallyDisposed,
         ZORVPMIToleranceModifier_FreeState,
         true,
         nullptr,
         false,
         {-0.060, -0.050, 0.060, 0, 0, 1, 1, 0, 0}},
    };
    for (const Tolerance& t : tolerances) {
        DOMElement* tol = writer.WriteGeomtolAttributeInfo(t.type, t.valueType, t.magnitude, 0.0, 0.0, 0.0, t.modifier1,
                                                           t.modifier2, 0.0, 0.0, t.allAround, t.note, 1);
        // The call is made for every tolerance, with t.composite as its first argument; that flag
        // is true for the position row alone.
        ZORVMiXMLWriter::AppendChild(root, tol);
        // The pattern-locating frame of the composite position: 0.05 mm to the datums.
        writer.WriteCompositeGeomtolInfo(t.composite, ZORVPMIToleranceValueType_Diameter, 0.00005, 0.0, 0.0,
                                         ZORVPMIToleranceModifier_MaximumMaterial, tol);
        // The leader's head is derived rather than stored: it lies at 0.6 of the text's x and y,
        // at the same height. For the position tolerance the text at (0.080, 0.060, 0) gives a
        // head at (0.048, 0.036, 0), which is 60 mm from the axis.
        addDisplay(writer, tol, t.place,
                   {{t.place[0] * 0.6, t.place[1] * 0.6, t.place[2], t.place[0], t.place[1], t.place[2]}}, counts);
        ++counts["geometric tolerances"];
    }

    // Datum targets A (a point on the mounting face), B and C (lines on the spigot).
    struct Target {
        ZORVPMIDatumTargetType type;
        const wchar_t* note;
        const wchar_t* name;
        double p1[3], p2[3];
        // Tells whether p2 counts. The zeros in the A1 row are filler, and could not be told from
        // a real point at the origin without this flag.
        bool hasSecond;
    };
    const Target targets[] = {
        {ZORVPMIDatumTargetType_Point, L"Mounting face", L"A1", {0.045, 0.045, 0.0}, {0, 0, 0}, false},
        {ZORVPMIDatumTargetType_Line, L"Spigot", L"B1", {0.040, 0.0, 0.061}, {0.040, 0.0, 0.064}, true},
        {ZORVPMIDatumTargetType_Line, L"", L"C1", {0.0, 0.040, 0.061}, {0.0, 0.040, 0.064}, true},
    };
    for (const Target& t : targets) {
        double p1[3] = {t.p1[0], t.p1[1], t.p1[2]};
        double p2[3] = {t.p2[0], t.p2[1], t.p2[2]};
        // A null second point stands for a target with one point. The root is an argument of this
        // call, so the loop has no AppendChild of its own, unlike the others here.
        DOMElement* target = writer.WriteDatumTargetInfo(t.type, t.note, t.name, p1, t.hasSecond ? p2 : nullptr, root);
        // The label sits 10 mm from the first point in both x and y, and the leader below runs
        // between the two: A1 at (0.045, 0.045, 0) is labelled at (0.055, 0.055, 0).
        const double place[9] = {t.p1[0] + 0.01, t.p1[1] + 0.01, t.p1[2], 0, 0, 1, 1, 0, 0};
        addDisplay(writer, target, place, {{t.p1[0], t.p1[1], t.p1[2], t.p1[0] + 0.01, t.p1[1] + 0.01, t.p1[2]}},
                   counts);
        ++counts["datum targets"];
    }

    // Roughness of the bore (Ra 0.8, ground) and of the mounting face (Ra 3.2).
    struct Roughness {
        // The number of fields varies by row, three for the bore and two for the mounting face. An
        // empty string still takes up a field and is counted.
        std::vector<const wchar_t*> fields;
        ZORVPMIRoughnessApplicabilityType applicability;
        ZORVPMIRoughnessObtentionType obtention;
        double place[9];
    };
    const Roughness roughness[] = {
        {{L"Ra 0.8 \u00b5m", L"ground", L""},
         ZORVPMIRoughnessApplicabilityType_SpecifiedSurface,
         ZORVPMIRoughnessObtentionType_MachiningMandatory,
         {0.020, 0.020, 0.045, 0, -1, 0, 1, 0, 0}},
        {{L"Ra 3.2 \u00b5m", L"\u22a5"},
         ZORVPMIRoughnessApplicabilityType_AllSurfacesAround,
         ZORVPMIRoughnessObtentionType_NotDefined,
         {-0.070, -0.030, 0.0, 0, 0, 1, 1, 0, 0}},
    };
    for (const Roughness& r : roughness) {
        DOMElement* symbol = writer.CreateRoughnessElement();
        ZORVMiXMLWriter::AppendChild(root, symbol);
        const int count = static_cast<int>(r.fields.size());
        // The count comes from the same vector as the loop below, so the announced number and the
        // fields written agree.
        writer.WriteNumberOfFieldsInRoughness(symbol, count);
        // Field numbers start at 1 while the vector starts at 0, so "Ra 0.8 µm" is written as
        // field 1.
        for (int i = 0; i < count; ++i)
            writer.WriteRoughnessFieldInfo(symbol, i + 1, r.fields[static_cast<size_t>(i)]);
        writer.WriteRoughnessFooterInfo(symbol, r.applicability, r.obtention, 0.001);
        // The leader's head is 5 mm below the text in z: the bore symbol at z 0.045 points to z
        // 0.040.
        addDisplay(writer, symbol, r.place,
                   {{r.place[0], r.place[1], r.place[2] - 0.005, r.place[0], r.place[1], r.place[2]}}, counts);
        ++counts["roughness symbols"];
    }

    // Free texts and a flag note, with the symbols engineers type.
    const wchar_t* texts[] = {L"Unspecified tolerances ISO 2768-mK", L"All edges 0.5 \u00d7 45\u00b0",
                              L"Bore \u00d852 H7 \u00b10.015 at 20 \u00b0C, Ra \u2264 0.8 \u00b5m"};
    // Not constant, because the loop moves it down after each text.
    double textPlace[9] = {-0.100, -0.090, 0.0, 0, 0, 1, 1, 0, 0};
    for (const wchar_t* text : texts) {
        DOMElement* t = writer.WriteTextInfo(text);
        ZORVMiXMLWriter::AppendChild(root, t);
        addDisplay(writer, t, textPlace, {}, counts);
        // Steps 8 mm down so that the notes do not overlap: they land at y -0.090, -0.098 and
        // -0.106.
        textPlace[1] -= 0.008;
        ++counts["texts"];
    }
    DOMElement* flag = writer.WriteFlagNoteInfo(L"\u2460 Hardened 58\u201362 HRC, depth 0.3 \u00b10.1 mm");
    ZORVMiXMLWriter::AppendChild(root, flag);
    // The leader's tail repeats the text's point by hand, so moving the flag note means changing
    // both lists.
    addDisplay(writer, flag, {0.090, -0.070, 0.0, 0, 0, 1, 1, 0, 0}, {{0.026, 0.0, 0.045, 0.090, -0.070, 0.0}}, counts);
    ++counts["flag notes"];

    // Saved views: front, top and a section through the bore.
    struct View {
        const wchar_t* name;
        bool current;
        const wchar_t* hidden;
        ZORVPMICameraType type;
        // The direction and up vectors have unit length. In the section view their product is
        // 0.2357 + 0.2357 - 0.4714 = 0, which confirms the right angle; keep that when changing a
        // view.
        double camera[12]; // origin, target, view direction, up (at right angles to the view)
        double plane[6];   // clipping plane origin, normal
    };
    // Just one row is marked current, the front view.
    const View views[] = {
        {L"Front",
         true,
         L"",
         ZORVPMICameraType_Orthographic,
         {0, -0.5, 0.03, 0, 0, 0.03, 0, 1, 0, 0, 0, 1},
         {0, 0.2, 0, 0, -1, 0}},
        {L"Top",
         false,
         L"Datum targets",
         ZORVPMICameraType_Orthographic,
         {0, 0, 0.5, 0, 0, 0, 0, 0, -1, 0, 1, 0},
         {0, 0, 0.2, 0, 0, -1}},
        {L"Section A\u2013A",
         false,
         L"Hidden: bolt holes",
         ZORVPMICameraType_Perspective,
         {0.3, -0.3, 0.3, 0, 0, 0.03, -0.57735027, 0.57735027, -0.57735027, -0.40824829, 0.40824829, 0.81649658},
         {0, 0, 0, 0, 1, 0}},
    };
    for (const View& v : views) {
        // The capture has to exist first, since both the camera and the clipping plane are written
        // into it.
        DOMElement* capture = writer.WriteCaptureInfo(v.name, false, v.current, v.hidden);
        ZORVMiXMLWriter::AppendChild(root, capture);
        ZORVPMICameraType type = v.type;
        double camera[12];
        std::copy(std::begin(v.camera), std::end(v.camera), camera);
        // The opening angle is set for the perspective section alone; the two orthographic views
        // pass 0.
        double viewAngle = v.type == ZORVPMICameraType_Perspective ? 45.0 : 0.0;
        double zoom = 1.0;
        // The joined name is a temporary that lives until the end of this statement, so the
        // pointer from c_str() is valid for the length of the call and must not be kept beyond it.
        writer.WriteCameraInfo((std::wstring(v.name) + L" camera").c_str(), type, camera, viewAngle, zoom, capture);
        double plane[6];
        std::copy(std::begin(v.plane), std::end(v.plane), plane);
        writer.WriteClippingPlaneInfo(capture, plane);
        ++counts["captures"];
        ++counts["cameras"];
        ++counts["clipping planes"];
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "sample_part.xml";
    // Declared outside the try block because the summary after it still needs the counts.
    std::map<std::string, int> counts;
    try {
        // The writer lives inside the try block, so it is destroyed before the error message or
        // the summary is printed.
        ZORVMiXMLWriter writer(1000.0);
        writeSample(writer, counts);
        writer.Save(path); // the path as given: UTF-8 or any bytes the file system takes
    } catch (const std::exception& e) {
        // Every error of the library is one: what() names the operation,
        // the path where there is one, and the cause.
        std::fprintf(stderr, "zorv-sample-part: %s\n", e.what());
        return 1;
    }
#if defined(_WIN32)
    // With a null buffer both this call and realpath allocate the result with malloc, which is why
    // it is released with free below. They come after Save because realpath resolves existing
    // files.
    char* absolute = ::_fullpath(nullptr, path.c_str(), 0);
#else
    char* absolute = ::realpath(path.c_str(), nullptr);
#endif
    // Both calls return null on failure; the path is then printed as it was given, and the run
    // still counts as a success. Freeing a null pointer does nothing.
    std::printf("Wrote %s\n", absolute != nullptr ? absolute : path.c_str());
    std::free(absolute);
    // A std::map iterates in key order, so the summary is alphabetical and not in the order of
    // writing. The width of 21 leaves a space after the longest label, the 20 characters of
    // "geometric tolerances".
    for (const auto& c : counts)
        std::printf("  %-21s %d\n", c.first.c_str(), c.second);
    return 0;
}
