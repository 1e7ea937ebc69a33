// SPDX-License-Identifier: Apache-2.0
// What the pictures of a PMI file need of it, recorded as the check reads.
//
// The recorder takes the items of the file from the check, as the reader
// gives them, and keeps one
// small record per annotation (its display point and plane, its label as a
// drawing composes it, its leaders and dimension lines, and its values for
// the hover text) and one per capture, up to kMaxDrawnAnnotations and
// kMaxViews; what lies beyond is counted and said in the captions, so that
// memory stays bounded by what is drawn, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Checker.h"
#include "Geometry.h"
#include "Limits.h"

namespace zorv {
namespace check {

class ViewRecorder : public ItemListener {
public:
    void item(const pmi::Item& item, const Places& places) override;

    // How a label is framed: a tolerance's feature control frame, a datum
    // target's circle.
    enum class Frame : unsigned char { None, Box, Circle };

    struct Mark {
        pmi::Element kind = pmi::Element::DimensionAnnotation; // one of pmi::kAnnotations
        bool hasPoint = false;
        Vec3 point;
        bool hasNormal = false;
        Vec3 normal; // of the display plane
        bool hasPrimary = false;
        Vec3 primary; // the direction the label's text runs along
        // The label: its text, limits stacked after it (both empty when
        // there are none), and the cells of a framed label, one row each
        // (a composite tolerance has two), cells split by '|'.
        std::string label;
        std::string upper, lower;
        Frame frame = Frame::None;
        std::vector<std::string> rows;
        std::string record;                         // the path and every value, one per line, escaped for XML
        std::uint32_t firstLeader = 0, leaders = 0; // pairs in m_leaders
        std::uint32_t firstLine = 0, lines = 0;     // pairs in m_lines
    };
    // A clipping plane of a capture: what lies on the side its normal
    // points away from is cut away.
    struct Clip {
        Vec3 origin, normal; // the normal normalised
    };
    struct View {
        std::string name;
        bool hasCamera = false;
        std::string cameraName;
        Camera camera;
        std::vector<Clip> clips; // at most kMaxClips
    };

    const std::vector<Mark>& marks() const { return m_marks; }
    const std::vector<View>& views() const { return m_views; }
    const std::vector<Vec3>& leaderPoints() const { return m_leaders; } // head, tail, head, tail, ...
    const std::vector<Vec3>& linePoints() const { return m_lines; }     // start, end, ...
    std::uint64_t annotationsNotDrawn() const { return m_notDrawn; }
    std::uint64_t viewsNotDrawn() const { return m_viewsNotDrawn; }
    // Leaders and dimension lines of recorded annotations that were not
    // kept: beyond kMaxLeadersPerAnnotation of one annotation or
    // kMaxDrawnLeaders of the file (or given apart from the annotation's
    // others, as a nested annotation's may split them).
    std::uint64_t leadersNotKept() const { return m_leadersNotKept; }
    std::uint64_t linesNotKept() const { return m_linesNotKept; }

private:
    class Walk;
    // The values of an open annotation from which its label is composed.
    struct Pending {
        std::string mainType, subType, value, upperText, lowerText, precision;
        double upper = 0, lower = 0;
        std::string toleranceType, modDia, magnitude, modifier1, modifier2;
        std::string compModDia, compMagnitude, compModifier;
        std::string name, text;
        std::vector<std::string> fields;
    };
    void compose(const Pending& p, Mark& m) const;

    std::vector<Mark> m_marks;
    std::vector<View> m_views;
    std::vector<Vec3> m_leaders;
    std::vector<Vec3> m_lines;
    std::uint64_t m_notDrawn = 0;
    std::uint64_t m_viewsNotDrawn = 0;
    std::uint64_t m_leadersNotKept = 0;
    std::uint64_t m_linesNotKept = 0;
};

} // namespace check
} // namespace zorv
