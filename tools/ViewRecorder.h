// SPDX-License-Identifier: Apache-2.0
// What the pictures of a PMI file need of it, recorded as the check reads.
//
// The recorder listens to the check's stream of elements and keeps one
// small record per annotation (its display point, label, leaders and
// dimension lines) and one per capture, up to kMaxDrawnAnnotations and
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

namespace zorv {
namespace check {

constexpr std::size_t kMaxDrawnAnnotations = 20000;
constexpr std::size_t kMaxViews = 64;
constexpr std::size_t kMaxLabelBytes = 40;

class ViewRecorder : public ElementListener {
public:
    void startElement(std::u16string_view name, const XERCES_CPP_NAMESPACE::Attributes& attributes) override;
    void endElement() override;

    struct Mark {
        AnnotationKind kind = AnnotationKind::Dimension;
        bool hasPoint = false;
        Vec3 point;
        std::string label;
        std::uint32_t firstLeader = 0, leaders = 0; // pairs in m_leaders
        std::uint32_t firstLine = 0, lines = 0;     // pairs in m_lines
    };
    struct View {
        std::string name;
        bool hasCamera = false;
        std::string cameraName;
        Camera camera;
    };

    const std::vector<Mark>& marks() const { return m_marks; }
    const std::vector<View>& views() const { return m_views; }
    const std::vector<Vec3>& leaderPoints() const { return m_leaders; } // head, tail, head, tail, ...
    const std::vector<Vec3>& linePoints() const { return m_lines; }     // start, end, ...
    std::uint64_t annotationsNotDrawn() const { return m_notDrawn; }
    std::uint64_t viewsNotDrawn() const { return m_viewsNotDrawn; }

private:
    enum class Node : unsigned char;
    void addLabel(const std::string& text);

    std::vector<Node> m_stack;
    std::vector<std::size_t> m_open; // indexes of open annotations in m_marks
    std::vector<Mark> m_marks;
    std::vector<View> m_views;
    std::vector<Vec3> m_leaders;
    std::vector<Vec3> m_lines;
    Vec3 m_head;
    bool m_inCamera = false;
    int m_cameraVectors = 0;
    std::uint64_t m_notDrawn = 0;
    std::uint64_t m_viewsNotDrawn = 0;
};

} // namespace check
} // namespace zorv
