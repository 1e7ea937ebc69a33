/*
 * Draws pools of annotation records from a fixed seed, lays out the repeating order in which kinds
 * of annotation follow each other, and turns the records into a document in two ways.
 * buildWithWriter goes through ZORVMiXMLWriter; BareBuilder::build makes the elements with plain
 * Xerces calls. Both walk the item numbers from 0, ask the Workload for kind and record, and share
 * its records without changing them. For the bare way, newDocument supplies the document with its
 * root, build fills it and bareSerialize writes it. requireSameBytes then compares two files, so a
 * change to an element's name, order or number format in one way shows up against the other.
 */
#include "Workload.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

XERCES_CPP_NAMESPACE_USE

namespace zbench {

// ---- The mix --------------------------------------------------------------

const std::vector<MixEntry>& mix()
{
    // The sample part: a flanged bearing housing.
    static const std::vector<MixEntry> m = {
        {Kind::Dimension, 12, "dimension (display, 2 leaders, extremities)"},
        {Kind::Tolerance, 3, "geometric tolerance (display, leader; 1 in 3 composite)"},
        {Kind::DatumTarget, 3, "datum target (1 or 2 positions, display, leader)"},
        {Kind::Roughness, 2, "roughness symbol (2 or 3 fields, footer, display, leader)"},
        {Kind::Text, 3, "text (display)"},
        {Kind::FlagNote, 1, "flag note (display, leader)"},
        {Kind::Capture, 3, "capture (camera, 1 or 2 clipping planes)"},
    };
    return m;
}

namespace {

// splitmix64: a fixed, portable sequence.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform. The
    // state moves on by one addition; the mixing below works on a copy.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The shift keeps the upper 53 bits, which a double represents exactly. The result includes
    // lo, while the scaled draw itself stays below 1: a raw draw of 2^62 becomes 2^51 after the
    // shift and lands a quarter of the way up.
    double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // The remainder is taken on the unsigned value, so the result is 0 to n - 1 and cannot be
    // negative. n must be above zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // A model coordinate, as CAD kernels give them: not round.
    double coordinate() { return uniform(-0.25, 0.25); }  // metres
    // A value as a designer types it: three decimals.
    double designValue(double lo, double hi) { return std::round(uniform(lo, hi) * 1000.0) / 1000.0; }

private:
    std::uint64_t m_state;
};

ZORVString ascii(const std::string& s) { return ZORVString(s.c_str(), "US-ASCII"); }
ZORVString utf8(const std::string& s) { return ZORVString(s.c_str(), "UTF-8"); }

// Expects room for three doubles at v. The branch taken decides how many numbers are used up:
// three for an axis direction, four for a free one.
void unitVector(Random& r, double* v)
{
    if (r.chance(70)) {  // most planes and directions follow the part's axes
        v[0] = v[1] = v[2] = 0.0;
        // The sign comes from the right side, which C++17 evaluates before the index, so the axis
        // is the later of the two draws.
        v[r.below(3)] = r.chance(50) ? 1.0 : -1.0;
        return;
    }
    double x = r.uniform(-1, 1), y = r.uniform(-1, 1), z = r.uniform(-1, 1);
    // Without the added 1e-12, three zero draws would divide zero by zero; with it they give a
    // zero vector. On other draws the effect is far below the eight decimals written out.
    const double len = std::sqrt(x * x + y * y + z * z) + 1e-12;
    v[0] = x / len;
    v[1] = y / len;
    v[2] = z / len;
}

// The layout is shared with Dom::displayInfo, which reads the point at 0, the plane normal at 3
// and the primary direction at 6.
void display(Random& r, double* d)
{
    for (int i = 0; i < 3; ++i)
        d[i] = r.coordinate();
    unitVector(r, d + 3);
    unitVector(r, d + 6);
}

// count is a number of doubles, not of points: 6 stands for two points in space.
void points(Random& r, double* p, int count)
{
    for (int i = 0; i < count; ++i)
        p[i] = r.coordinate();
}

} // namespace

