// SPDX-License-Identifier: Apache-2.0
#include "SvgView.h"

#include "XmlText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorv {
namespace check {

const char* const kKindColours[kAnnotationKinds] = {"#1f5fbf", "#b8322a", "#2e8540", "#8a5a00", "#5b3f9e", "#00767a"};
const char* const kKindLabels[kAnnotationKinds] = {"dimension", "tolerance", "datum target",
                                                   "roughness", "text",      "flag note"};

std::string drawView(const ViewRecorder& recorder, const std::string& title, const Camera& camera, double width,
                     double height, std::string& caption)
{
    const auto& marks = recorder.marks();
    const auto& leaders = recorder.leaderPoints();
    const auto& lines = recorder.linePoints();

    // Everything projected once; a point behind the eye is NaN.
    struct P {
        double x, y;
        bool ok;
    };
    auto proj = [&camera](const Vec3& p) {
        P q{0, 0, false};
        q.ok = project(camera, p, q.x, q.y) && std::isfinite(q.x) && std::isfinite(q.y);
        return q;
    };
    std::vector<P> points, leaderP, lineP;
    points.reserve(marks.size());
    std::uint64_t behind = 0;
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    auto extend = [&](const P& q) {
        if (!q.ok) {
            ++behind;
            return;
        }
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    };
    for (const auto& m : marks) {
        points.push_back(m.hasPoint ? proj(m.point) : P{0, 0, false});
        if (m.hasPoint)
            extend(points.back());
    }
    leaderP.reserve(leaders.size());
    for (const Vec3& p : leaders)
        extend(leaderP.emplace_back(proj(p)));
    lineP.reserve(lines.size());
    for (const Vec3& p : lines)
        extend(lineP.emplace_back(proj(p)));

    // Fit the drawing into the viewport with a margin, keeping its shape.
    const double margin = 40;
    double scale = 1, offX = width / 2, offY = height / 2;
    if (minX <= maxX) {
        const double dx = maxX - minX, dy = maxY - minY;
        const double sx = dx > 0 ? (width - 2 * margin) / dx : std::numeric_limits<double>::infinity();
        const double sy = dy > 0 ? (height - 2 * margin) / dy : std::numeric_limits<double>::infinity();
        scale = std::min(sx, sy);
        if (!std::isfinite(scale))
            scale = 1;
        offX = width / 2 - (minX + maxX) / 2 * scale;
        offY = height / 2 + (minY + maxY) / 2 * scale;
    }
    auto sx = [&](const P& q) { return fixed(offX + q.x * scale); };
    auto sy = [&](const P& q) { return fixed(offY - q.y * scale); };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + fixed(width) + ' ' + fixed(height) +
                      "\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) + "\" role=\"img\">\n";
    svg += "<title>" + escaped(title) + "</title>\n";
    svg += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" "
           "markerHeight=\"8\" orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" "
           "fill=\"context-stroke\"/></marker></defs>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) +
           "\" fill=\"#ffffff\" stroke=\"#c8c8c8\"/>\n";

    std::uint64_t drawn = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& m = marks[i];
        const char* colour = kKindColours[index(m.kind)];
        std::string group;
        for (std::uint32_t l = 0; l < m.leaders; ++l) {
            const P& head = leaderP[2 * (m.firstLeader + l)];
            const P& tail = leaderP[2 * (m.firstLeader + l) + 1];
            if (head.ok && tail.ok)
                group += "<line x1=\"" + sx(tail) + "\" y1=\"" + sy(tail) + "\" x2=\"" + sx(head) + "\" y2=\"" +
                         sy(head) + "\" stroke=\"" + colour + "\" marker-end=\"url(#arrow)\"/>\n";
        }
        for (std::uint32_t l = 0; l < m.lines; ++l) {
            const P& a = lineP[2 * (m.firstLine + l)];
            const P& b = lineP[2 * (m.firstLine + l) + 1];
            if (a.ok && b.ok)
                group += "<line x1=\"" + sx(a) + "\" y1=\"" + sy(a) + "\" x2=\"" + sx(b) + "\" y2=\"" + sy(b) +
                         "\" stroke=\"" + colour + "\" marker-start=\"url(#arrow)\" marker-end=\"url(#arrow)\"/>\n";
        }
        const P& q = points[i];
        if (m.hasPoint && q.ok) {
            group += "<circle cx=\"" + sx(q) + "\" cy=\"" + sy(q) + "\" r=\"3\" fill=\"" + colour + "\"/>\n";
            if (!m.label.empty()) {
                // The label beside its point, kept inside the picture.
                const double lx = std::min(offX + q.x * scale + 5, width - 5);
                const double ly = std::max(offY - q.y * scale - 5, 12.0);
                group += "<text x=\"" + fixed(std::clamp(lx, 0.0, width)) + "\" y=\"" +
                         fixed(std::clamp(ly, 0.0, height)) + "\" fill=\"" + colour + "\"" +
                         (lx > width * 0.75 ? " text-anchor=\"end\"" : "") + ">" + escaped(m.label) + "</text>\n";
            }
        }
        if (!group.empty()) {
            ++drawn;
            svg += "<g class=\"" + std::string(kKindLabels[index(m.kind)]) + "\">\n" + group + "</g>\n";
        }
    }
    svg += "</svg>\n";

    caption = title + ": " + (camera.perspective ? "perspective" : "orthographic") + " camera, " +
              std::to_string(drawn) + (drawn == 1 ? " annotation" : " annotations") + " drawn";
    if (behind > 0)
        caption += ", " + std::to_string(behind) + (behind == 1 ? " point" : " points") +
                   " behind the eye or not finite left out";
    if (recorder.annotationsNotDrawn() > 0)
        caption += ", " + std::to_string(recorder.annotationsNotDrawn()) + " annotations beyond the first " +
                   std::to_string(kMaxDrawnAnnotations) + " not drawn";
    return svg;
}

} // namespace check
} // namespace zorv
