// SPDX-License-Identifier: Apache-2.0
// The workload's mix and its pools of records, made once from a fixed
// random sequence.

#include "Workload.h"

#include <algorithm>
#include <cmath>
#include <cstring>

XERCES_CPP_NAMESPACE_USE

namespace zorv::bench {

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
    // The state advances by a fixed odd step and wraps modulo 2^64; the shifts and multiplications
    // only mix a copy of it. A draw therefore depends on the seed and on how many draws came
    // before, nothing else.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Dropping 11 bits leaves 53, as many as a double holds exactly, and the factor 2^-53 brings
    // them into 0 up to but not including 1. A draw of 2^52 gives 0.5, the middle of the range.
    double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Gives 0 to n - 1 by remainder; n must be positive, as zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // chance(5) holds for the draws 0 to 4 out of 100. It uses up one number whatever the outcome.
    bool chance(int percent) { return below(100) < percent; }
    // A model coordinate, as CAD kernels give them: not round.
    double coordinate() { return uniform(-0.25, 0.25); } // metres
    // A value as a designer types it: three decimals.
    double designValue(double lo, double hi) { return std::round(uniform(lo, hi) * 1000.0) / 1000.0; }

private:
    std::uint64_t m_state;
};

// The encoding label must fit the bytes: plain ASCII literals come through here, those with UTF-8
// escapes through utf8().
ZORVString ascii(const std::string& s) { return ZORVString(s.c_str(), "US-ASCII"); }
ZORVString utf8(const std::string& s) { return ZORVString(s.c_str(), "UTF-8"); }

// Writes three numbers at v: seven times in ten a signed axis such as (0, -1, 0), otherwise a
// random direction brought to length one.
void unitVector(Random& r, double* v)
{
    if (r.chance(70)) { // most planes and directions follow the part's axes
        v[0] = v[1] = v[2] = 0.0;
        // In C++17 the right side of an assignment is evaluated first, so the sign is drawn before
        // the axis. Splitting the line the other way round would change the records.
        v[r.below(3)] = r.chance(50) ? 1.0 : -1.0;
        return;
    }
    double x = r.uniform(-1, 1), y = r.uniform(-1, 1), z = r.uniform(-1, 1);
    // The small term keeps the divisions finite should x, y and z come out as zero together.
    const double len = std::sqrt(x * x + y * y + z * z) + 1e-12;
    v[0] = x / len;
    v[1] = y / len;
    v[2] = z / len;
}