Workload::Workload()
{
    // One cycle: each kind spread evenly over it (smooth weighted round
    // robin), as a model tree mixes them.
    int cycle = 0;
    for (const MixEntry& m : mix())
        cycle += m.perCycle;
    // Credit may go negative: after winning slot 0 Dimension stands at 12 - 27 = -15 and has to
    // earn its way back, which is what spreads its twelve places over the 27 slots.
    std::vector<int> credit(mix().size(), 0);
    std::vector<std::size_t> rank(mix().size(), 0);
    for (int slot = 0; slot < cycle; ++slot) {
        std::size_t best = 0;
        for (std::size_t k = 0; k < mix().size(); ++k) {
            credit[k] += mix()[k].perCycle;
            // `best` has already received this slot's credit whenever it is compared, because it
            // is 0 or an index passed earlier in the loop. On equal credit the entry listed first
            // in mix() wins, so reordering that table reorders the sequence.
            if (credit[k] > credit[best])
                best = k;
        }
        credit[best] -= cycle;
        // rank is read before it is raised, so the first Dimension of the cycle gets 0 and the
        // last gets 11, beside the count of 12.
        m_sequence.push_back({mix()[best].kind, rank[best]++, static_cast<std::size_t>(mix()[best].perCycle)});
    }

    // With a constant seed, two runs build the same records, so times and bytes can be compared
    // between them. The order of the draws below is part of that: inserting one alters what
    // follows.
    Random r(20240611);
    static const ZORVPMIDimensionType subTypes[] = {
        ZORVPMIDimensionType_LinearDistance,   ZORVPMIDimensionType_DistanceBetweenPoints,
        ZORVPMIDimensionType_DistanceOffset,   ZORVPMIDimensionType_RadiusEdge,
        ZORVPMIDimensionType_Diameter,         ZORVPMIDimensionType_DiameterCylinder,
        ZORVPMIDimensionType_DiameterTangent,  ZORVPMIDimensionType_DiameterEdge,
        ZORVPMIDimensionType_Length,           ZORVPMIDimensionType_ChamferLength,
        ZORVPMIDimensionType_AngularBetweenPlanes, ZORVPMIDimensionType_AngularBetweenLines,
    };
    // Adjacent literals are joined after escapes are read. The break therefore ends the \xb1
    // escape before the digit 0, which would otherwise count as a part of it.
    static const char* const upperTexts[] = {"+0.030", "+0.2", "0", "", "", "\xc2\xb1" "0.1"};
    static const char* const lowerTexts[] = {"0", "-0.2", "-0.046", "", "", "-0.1"};
    static const char* const dimNotes[] = {"", "", "", "\xc3\x98" "52 H7", "4\xc3\x97 \xc3\x98" "9 EQ SP", "R0.8 max"};
    for (std::size_t i = 0; i < kPool; ++i) {
        DimensionRec d{};
        d.name = ascii("Dimension." + std::to_string(i + 1));
        d.hidden = r.chance(5);
        // The 12 must match the number of entries in subTypes, as the 6s below must match their
        // text tables.
        d.subType = subTypes[r.below(12)];
        d.mainType = static_cast<ZORVPMIDimensionMainType>(1 + r.below(10));
        // The same three numbers choose the unscaled branch in BareBuilder::build; the two tests
        // must stay alike, or angles would be scaled like lengths.
        const bool angular = d.subType == 4 || d.subType == 15 || d.subType == 21;
        d.value = angular ? r.designValue(1, 90) : r.designValue(1, 300) / 1000.0;  // degrees or metres
        d.upper = angular ? 0.5 : (r.chance(50) ? 0.0002 : 0.00003);
        // The lower limit either mirrors the upper one or is zero: with upper at 0.0002 it is
        // -0.0002 or 0.0.
        d.lower = r.chance(60) ? -d.upper : 0.0;
        d.precision = r.chance(60) ? 1 : 3;
        d.upperText = utf8(upperTexts[r.below(6)]);
        d.lowerText = ascii(lowerTexts[r.below(6)]);
        d.note = utf8(dimNotes[r.below(6)]);
        d.validity = 1;
        display(r, d.display);
        points(r, d.leader1, 6);
        points(r, d.leader2, 6);
        points(r, d.extremities, 6);
        dimensions.push_back(std::move(d));
    }

    static const wchar_t* const tolNotes[] = {L"Mounting face", L"4\u00d7 \u00d89 | A | B | C", L"", L"ALL OVER"};
    for (std::size_t i = 0; i < kPool; ++i) {
        ToleranceRec t{};
        // The ranges start at 1, leaving value 0 out, and end at 15, the last index of the 16
        // names BareBuilder keeps for this type.
        t.type = static_cast<ZORVPMIToleranceType>(1 + r.below(15));
        t.valueType = static_cast<ZORVPMIToleranceValueType>(r.chance(40) ? 1 : 0);
        t.magnitude = r.designValue(0.005, 0.5) / 1000.0;
        t.refinement = r.chance(10) ? r.designValue(0.001, 0.05) / 1000.0 : 0.0;
        t.rate1 = 0.0;
        t.rate2 = 0.0;
        t.mod1 = static_cast<ZORVPMIToleranceModifier>(r.chance(50) ? 0 : r.below(11));
        t.mod2 = static_cast<ZORVPMIToleranceModifier>(r.chance(80) ? 0 : r.below(11));
        // A projected length is drawn only for the projected zone modifier and is 0.0 otherwise.
        // As mod1 is tested, it has to be set first.
        t.projected = t.mod1 == ZORVPMIToleranceModifier_ProjectedZone ? r.designValue(5, 30) / 1000.0 : 0.0;
        t.profileShift = 0.0;
        t.allAround = r.chance(10);
        t.note = tolNotes[r.below(4)];
        t.semantic = 1;
        t.composite = i % 3 == 1;
        t.compValueType = ZORVPMIToleranceValueType_Diameter;
        // A record with a magnitude of 0.0002 metres gets 0.00005 here. The composite values are
        // filled in for every record; the flag above decides whether they are used.
        t.compMagnitude = t.magnitude / 4;
        t.compRate1 = 0.0;
        t.compRate2 = 0.0;
        t.compMod = ZORVPMIToleranceModifier_MaximumMaterial;
        display(r, t.display);
        points(r, t.leader, 6);
        tolerances.push_back(std::move(t));
    }

    static const char* const targetNotes[] = {"Mounting face", "Spigot", ""};
    for (std::size_t i = 0; i < kPool; ++i) {
        DatumTargetRec d{};
        d.type = static_cast<ZORVPMIDatumTargetType>(1 + r.below(8));
        d.note = ascii(targetNotes[r.below(3)]);
        // Gives a letter from A to C and a digit from 1 to 3, such as B2.
        d.name = ascii(std::string(1, static_cast<char>('A' + r.below(3))) + std::to_string(1 + r.below(3)));
        points(r, d.position1, 3);
        points(r, d.position2, 3);
        d.hasPosition2 = r.chance(67);
        display(r, d.display);
        points(r, d.leader, 6);
        datumTargets.push_back(std::move(d));
    }

    static const char* const fieldTexts[] = {"Ra 0.8 \xc2\xb5m", "ground", "", "Ra 3.2 \xc2\xb5m", "\xe2\x8a\xa5", "M"};
    for (std::size_t i = 0; i < kPool; ++i) {
        RoughnessRec g{};
        g.fieldCount = r.chance(50) ? 3 : 2;
        // Fields past fieldCount are filled as well, so records with two and three fields take the
        // same number of draws.
        for (auto& f : g.fields)
            f = utf8(fieldTexts[r.below(6)]);
        g.applicability = static_cast<ZORVPMIRoughnessApplicabilityType>(1 + r.below(3));
        g.obtention = static_cast<ZORVPMIRoughnessObtentionType>(1 + r.below(3));
        g.scale = 0.001;
        display(r, g.display);
        points(r, g.leader, 6);
        roughness.push_back(std::move(g));
    }

    static const char* const notes[] = {"Unspecified tolerances ISO 2768-mK", "All edges 0.5 \xc3\x97 45\xc2\xb0",
                                        "Bore \xc3\x98" "52 H7 \xc2\xb1" "0.015 at 20 \xc2\xb0" "C, Ra \xe2\x89\xa4 0.8 \xc2\xb5m",
                                        "DEBURR", "SEE DETAIL B"};
    for (std::size_t i = 0; i < kPool; ++i) {
        TextRec t{};
        t.text = utf8(notes[r.below(5)]);
        display(r, t.display);
        t.hasLeader = false;
        texts.push_back(std::move(t));
        // The flag note is drawn right after the text with the same index, so the two pools are
        // interleaved in the random sequence and have equal sizes.
        TextRec f{};
        f.text = utf8("\xe2\x91\xa0 Hardened 58\xe2\x80\x93" "62 HRC, depth " + std::to_string(1 + r.below(9)) + " mm");
        display(r, f.display);
        points(r, f.leader, 6);
        f.hasLeader = true;
        flagNotes.push_back(std::move(f));
    }

    for (std::size_t i = 0; i < kPool; ++i) {
        CaptureRec c{};
        c.name = ascii("View." + std::to_string(i + 1));
        c.hidden = r.chance(10);
        // Marks the first record of the pool alone, without using up a draw.
        c.current = i == 0;
        c.hiddenText = r.chance(60) ? ascii("Hidden: bolt holes") : ZORVString();
        c.cameraName = ascii("View." + std::to_string(i + 1) + " camera");
        c.cameraType = r.chance(70) ? ZORVPMICameraType_Orthographic : ZORVPMICameraType_Perspective;
        points(r, c.camera, 6);
        unitVector(r, c.camera + 6);
        // The camera array is read back in four triples: origin at 0, target at 3, view direction
        // at 6 and its normal at 9.
        unitVector(r, c.camera + 9);
        c.viewAngle = c.cameraType == ZORVPMICameraType_Perspective ? 45.0 : 0.0;
        c.zoom = r.chance(70) ? 1.0 : r.designValue(0.2, 4);
        points(r, c.plane1, 3);
        unitVector(r, c.plane1 + 3);
        points(r, c.plane2, 3);
        unitVector(r, c.plane2 + 3);
        // The second plane is filled whether or not it is used; both builders ask this flag before
        // they write it.
        c.hasPlane2 = r.chance(50);
        captures.push_back(std::move(c));
    }
}

