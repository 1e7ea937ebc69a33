// SPDX-License-Identifier: Apache-2.0
// The benchmark's workload: the PMI of a machined part, written either through
// ZORVMiXMLWriter or with bare Xerces DOM calls that build the same document.
//
// The inputs are made once, before anything is timed: a pool of records per
// kind of annotation, reused cyclically, so that a million annotations need
// no more input memory than a thousand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "ZORVMiXMLWriter.h"

namespace zorv::bench {

// The model is in metres, the file in millimetres.
constexpr double kScaleFactor = 1000.0;

enum class Kind : std::uint8_t { Dimension, Tolerance, DatumTarget, Roughness, Text, FlagNote, Capture, Count };

// How many of each kind one cycle of the mix holds: the proportions of the
// sample part (examples/sample_part.cpp), 27 annotations a cycle.
struct MixEntry {
    Kind kind;
    int perCycle;
    const char* label;
};
const std::vector<MixEntry>& mix();

struct DimensionRec {
    ZORVString name;
    bool hidden;
    ZORVPMIDimensionMainType mainType;
    ZORVPMIDimensionType subType;
    double value, upper, lower, precision;
    ZORVString upperText, lowerText, note;
    int validity;
    double display[9];
    double leader1[6], leader2[6];
    double extremities[6];
};

struct ToleranceRec {
    ZORVPMIToleranceType type;
    ZORVPMIToleranceValueType valueType;
    double magnitude, refinement, rate1, rate2;
    ZORVPMIToleranceModifier mod1, mod2;
    double projected, profileShift;
    bool allAround;
    std::wstring note; // empty: the writer is given a null note
    int semantic;
    bool composite;
    ZORVPMIToleranceValueType compValueType;
    double compMagnitude, compRate1, compRate2;
    ZORVPMIToleranceModifier compMod;
    double display[9];
    double leader[6];
};

struct DatumTargetRec {
    ZORVPMIDatumTargetType type;
    ZORVString note, name;
    double position1[3], position2[3];
    bool hasPosition2;
    double display[9];
    double leader[6];
};

struct RoughnessRec {
    int fieldCount; // 2 or 3
    ZORVString fields[3];
    ZORVPMIRoughnessApplicabilityType applicability;
    ZORVPMIRoughnessObtentionType obtention;
    double scale;
    double display[9];
    double leader[6];
};

struct TextRec {
    ZORVString text;
    double display[9];
    double leader[6];
    bool hasLeader;
};

struct CaptureRec {
    ZORVString name;
    bool hidden, current;
    ZORVString hiddenText;
    ZORVString cameraName;
    ZORVPMICameraType cameraType;
    double camera[12];
    double viewAngle, zoom;
    double plane1[6], plane2[6];
    bool hasPlane2;
};

class Workload {
public:
    Workload();

    // The kind and the pool record of annotation `i`.
    Kind kind(std::size_t i) const { return m_sequence[i % m_sequence.size()].kind; }
    std::size_t record(std::size_t i) const
    {
        const Slot& s = m_sequence[i % m_sequence.size()];
        return (i / m_sequence.size() * s.perCycle + s.rank) % kPool;
    }

    static constexpr std::size_t kPool = 509;

    std::vector<DimensionRec> dimensions;
    std::vector<ToleranceRec> tolerances;
    std::vector<DatumTargetRec> datumTargets;
    std::vector<RoughnessRec> roughness;
    std::vector<TextRec> texts;
    std::vector<TextRec> flagNotes;
    std::vector<CaptureRec> captures;

private:
    struct Slot {
        Kind kind;
        std::size_t rank;     // its place among the slots of its kind
        std::size_t perCycle; // slots of its kind per cycle
    };
    std::vector<Slot> m_sequence;
};

// (a) Writes annotations [0, n) through the public API of `writer`.
void buildWithWriter(ZORVMiXMLWriter& writer, const Workload& w, std::size_t n);

// (b) Builds the same document as (a) into `doc` (made with createDocument
// like the writer's) with bare DOM calls: XMLCh constants, std::to_chars.
class BareBuilder {
public:
    explicit BareBuilder(const Workload& w);
    void build(XERCES_CPP_NAMESPACE::DOMDocument* doc, std::size_t n) const;

private:
    const Workload& m_w;
    // Enumeration names, widened once.
    std::vector<std::u16string> m_dimMain, m_dimSub, m_tolType, m_tolValueType, m_tolMod, m_datumType, m_cameraType,
        m_applicability, m_obtention;
};

// A document made exactly as the writer makes its own.
XERCES_CPP_NAMESPACE::DOMDocument* newDocument();

// Serializes `doc` pretty-printed to `path` with a bare DOMLSSerializer and a
// LocalFileFormatTarget; with `fsync` the file is then synced to disk.
void bareSerialize(XERCES_CPP_NAMESPACE::DOMDocument* doc, const std::string& path, bool fsyncAfter = false);

// Throws std::runtime_error naming the first differing byte when the files differ.
void requireSameBytes(const std::string& a, const std::string& b, const char* what);

// The floor of saving `doc` (Floor.cpp): the bytes of the bare serializer,
// written to `path` with write(2) in one walk, then fsync.
void floorSave(const XERCES_CPP_NAMESPACE::DOMDocument* doc, const std::string& path);

// How pugixml's file of a tree differs from Xerces' pretty printer's file of
// the same tree. requirePugixmlBytes throws std::runtime_error when the two
// differ in anything else.
struct PugixmlDifference {
    std::size_t emptyTags = 0;    // "<a/>" written "<a />"
    std::size_t blankLines = 0;   // the blank lines around the root's children, left out
    std::size_t declarations = 0; // "... standalone=\"no\" ?>" written "... standalone=\"no\"?>"
    std::size_t greaterThans = 0; // ">" in a value written "&gt;"
    std::size_t controls = 0;     // "&#x9;", "&#xA;", "&#xD;" written "&#09;", "&#10;", "&#13;"
};
PugixmlDifference requirePugixmlBytes(const std::string& xerces, const std::string& pugixml);

} // namespace zorv::bench
