// SPDX-License-Identifier: Apache-2.0
// The picture of a PMI file: where its annotations sit, seen through each
// saved view's camera and through a default isometric view, written as a
// self-contained HTML page with one SVG per view.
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

#include "PmiCheck.h"

namespace zorv {
namespace check {

constexpr std::size_t kMaxDrawnAnnotations = 20000;
constexpr std::size_t kMaxViews = 64;
constexpr std::size_t kMaxLabelBytes = 40;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// A camera as the file stores it. The writer scales all four vectors, so
// the two directions are normalised before use.
struct Camera {
    bool perspective = false;
    Vec3 origin;    // the eye
    Vec3 target;    // the point looked at
    Vec3 direction; // the direction of view
    Vec3 up;        // the up direction
    double viewAngle = 45; // degrees, for a perspective camera
    double zoom = 1;
};

// The default view: orthographic, looking along (-1, -1, -1) with Z up.
Camera isometricCamera();

// Projects `p` through `camera` onto its image plane: x to the right, y up,
// in model units for an orthographic camera and in units of the half-angle
// tangent for a perspective one, both times the zoom. Returns false for a
// point at or behind a perspective eye.
bool project(const Camera& camera, const Vec3& p, double& x, double& y);

class ViewRecorder : public ElementListener {
public:
    void startElement(std::u16string_view name, const XERCES_CPP_NAMESPACE::Attributes& attributes) override;
    void endElement() override;

    struct Mark {
        std::size_t kind = 0; // index into the annotation kinds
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

// One view drawn as an SVG document of the given size; `caption` receives
// the picture's caption (the view, the camera, what was left out).
std::string drawView(const ViewRecorder& recorder, const std::string& title, const Camera& camera, double width,
                     double height, std::string& caption);

// Writes <directory>/<stem>.html and one <stem>-view<N>.svg per picture.
// Returns the HTML file's path; throws std::runtime_error when a file
// cannot be written.
std::string writeViewReport(const std::string& directory, const std::string& stem, const Report& report,
                            const ViewRecorder& recorder);

} // namespace check
} // namespace zorv