// ---- (a) through the writer ------------------------------------------------

namespace {

// The display geometry of one annotation and, when given, its one leader. The
// arrays are copied first: the writer scales the display point in place, and
// the records are reused from cycle to cycle.
void displayWithLeader(ZORVMiXMLWriter& wr, DOMElement* annotation, const double (&display)[9],
                       const double* leader)
{
    double disp[9];
    std::memcpy(disp, display, sizeof disp);
    // The returned element goes on to the leader call, so the display information has to be
    // written first.
    DOMElement* info = wr.WritePMIDisplayInfo(disp, annotation);
    if (leader != nullptr) {
        double l[6];
        std::memcpy(l, leader, sizeof l);
        wr.WritePMILeaderInfo(l, info, annotation);
    }
}

} // namespace

// Appends n annotations below the writer's root. The records come in as const and the arrays are
// handed over as copies, so a record used again in a later cycle still holds the values first
// drawn.
void buildWithWriter(ZORVMiXMLWriter& wr, const Workload& w, std::size_t n)
{
    DOMElement* const root = wr.GetRootElement();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = w.record(i);
        switch (w.kind(i)) {
        case Kind::Dimension: {
            const DimensionRec& d = w.dimensions[k];
            DOMElement* dim = wr.WriteDimensionInfo(d.name, d.hidden, d.mainType, d.subType, d.value, d.upper,
                                                    d.lower, d.precision, d.upperText, d.lowerText, d.note,
                                                    d.validity);
            // Attached after its own values and before its display information, the same point at
            // which BareBuilder::build attaches it.
            ZORVMiXMLWriter::AppendChild(root, dim);
            double disp[9];
            std::memcpy(disp, d.display, sizeof disp);  // the writer scales it in place
            DOMElement* info = wr.WritePMIDisplayInfo(disp, dim);
            double l1[6], l2[6], ex[6];
            std::memcpy(l1, d.leader1, sizeof l1);
            std::memcpy(l2, d.leader2, sizeof l2);
            std::memcpy(ex, d.extremities, sizeof ex);
            // Both leaders get the same display element and the same dimension; their order here
            // is the order in which build writes them.
            wr.WritePMILeaderInfo(l1, info, dim);
            wr.WritePMILeaderInfo(l2, info, dim);
            wr.WriteDimensionExtremetiesInfo(ex, dim);
            break;
        }
        case Kind::Tolerance: {
            const ToleranceRec& t = w.tolerances[k];
            DOMElement* tol = wr.WriteGeomtolAttributeInfo(t.type, t.valueType, t.magnitude, t.refinement, t.rate1,
                                                           t.rate2, t.mod1, t.mod2, t.projected, t.profileShift,
                                                           t.allAround, t.note.empty() ? nullptr : t.note.c_str(),
                                                           t.semantic);
            ZORVMiXMLWriter::AppendChild(root, tol);
            // Called for plain tolerances too, with the flag as an argument, whereas the bare
            // builder tests the flag itself and skips the block.
            wr.WriteCompositeGeomtolInfo(t.composite, t.compValueType, t.compMagnitude, t.compRate1, t.compRate2,
                                         t.compMod, tol);
            displayWithLeader(wr, tol, t.display, t.leader);
            break;
        }
        case Kind::DatumTarget: {
            const DatumTargetRec& d = w.datumTargets[k];
            double p1[3], p2[3];
            std::memcpy(p1, d.position1, sizeof p1);
            std::memcpy(p2, d.position2, sizeof p2);
            // A null pointer says that there is no second position. The root goes in as the
            // parent, so no AppendChild follows in this case.
            DOMElement* dt = wr.WriteDatumTargetInfo(d.type, d.note, d.name, p1, d.hasPosition2 ? p2 : nullptr, root);
            displayWithLeader(wr, dt, d.display, d.leader);
            break;
        }
        case Kind::Roughness: {
            const RoughnessRec& g = w.roughness[k];
            DOMElement* rough = wr.CreateRoughnessElement();
            ZORVMiXMLWriter::AppendChild(root, rough);
            DOMElement* fields = wr.WriteNumberOfFieldsInRoughness(rough, g.fieldCount);
            // Stops at fieldCount, since the array may hold a filled slot beyond it. Field numbers
            // start at 1 while the array starts at 0.
            for (int f = 0; f < g.fieldCount; ++f) {
                const int index = f + 1;
                wr.WriteRoughnessFieldInfo(fields, index, g.fields[f]);
            }
            wr.WriteRoughnessFooterInfo(rough, g.applicability, g.obtention, g.scale);
            displayWithLeader(wr, rough, g.display, g.leader);
            break;
        }
        case Kind::Text:
        case Kind::FlagNote: {
            // Text and flag note share one record type and differ in pool, writer call and leader;
            // k has to be used with the pool that belongs to the kind.
            const bool flag = w.kind(i) == Kind::FlagNote;
            const TextRec& t = flag ? w.flagNotes[k] : w.texts[k];
            DOMElement* e = flag ? wr.WriteFlagNoteInfo(t.text) : wr.WriteTextInfo(t.text);
            ZORVMiXMLWriter::AppendChild(root, e);
            displayWithLeader(wr, e, t.display, t.hasLeader ? t.leader : nullptr);
            break;
        }
        case Kind::Capture: {
            const CaptureRec& c = w.captures[k];
            DOMElement* cap = wr.WriteCaptureInfo(c.name, c.hidden, c.current, c.hiddenText);
            ZORVMiXMLWriter::AppendChild(root, cap);
            ZORVPMICameraType type = c.cameraType;
            // Angle, zoom and type are passed as local copies like the camera array, so the call
            // cannot reach the record through them.
            double cam[12], angle = c.viewAngle, zoom = c.zoom;
            std::memcpy(cam, c.camera, sizeof cam);
            wr.WriteCameraInfo(c.cameraName, type, cam, angle, zoom, cap);
            double p1[6], p2[6];
            std::memcpy(p1, c.plane1, sizeof p1);
            std::memcpy(p2, c.plane2, sizeof p2);
            wr.WriteClippingPlaneInfo(cap, p1);
            if (c.hasPlane2)
                wr.WriteClippingPlaneInfo(cap, p2);
            break;
        }
        // No item has this kind, because the sequence is made from mix(), which does not list it.
        // The case completes the switch.
        case Kind::Count:
            break;
        }
    }
}