// Fills nine numbers: a point in d[0] to d[2], then two directions at d[3] and d[6], drawn
// independently of each other.
void display(Random& r, double* d)
{
    for (int i = 0; i < 3; ++i)
        d[i] = r.coordinate();
    unitVector(r, d + 3);
    unitVector(r, d + 6);
}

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
    std::vector<int> credit(mix().size(), 0);
    std::vector<std::size_t> rank(mix().size(), 0);
    for (int slot = 0; slot < cycle; ++slot) {
        std::size_t best = 0;
        for (std::size_t k = 0; k < mix().size(); ++k) {
            // Each slot hands out 27 credits in all, by the weights 12, 3, 3, 2, 3, 1, 3, and the
            // winner pays 27 back. The credits thus sum to zero after every slot, and the sequence
            // can repeat without a seam.
            credit[k] += mix()[k].perCycle;
            // The strict comparison leaves a tie with the earlier entry. Slot 0 goes to Dimension
            // with 12, slot 1 to Tolerance, the first of four kinds with 6, and slot 2 to
            // Dimension again, which ties at 9.
            if (credit[k] > credit[best])
                best = k;
        }
        credit[best] -= cycle;
        // An entry keeps its kind, its running number among that kind in the cycle, and how many
        // of the kind a cycle holds; a Tolerance entry has rank 0, 1 or 2 out of 3.
        m_sequence.push_back({mix()[best].kind, rank[best]++, static_cast<std::size_t>(mix()[best].perCycle)});
    }

    // One generator feeds the pools in turn, so an added, dropped or moved draw changes the
    // records after it, in later pools too.
    Random r(20240611);
    static const ZORVPMIDimensionType subTypes[] = {
        ZORVPMIDimensionType_LinearDistance,
        ZORVPMIDimensionType_DistanceBetweenPoints,
        ZORVPMIDimensionType_DistanceOffset,
        ZORVPMIDimensionType_RadiusEdge,
        ZORVPMIDimensionType_Diameter,
        ZORVPMIDimensionType_DiameterCylinder,
        ZORVPMIDimensionType_DiameterTangent,
        ZORVPMIDimensionType_DiameterEdge,
        ZORVPMIDimensionType_Length,
        ZORVPMIDimensionType_ChamferLength,
        ZORVPMIDimensionType_AngularBetweenPlanes,
        ZORVPMIDimensionType_AngularBetweenLines,
    };
    // The literal is split after \xb1 because a hex escape swallows the hex digits that follow;
    // written in one piece, the 0 of 0.1 would join the escape. Repeated empty entries raise the
    // odds of an empty text.
    static const char* const upperTexts[] = {"+0.030",
                                             "+0.2",
                                             "0",
                                             "",
                                             "",
                                             "\xc2\xb1"
                                             "0.1"};
    static const char* const lowerTexts[] = {"0", "-0.2", "-0.046", "", "", "-0.1"};
    static const char* const dimNotes[] = {"",
                                           "",
                                           "",
                                           "\xc3\x98"
                                           "52 H7",
                                           "4\xc3\x97 \xc3\x98"
                                           "9 EQ SP",
                                           "R0.8 max"};
    for (std::size_t i = 0; i < kPool; ++i) {
        DimensionRec d{};
        d.name = ascii("Dimension." + std::to_string(i + 1));
        d.hidden = r.chance(5);
        d.subType = subTypes[r.below(12)];
        d.mainType = static_cast<ZORVPMIDimensionMainType>(1 + r.below(10));
        const bool angular = d.subType == 4 || d.subType == 15 || d.subType == 21;
        // Lengths are drawn in thousandths and divided: 52.5 is stored as 0.0525 metres. Angles
        // stay as drawn.
        d.value = angular ? r.designValue(1, 90) : r.designValue(1, 300) / 1000.0; // degrees or metres
        // The angular branch takes no random number here while the other takes one, so a change to
        // the subtypes also shifts what later records draw.
        d.upper = angular ? 0.5 : (r.chance(50) ? 0.0002 : 0.00003);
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
        t.type = static_cast<ZORVPMIToleranceType>(1 + r.below(15));
        t.valueType = static_cast<ZORVPMIToleranceValueType>(r.chance(40) ? 1 : 0);
        t.magnitude = r.designValue(0.005, 0.5) / 1000.0;
        t.refinement = r.chance(10) ? r.designValue(0.001, 0.05) / 1000.0 : 0.0;
        t.rate1 = 0.0;
        t.rate2 = 0.0;
        // below(11) can give 0 as well, so the first modifier is 0 in about 55 of 100 records, and
        // the second in about 82.
        t.mod1 = static_cast<ZORVPMIToleranceModifier>(r.chance(50) ? 0 : r.below(11));
        t.mod2 = static_cast<ZORVPMIToleranceModifier>(r.chance(80) ? 0 : r.below(11));
        t.projected = t.mod1 == ZORVPMIToleranceModifier_ProjectedZone ? r.designValue(5, 30) / 1000.0 : 0.0;
        t.profileShift = 0.0;
        t.allAround = r.chance(10);
        t.note = tolNotes[r.below(4)];
        t.semantic = 1;
        // Taken from the index, not from a draw: records 1, 4, 7 and so on are composite.
        t.composite = i % 3 == 1;
        t.compValueType = ZORVPMIToleranceValueType_Diameter;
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
        d.name = ascii(std::string(1, static_cast<char>('A' + r.below(3))) + std::to_string(1 + r.below(3)));
        points(r, d.position1, 3);
        // Drawn even when hasPosition2 turns out false, so the flag does not alter how many
        // numbers a record uses.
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
        // The loop fills the whole array, also beyond fieldCount; readers must stop at fieldCount.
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
                                        "Bore \xc3\x98"
                                        "52 H7 \xc2\xb1"
                                        "0.015 at 20 \xc2\xb0"
                                        "C, Ra \xe2\x89\xa4 0.8 \xc2\xb5m",
                                        "DEBURR", "SEE DETAIL B"};
    for (std::size_t i = 0; i < kPool; ++i) {
        TextRec t{};
        t.text = utf8(notes[r.below(5)]);
        display(r, t.display);
        t.hasLeader = false;
        texts.push_back(std::move(t));
        // Texts and flag notes take their draws in turn within one loop. Two separate loops would
        // give other records from the same seed.
        TextRec f{};
        f.text = utf8("\xe2\x91\xa0 Hardened 58\xe2\x80\x93"
                      "62 HRC, depth " +
                      std::to_string(1 + r.below(9)) + " mm");
        display(r, f.display);
        points(r, f.leader, 6);
        f.hasLeader = true;
        flagNotes.push_back(std::move(f));
    }

    for (std::size_t i = 0; i < kPool; ++i) {
        CaptureRec c{};
        c.name = ascii("View." + std::to_string(i + 1));
        c.hidden = r.chance(10);
        c.current = i == 0;
        c.hiddenText = r.chance(60) ? ascii("Hidden: bolt holes") : ZORVString();
        c.cameraName = ascii("View." + std::to_string(i + 1) + " camera");
        c.cameraType = r.chance(70) ? ZORVPMICameraType_Orthographic : ZORVPMICameraType_Perspective;
        // The camera's twelve numbers are two points in 0 to 5 and two unit vectors at 6 and 9.
        points(r, c.camera, 6);
        unitVector(r, c.camera + 6);
        unitVector(r, c.camera + 9);
        c.viewAngle = c.cameraType == ZORVPMICameraType_Perspective ? 45.0 : 0.0;
        c.zoom = r.chance(70) ? 1.0 : r.designValue(0.2, 4);
        points(r, c.plane1, 3);
        unitVector(r, c.plane1 + 3);
        points(r, c.plane2, 3);
        unitVector(r, c.plane2 + 3);
        c.hasPlane2 = r.chance(50);
        captures.push_back(std::move(c));
    }
}

} // namespace zorv::bench