// ---- (b) bare DOM ------------------------------------------------------------

namespace {

namespace n {
// UTF-16 literals fixed at build time: the bare way spends no time converting names while it runs.
// They initialize only if XMLCh is char16_t.
constexpr XMLCh Value[] = u"Value";
constexpr XMLCh X[] = u"X";
constexpr XMLCh Y[] = u"Y";
constexpr XMLCh Z[] = u"Z";
constexpr XMLCh Name[] = u"Name";
constexpr XMLCh Visibility[] = u"Visibility";
constexpr XMLCh Current[] = u"Current";
constexpr XMLCh TRUE_[] = u"TRUE";
constexpr XMLCh FALSE_[] = u"FALSE";
// The trailing underscore matters: NULL alone is a standard macro and would be replaced before the
// compiler saw the name.
constexpr XMLCh NULL_[] = u"NULL";
constexpr XMLCh Note[] = u"Note";
constexpr XMLCh Type[] = u"Type";
constexpr XMLCh Text[] = u"Text";

constexpr XMLCh DimensionAnnotation[] = u"Dimension_Annotation";
constexpr XMLCh DimensionType[] = u"Dimension_Type";
constexpr XMLCh DimensionSubType[] = u"Dimension_SubType";
constexpr XMLCh DimensionValue[] = u"Dimension_Value";
constexpr XMLCh DimTolUpperLimit[] = u"Dim_Tol_UpperLimit";
constexpr XMLCh DimTolLowerLimit[] = u"Dim_Tol_LowerLimit";
constexpr XMLCh DimTolPrecision[] = u"Dim_Tol_Precision";
constexpr XMLCh TolAlphaNumUval[] = u"Tol_AlphaNum_Uval";
constexpr XMLCh TolAlphaNumLval[] = u"Tol_AlphaNum_Lval";
constexpr XMLCh DimensionValidity[] = u"Dimension_Validity";

constexpr XMLCh GeomtolAnnotation[] = u"Geomtol_Annotation";
// Upper and lower case are part of the output. Tolerance_type and Mod_dia_type end in lower case,
// Comp_Mod_Dia_Type does not, and evening them out would change the bytes.
constexpr XMLCh ToleranceType[] = u"Tolerance_type";
constexpr XMLCh ModDiaType[] = u"Mod_dia_type";
constexpr XMLCh ToleranceMagnitude[] = u"Tolerance_Magnitude";
constexpr XMLCh ToleranceRefinement[] = u"Tolerance_Refinement";
constexpr XMLCh RateUnit1[] = u"Rate_Unit1";
constexpr XMLCh RateUnit2[] = u"Rate_Unit2";
constexpr XMLCh ZoneModifier1[] = u"Zone_Modifier1";
constexpr XMLCh ZoneModifier2[] = u"Zone_Modifier2";
constexpr XMLCh ProjectedMagnitude[] = u"Projected_Magnitude";
constexpr XMLCh ProfileShift[] = u"Profile_Shift";
constexpr XMLCh AllAround[] = u"All_Around";
constexpr XMLCh Semantic[] = u"Semantic";
constexpr XMLCh CompModDiaType[] = u"Comp_Mod_Dia_Type";
constexpr XMLCh CompTolMagnitude[] = u"Comp_Tol_Magnitude";
constexpr XMLCh CompRateUnit1[] = u"Comp_Rate_Unit1";
constexpr XMLCh CompRateUnit2[] = u"Comp_Rate_Unit2";
constexpr XMLCh CompZoneModifier[] = u"Comp_Zone_Modifier";

constexpr XMLCh DatumTarget[] = u"DatumTarget";
constexpr XMLCh OrientationPosition1[] = u"Orientation_Position_1";
constexpr XMLCh OrientationPosition2[] = u"Orientation_Position_2";

constexpr XMLCh RoughnessAnnotation[] = u"Roughness_Annotation";
constexpr XMLCh Fields[] = u"Fields";
constexpr XMLCh Count[] = u"Count";
constexpr XMLCh ApplicabilityType[] = u"Applicability_type";
constexpr XMLCh ObtentionType[] = u"Obtention_type";
constexpr XMLCh ScaleFactor[] = u"Scale_Factor";

constexpr XMLCh TextAnnotation[] = u"Text_Annotation";
constexpr XMLCh FlagnoteAnnotation[] = u"Flagnote_Annotation";

constexpr XMLCh DisplayInformation[] = u"Display_Information";
constexpr XMLCh DisplayPoint[] = u"Display_Point";
constexpr XMLCh DisplayPlaneNormal[] = u"Display_Plane_Normal";
constexpr XMLCh PrimaryDirection[] = u"Primary_Direction";
constexpr XMLCh LeaderHeadPoint[] = u"Leader_Head_Point";
constexpr XMLCh LeaderTailPoint[] = u"Leader_Tail_Point";
constexpr XMLCh DimensionLineExtremities[] = u"Dimension_Line_Extremities";
constexpr XMLCh StartExtremity[] = u"Start_Extremity";
constexpr XMLCh EndExtremity[] = u"End_Extremity";

constexpr XMLCh Capture[] = u"Capture";
constexpr XMLCh HiddenText[] = u"HiddenText";
constexpr XMLCh ClippingPlaneInformation[] = u"Clipping_Plane_Information";
constexpr XMLCh ClippingPlaneOrigin[] = u"Clipping_Plane_Origin";
constexpr XMLCh ClippingPlaneNormal[] = u"Clipping_Plane_Normal";
constexpr XMLCh CameraProperties[] = u"CameraProperties";
constexpr XMLCh ViewAngle[] = u"ViewAngle";
constexpr XMLCh Zoom[] = u"Zoom";
constexpr XMLCh Origin[] = u"Origin";
constexpr XMLCh TargetPosition[] = u"TargetPosition";
constexpr XMLCh ViewDirection[] = u"ViewDirection";
constexpr XMLCh ViewDirectionNormal[] = u"ViewDirectionNormal";
// Six characters long, which the roughness case of build relies on when it copies the prefix and
// puts the number behind it.
constexpr XMLCh FieldPrefix[] = u"Field_";
} // namespace n

// A number in a stack buffer: std::to_chars, widened, left-padded to `width`.
struct Num {
    // The largest double in fixed notation has 309 digits before the point; with a sign, the point
    // and 8 decimals that makes 319 characters, so 352 leaves room for the terminator.
    XMLCh text[352];
    // to_chars ignores the locale, so the decimal mark is a point everywhere. With precision 8 and
    // width 15, 12.5 becomes 12.50000000, 11 characters, and gets four spaces in front.
    Num(double v, int precision, int width)
    {
        char buf[352];
        const std::size_t len = static_cast<std::size_t>(
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision).ptr - buf);
        // The test comes before the subtraction because both lengths are unsigned: text longer
        // than the width would wrap to a huge pad. Such text goes out whole, without padding.
        const std::size_t pad = len < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - len : 0;
        for (std::size_t i = 0; i < pad; ++i)
            text[i] = u' ';
        for (std::size_t i = 0; i < len; ++i)
            text[pad + i] = static_cast<XMLCh>(buf[i]);
        // to_chars writes no terminator, and the DOM calls expect one.
        text[pad + len] = 0;
    }
    explicit Num(int v)
    {
        char buf[16];
        // Sixteen characters are enough for a 32-bit int, whose longest form, -2147483648, takes
        // 11.
        const std::size_t len = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
        for (std::size_t i = 0; i < len; ++i)
            text[i] = static_cast<XMLCh>(buf[i]);
        text[len] = 0;
    }
};

// A thin layer over one document, which it uses but does not own. Its order of calls is the order
// of the elements in the output, because children are appended at the end of their parent.
struct Dom {
    DOMDocument* doc;
    double scale;

    // Makes an element that is not yet in the tree; the caller has to append it. child() does
    // both.
    DOMElement* element(const XMLCh* name) const { return doc->createElement(name); }
    DOMElement* child(const XMLCh* name, DOMElement* parent) const
    {
        DOMElement* e = doc->createElement(name);
        parent->appendChild(e);
        return e;
    }
    // Writes the common form of the format, an element whose content is one Value attribute. The
    // document keeps its own copy of the string, so a temporary Num may be passed.
    void value(const XMLCh* name, const XMLCh* v, DOMElement* parent) const
    {
        child(name, parent)->setAttribute(n::Value, v);
    }
    void value(const XMLCh* name, const std::u16string& v, DOMElement* parent) const
    {
        value(name, v.c_str(), parent);
    }
    // An empty string goes out as the word NULL, not as an empty attribute. For fields that may be
    // empty or absent, build uses value() or leaves the element out.
    void textOrNull(const XMLCh* name, const ZORVString& s, DOMElement* parent) const
    {
        value(name, s.utf16().empty() ? n::NULL_ : s.utf16().c_str(), parent);
    }
    // Six decimals without padding: 52.5 becomes 52.500000, and an integer such as 3 becomes
    // 3.000000.
    void f6(const XMLCh* name, double v, DOMElement* parent) const { value(name, Num(v, 6, 0).text, parent); }
    // Eight decimals padded to 15 characters. The factor is an argument because points take the
    // document's scale while most directions pass 1.0 and keep their length.
    void coords(const XMLCh* name, const double* v, double factor, DOMElement* parent) const
    {
        DOMElement* e = child(name, parent);
        e->setAttribute(n::X, Num(v[0] * factor, 8, 15).text);
        e->setAttribute(n::Y, Num(v[1] * factor, 8, 15).text);
        e->setAttribute(n::Z, Num(v[2] * factor, 8, 15).text);
    }
    DOMElement* displayInfo(const double* d, DOMElement* parent) const
    {
        DOMElement* info = child(n::DisplayInformation, parent);
        coords(n::DisplayPoint, d, scale, info);
        coords(n::DisplayPlaneNormal, d + 3, 1.0, info);
        coords(n::PrimaryDirection, d + 6, 1.0, info);
        return info;
    }
    // Head and tail go straight into the display element without an element around them, so two
    // leaders appear as head, tail, head, tail.
    void leader(const double* l, DOMElement* info) const
    {
        coords(n::LeaderHeadPoint, l, scale, info);
        coords(n::LeaderTailPoint, l + 3, scale, info);
    }
};

// Turns the names of the values 0 to count - 1 into UTF-16 once, so that build can look them up by
// number. `name` must return a terminated string for every value in that range, and the plain cast
// suits ASCII names only.
std::vector<std::u16string> names(int count, const char* (*name)(int))
{
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) {
        std::u16string s;
        for (const char* p = name(i); *p != '\0'; ++p)
            s += static_cast<char16_t>(*p);
        out.push_back(s);
    }
    return out;
}

// Gives the enum types one common signature, so that names() can take any of them as a plain
// function pointer.
template <class E>
const char* nameOf(int v)
{
    return ZORVPMIEnumUtils::ToString(static_cast<E>(v));
}

} // namespace

// build indexes these tables without a check, so their sizes bound what the records may hold:
// tolerance types reach 15 of 16, main types 10 of 16, applicability and obtention 3 of 4.
// Widening a range in Workload may call for a larger count here.
BareBuilder::BareBuilder(const Workload& w)
    : m_w(w),
      m_dimMain(names(16, nameOf<ZORVPMIDimensionMainType>)),
      m_dimSub(names(32, nameOf<ZORVPMIDimensionType>)),
      m_tolType(names(16, nameOf<ZORVPMIToleranceType>)),
      m_tolValueType(names(8, nameOf<ZORVPMIToleranceValueType>)),
      m_tolMod(names(16, nameOf<ZORVPMIToleranceModifier>)),
      m_datumType(names(16, nameOf<ZORVPMIDatumTargetType>)),
      m_cameraType(names(4, nameOf<ZORVPMICameraType>)),
      m_applicability(names(4, nameOf<ZORVPMIRoughnessApplicabilityType>)),
      m_obtention(names(4, nameOf<ZORVPMIRoughnessObtentionType>))
{
}

// Appends `count` annotations to the document's root, which must already exist, as it does after
// newDocument. The builder itself is not changed, so one builder can fill several documents in
// turn.
void BareBuilder::build(DOMDocument* doc, std::size_t count) const
{
    const Dom d{doc, kScaleFactor};
    const double s = kScaleFactor;
    const Workload& w = m_w;
    DOMElement* const root = doc->getDocumentElement();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = w.record(i);
        switch (w.kind(i)) {
        case Kind::Dimension: {
            const DimensionRec& r = w.dimensions[k];
            DOMElement* dim = d.element(n::DimensionAnnotation);
            if (!r.name.utf16().empty())
                dim->setAttribute(n::Name, r.name.utf16().c_str());
            // Visibility is written for hidden items alone; a visible one carries no such
            // attribute.
            if (r.hidden)
                dim->setAttribute(n::Visibility, n::FALSE_);
            d.value(n::DimensionType, m_dimMain[r.mainType], dim);
            d.value(n::DimensionSubType, m_dimSub[r.subType], dim);
            // Angles keep their degrees, so the factor is 1.0 for them and for their limits;
            // lengths are multiplied by the document's scale.
            const double f = (r.subType == 4 || r.subType == 15 || r.subType == 21) ? 1.0 : s;
            d.f6(n::DimensionValue, r.value * f, dim);
            d.f6(n::DimTolUpperLimit, r.upper * f, dim);
            d.f6(n::DimTolLowerLimit, r.lower * f, dim);
            // The precision is an integer, yet it goes out through f6: 1 is written as 1.000000.
            // Dimension_Validity below uses the integer form and gives 1.
            d.f6(n::DimTolPrecision, r.precision, dim);
            d.textOrNull(n::TolAlphaNumUval, r.upperText, dim);
            d.textOrNull(n::TolAlphaNumLval, r.lowerText, dim);
            d.textOrNull(n::Note, r.note, dim);
            d.value(n::DimensionValidity, Num(r.validity).text, dim);
            // Attached before the display information is made. The order of the children comes
            // from the calls on dim, so this line does not affect the output as long as it runs
            // once.
            root->appendChild(dim);
            DOMElement* info = d.displayInfo(r.display, dim);
            d.leader(r.leader1, info);
            d.leader(r.leader2, info);
            DOMElement* ext = d.child(n::DimensionLineExtremities, dim);
            d.coords(n::StartExtremity, r.extremities, s, ext);
            d.coords(n::EndExtremity, r.extremities + 3, s, ext);
            break;
        }
        case Kind::Tolerance: {
            const ToleranceRec& r = w.tolerances[k];
            DOMElement* tol = d.element(n::GeomtolAnnotation);
            d.value(n::ToleranceType, m_tolType[r.type], tol);
            d.value(n::ModDiaType, m_tolValueType[r.valueType], tol);
            d.f6(n::ToleranceMagnitude, r.magnitude * s, tol);
            d.f6(n::ToleranceRefinement, r.refinement * s, tol);
            d.f6(n::RateUnit1, r.rate1 * s, tol);
            d.f6(n::RateUnit2, r.rate2 * s, tol);
            d.value(n::ZoneModifier1, m_tolMod[r.mod1], tol);
            d.value(n::ZoneModifier2, m_tolMod[r.mod2], tol);
            d.f6(n::ProjectedMagnitude, r.projected * s, tol);
            // Unlike the lengths above, this value is written without the scale. The pool holds
            // 0.0 here, so a changed factor would not show when files are compared.
            d.f6(n::ProfileShift, r.profileShift, tol);
            d.value(n::AllAround, r.allAround ? n::TRUE_ : n::FALSE_, tol);
            if (r.note.empty()) {
                d.value(n::Note, n::NULL_, tol);
            } else {
                // A hand-written program widens its wide text itself (UTF-32
                // to UTF-16 on this platform).
                XMLCh buf[256];
                std::size_t len = 0;
                for (wchar_t c : r.note) {
                    const auto cp = static_cast<char32_t>(c);
                    // Characters above U+FFFF need two units. U+1F600 less 0x10000 is 0xF600: the
                    // upper ten bits give 0xD83D, the lower ten 0xDE00. The notes in the pool stay
                    // below that limit and take one unit per character.
                    if (cp >= 0x10000) {
                        buf[len++] = static_cast<XMLCh>(0xD800 + ((cp - 0x10000) >> 10));
                        buf[len++] = static_cast<XMLCh>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    } else {
                        buf[len++] = static_cast<XMLCh>(cp);
                    }
                }
                buf[len] = 0;
                d.value(n::Note, buf, tol);
            }
            d.value(n::Semantic, r.semantic != 0 ? n::TRUE_ : n::FALSE_, tol);
            root->appendChild(tol);
            // The composite elements follow Semantic and precede the display information; a plain
            // tolerance has none of them, not even empty ones.
            if (r.composite) {
                d.value(n::CompModDiaType, m_tolValueType[r.compValueType], tol);
                d.f6(n::CompTolMagnitude, r.compMagnitude * s, tol);
                d.f6(n::CompRateUnit1, r.compRate1 * s, tol);
                d.f6(n::CompRateUnit2, r.compRate2 * s, tol);
                d.value(n::CompZoneModifier, m_tolMod[r.compMod], tol);
            }
            DOMElement* info = d.displayInfo(r.display, tol);
            d.leader(r.leader, info);
            break;
        }
        case Kind::DatumTarget: {
            const DatumTargetRec& r = w.datumTargets[k];
            // Placed in the tree at once, like the writer's call that takes the root as parent.
            DOMElement* dt = d.child(n::DatumTarget, root);
            d.value(n::Type, m_datumType[r.type], dt);
            d.textOrNull(n::Note, r.note, dt);
            d.textOrNull(n::Name, r.name, dt);
            d.coords(n::OrientationPosition1, r.position1, s, dt);
            if (r.hasPosition2)
                d.coords(n::OrientationPosition2, r.position2, s, dt);
            DOMElement* info = d.displayInfo(r.display, dt);
            d.leader(r.leader, info);
            break;
        }
        case Kind::Roughness: {
            const RoughnessRec& r = w.roughness[k];
            DOMElement* rough = d.element(n::RoughnessAnnotation);
            root->appendChild(rough);
            DOMElement* fields = d.child(n::Fields, rough);
            fields->setAttribute(n::Count, Num(r.fieldCount).text);
            for (int f = 0; f < r.fieldCount; ++f) {
                XMLCh name[32];
                std::char_traits<XMLCh>::copy(name, n::FieldPrefix, 6);
                const Num index(f + 1);
                // The length plus one takes the terminator along. For f = 0 the name becomes
                // Field_1.
                std::char_traits<XMLCh>::copy(name + 6, index.text, std::char_traits<XMLCh>::length(index.text) + 1);
                // An empty field keeps an empty Value here; it does not become NULL as an empty
                // note does.
                d.value(name, r.fields[f].utf16(), fields);
            }
            d.value(n::ApplicabilityType, m_applicability[r.applicability], rough);
            d.value(n::ObtentionType, m_obtention[r.obtention], rough);
            d.f6(n::ScaleFactor, r.scale * s, rough);
            DOMElement* info = d.displayInfo(r.display, rough);
            d.leader(r.leader, info);
            break;
        }
        case Kind::Text:
        case Kind::FlagNote: {
            const bool flag = w.kind(i) == Kind::FlagNote;
            const TextRec& r = flag ? w.flagNotes[k] : w.texts[k];
            DOMElement* e = d.element(flag ? n::FlagnoteAnnotation : n::TextAnnotation);
            d.value(n::Text, r.text.utf16(), e);
            root->appendChild(e);
            DOMElement* info = d.displayInfo(r.display, e);
            // Items from the texts pool have no leader drawn, so the flag must be asked before the
            // array is read.
            if (r.hasLeader)
                d.leader(r.leader, info);
            break;
        }
        case Kind::Capture: {
            const CaptureRec& r = w.captures[k];
            DOMElement* cap = d.element(n::Capture);
            if (!r.name.utf16().empty())
                cap->setAttribute(n::Name, r.name.utf16().c_str());
            if (r.hidden)
                cap->setAttribute(n::Visibility, n::FALSE_);
            if (r.current)
                cap->setAttribute(n::Current, n::TRUE_);
            // An empty hidden text leaves the element out altogether, unlike the camera name
            // below, which would be written as NULL.
            if (!r.hiddenText.utf16().empty())
                d.value(n::HiddenText, r.hiddenText.utf16(), cap);
            root->appendChild(cap);
            DOMElement* cam = d.child(n::CameraProperties, cap);
            d.textOrNull(n::Name, r.cameraName, cam);
            d.value(n::Type, m_cameraType[r.cameraType], cam);
            d.f6(n::ViewAngle, r.viewAngle, cam);
            d.f6(n::Zoom, r.zoom, cam);
            d.coords(n::Origin, r.camera, s, cam);
            d.coords(n::TargetPosition, r.camera + 3, s, cam);
            // The camera's two direction vectors take the scale s like its points, while the
            // display and clipping plane normals use 1.0. The difference is visible in the output
            // and must be kept on purpose.
            d.coords(n::ViewDirection, r.camera + 6, s, cam);
            d.coords(n::ViewDirectionNormal, r.camera + 9, s, cam);
            for (const double* plane : {r.plane1, r.plane2}) {
                // Compares addresses, not numbers, to tell which plane the loop is at. The first
                // is written without a condition; a missing second one ends the loop.
                if (plane == r.plane2 && !r.hasPlane2)
                    break;
                DOMElement* cp = d.child(n::ClippingPlaneInformation, cap);
                d.coords(n::ClippingPlaneOrigin, plane, s, cp);
                d.coords(n::ClippingPlaneNormal, plane + 3, 1.0, cp);
            }
            break;
        }
        case Kind::Count:
            break;
        }
    }
}

// ---- Documents and files -----------------------------------------------------

DOMDocument* newDocument()
{
    static constexpr XMLCh core[] = u"Core";
    static constexpr XMLCh document[] = u"Document";
    // The implementation belongs to Xerces and is not released here; the document made from it
    // belongs to the caller and ends with release().
    DOMImplementation* impl = XERCES_CPP_NAMESPACE::DOMImplementationRegistry::getDOMImplementation(core);
    return impl->createDocument(nullptr, document, nullptr, XMLPlatformUtils::fgMemoryManager);
}

// Writes the document with the library's own pretty printer, then syncs it if asked. Closing comes
// before the sync, since the second open needs the bytes already handed to the system.
void bareSerialize(DOMDocument* doc, const std::string& path, bool fsyncAfter)
{
    static constexpr XMLCh ls[] = u"LS";
    auto* impl = static_cast<DOMImplementationLS*>(
        XERCES_CPP_NAMESPACE::DOMImplementationRegistry::getDOMImplementation(ls));
    DOMLSSerializer* serializer = impl->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    DOMLSOutput* output = impl->createLSOutput(XMLPlatformUtils::fgMemoryManager);
    {
        LocalFileFormatTarget target(path.c_str(), XMLPlatformUtils::fgMemoryManager);
        // The output keeps just a pointer to this stack object, so the write has to happen inside
        // the block, while the target still exists.
        output->setByteStream(&target);
        const bool ok = serializer->write(doc, output);
        target.flush();
        if (!ok)
            throw std::runtime_error("bare serializer failed on " + path);
    }
    // The serializer and the output come from factory calls that leave ownership with the caller;
    // release() takes the place of delete for them.
    output->release();
    serializer->release();
    if (fsyncAfter) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // The file is opened without O_TRUNC, so what was just written stays. The sync makes the
        // system push it to the device before the function returns.
        if (fd < 0 || ::fsync(fd) != 0)
            throw std::runtime_error("fsync failed on " + path);
        ::close(fd);
    }
}

// Returns quietly when both files hold the same bytes, two empty files included, and throws at the
// first difference. `what` opens the message, so it should tell the caller's comparison apart from
// others.
void requireSameBytes(const std::string& a, const std::string& b, const char* what)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        throw std::runtime_error(std::string(what) + ": cannot read " + (fa ? b : a));
    std::vector<char> ba(1 << 20), bb(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const auto na = static_cast<std::size_t>(fa.gcount()), nb = static_cast<std::size_t>(fb.gcount());
        // Where the counts differ, the shared part is still compared first, so a differing byte is
        // reported ahead of a differing length.
        const std::size_t common = std::min(na, nb);
        for (std::size_t i = 0; i < common; ++i) {
            if (ba[i] != bb[i]) {
                // The test avoids an unsigned wrap near the start of a chunk: i = 59 gives 0, i =
                // 61 gives 1.
                const std::size_t from = i >= 60 ? i - 60 : 0;
                const std::size_t to = std::min(common, i + 60);
                throw std::runtime_error(std::string(what) + ": " + a + " and " + b + " differ at byte " +
                                         std::to_string(offset + i) + "\n  " + std::string(ba.data() + from, to - from) +
                                         "\n  " + std::string(bb.data() + from, to - from));
            }
        }
        if (na != nb)
            throw std::runtime_error(std::string(what) + ": " + a + " and " + b + " differ in length after byte " +
                                     std::to_string(offset + common));
        if (na == 0)
            return;
        // Counts the full chunks already compared, so i = 5 in the second one is reported as byte
        // 1048581.
        offset += na;
    }
}

} // namespace zbench
