// SPDX-License-Identifier: Apache-2.0
#include "SvgView.h"

#include "XmlText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zorv {
namespace check {

const char* const kKindColours[] = {"#1f5fbf", "#b8322a", "#2e8540", "#8a5a00", "#5b3f9e", "#00767a"};
const char* const kKindLabels[] = {"dimension", "tolerance", "datum target", "roughness", "text", "flag note"};
static_assert(sizeof kKindColours / sizeof kKindColours[0] == kAnnotationKinds &&
                  sizeof kKindLabels / sizeof kKindLabels[0] == kAnnotationKinds,
              "a colour and a word for every kind of annotation");

namespace {

// Labels are set in a monospaced face, whose advance is 0.6 em: the frames
// around them are measured by their characters.
constexpr double kFontSize = 12;
constexpr double kAdvance = 0.6 * kFontSize;
constexpr double kMargin = 40;
constexpr const char* kPosition = "\u2316";

std::size_t characters(const std::string& s)
{
    std::size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

double textWidth(const std::string& s) { return static_cast<double>(characters(s)) * kAdvance; }

std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type bar = row.find('|', start);
        out.push_back(row.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

struct P {
    double x = 0, y = 0;
    bool ok = false;
};

// Maps projected points into the picture: the bounding box of them all,
// centred and scaled to fit inside the margins. Computed on halves, so that
// neither the span nor the centre overflows for points near the largest
// double, and from the centre out, so that points that differ in their last
// digits stay apart.
class Fit {
public:
    void extend(const P& q)
    {
        if (!q.ok)
            return;
        m_minX = std::min(m_minX, q.x), m_maxX = std::max(m_maxX, q.x);
        m_minY = std::min(m_minY, q.y), m_maxY = std::max(m_maxY, q.y);
    }

    void finish(double width, double height)
    {
        m_width = width, m_height = height;
        if (!(m_minX <= m_maxX))
            return;
        m_cx = m_minX / 2 + m_maxX / 2, m_cy = m_minY / 2 + m_maxY / 2;
        const double hx = m_maxX / 2 - m_minX / 2, hy = m_maxY / 2 - m_minY / 2; // half the spans
        const double sx = hx > 0 ? (width / 2 - kMargin) / hx : std::numeric_limits<double>::infinity();
        const double sy = hy > 0 ? (height / 2 - kMargin) / hy : std::numeric_limits<double>::infinity();
        m_scale = std::min(sx, sy);
        if (!std::isfinite(m_scale))
            m_scale = 0; // a single point, or one too small to spread: the centre
    }

    // Screen coordinates, inside the view box; false for a point that
    // cannot be placed.
    bool place(const P& q, double& x, double& y) const
    {
        if (!q.ok)
            return false;
        x = m_width / 2 + (q.x / 2 - m_cx / 2) * (2 * m_scale);
        y = m_height / 2 - (q.y / 2 - m_cy / 2) * (2 * m_scale);
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        x = std::clamp(x, 0.0, m_width);
        y = std::clamp(y, 0.0, m_height);
        return true;
    }

private:
    double m_minX = std::numeric_limits<double>::infinity(), m_minY = m_minX;
    double m_maxX = -m_minX, m_maxY = -m_minX;
    double m_cx = 0, m_cy = 0, m_scale = 0, m_width = 0, m_height = 0;
};

// The largest magnitude among the finite coordinates, to bring points near
// the largest double into a range where projecting them cannot overflow.
void widen(double& m, const Vec3& p)
{
    if (finite(p))
        m = std::max({m, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

std::string attr(const char* name, double v) { return std::string(" ") + name + "=\"" + fixed(v) + '"'; }

// The label at (x, y), beside its point and inside the picture.
std::string label(const ViewRecorder::Mark& m, double px, double py, double width, double height, const char* colour)
{
    std::string out;
    const double rowHeight = kFontSize + 6;
    double w = textWidth(m.label);
    if (!m.upper.empty() || !m.lower.empty())
        w += 3 + std::max(textWidth(m.upper), textWidth(m.lower)) * 0.75;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& r : m.rows) {
        rows.push_back(cells(r));
        double rw = 0;
        for (const std::string& c : rows.back())
            rw += textWidth(c) + 8;
        w = std::max(w, rw);
    }
    if (m.frame == ViewRecorder::Frame::Circle)
        w = std::max(w + 8, 2 * rowHeight);
    const double h = rows.empty() ? rowHeight : rowHeight * static_cast<double>(rows.size());
    double x = px + 6;
    if (x + w > width - 4)
        x = px - 6 - w;
    double top = py - 6 - h;
    if (top < 4)
        top = py + 6;
    x = std::clamp(x, 4.0, std::max(4.0, width - 4 - w));
    top = std::clamp(top, 4.0, std::max(4.0, height - 4 - h));
    const double baseline = top + h / 2 + kFontSize * 0.35;

    if (!rows.empty()) {
        // A feature control frame: one box per cell, a row per frame.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            double cx = x;
            const double y = top + rowHeight * static_cast<double>(r);
            for (const std::string& c : rows[r]) {
                const double cw = textWidth(c) + 8;
                out += "<rect" + attr("x", cx) + attr("y", y) + attr("width", cw) + attr("height", rowHeight) +
                       " fill=\"#ffffff\" stroke=\"" + colour + "\"/>\n";
                if (c == kPosition) {
                    // Few fonts have the position symbol: drawn, a circle
                    // and its cross.
                    const double mx = cx + cw / 2, my = y + rowHeight / 2, radius = 4;
                    out += "<circle" + attr("cx", mx) + attr("cy", my) + attr("r", radius) +
                           " fill=\"none\" stroke=\"" + colour + "\"/>\n<path d=\"M " + fixed(mx - 6.5) + ' ' +
                           fixed(my) + " H " + fixed(mx + 6.5) + " M " + fixed(mx) + ' ' + fixed(my - 6.5) + " V " +
                           fixed(my + 6.5) + "\" stroke=\"" + colour + "\"/>\n";
                } else {
                    out += "<text" + attr("x", cx + 4) + attr("y", y + rowHeight / 2 + kFontSize * 0.35) + " fill=\"" +
                           colour + "\">" + escaped(c) + "</text>\n";
                }
                cx += cw;
            }
        }
        return out;
    }
    if (m.frame == ViewRecorder::Frame::Circle)
        out += "<circle" + attr("cx", x + w / 2) + attr("cy", top + h / 2) + attr("r", w / 2) +
               " fill=\"#ffffff\" stroke=\"" + colour + "\"/>\n";
    const double tx = m.frame == ViewRecorder::Frame::Circle ? x + (w - textWidth(m.label)) / 2 : x;
    out += "<text" + attr("x", tx) + attr("y", baseline) + " fill=\"" + colour + "\">" + escaped(m.label) + "</text>\n";
    if (!m.upper.empty() || !m.lower.empty()) {
        // Stacked limits, upper above lower, in a smaller size.
        const double lx = tx + textWidth(m.label) + 3;
        out += "<text class=\"limit\"" + attr("x", lx) + attr("y", baseline - 5) + " fill=\"" + colour + "\">" +
               escaped(m.upper) + "</text>\n";
        out += "<text class=\"limit\"" + attr("x", lx) + attr("y", baseline + 5) + " fill=\"" + colour + "\">" +
               escaped(m.lower) + "</text>\n";
    }
    return out;
}

// The model's axes as the camera sees them, in the lower left corner.
std::string triad(const Camera& camera, double height)
{
    Vec3 right, up, dir;
    frame(camera, right, up, dir);
    const double ox = 34, oy = height - 30, length = 22;
    static const struct {
        const char* name;
        Vec3 axis;
        const char* colour;
    } axes[] = {{"X", {1, 0, 0}, "#c0392b"}, {"Y", {0, 1, 0}, "#27864a"}, {"Z", {0, 0, 1}, "#2e64c0"}};
    std::string out = "<g class=\"triad\"><title>Model axes as this camera sees them</title>\n";
    for (const auto& a : axes) {
        const double x = ox + dot(a.axis, right) * length, y = oy - dot(a.axis, up) * length;
        out += "<line" + attr("x1", ox) + attr("y1", oy) + attr("x2", x) + attr("y2", y) + " stroke=\"" + a.colour +
               "\" stroke-width=\"2\"/>\n";
        out += "<text" + attr("x", x + (x >= ox ? 2 : -9)) + attr("y", y + (y <= oy ? -2 : 10)) + " fill=\"" +
               a.colour + "\" class=\"axis\">" + a.name + "</text>\n";
    }
    return out + "</g>\n";
}

} // namespace

std::string drawView(const ViewRecorder& recorder, const Picture& picture, double width, double height,
                     std::string& caption, DrawnCounts* counts)
{
    const auto& marks = recorder.marks();
    const auto& leaders = recorder.leaderPoints();
    const auto& lines = recorder.linePoints();

    // Points near the largest double are scaled down by a power of two,
    // with the camera's position, before they are projected: the picture
    // is the same, and no sum in the projection overflows.
    double largest = 0;
    for (const auto& m : marks)
        if (m.hasPoint)
            widen(largest, m.point);
    for (const Vec3& p : leaders)
        widen(largest, p);
    for (const Vec3& p : lines)
        widen(largest, p);
    Camera camera = picture.camera;
    widen(largest, camera.origin);
    widen(largest, camera.target);
    const double shrink = largest > 1e100 ? std::ldexp(1.0, -std::ilogb(largest)) : 1.0;
    camera.origin = camera.origin * shrink;
    camera.target = camera.target * shrink;
    Vec3 right, up, dir;
    frame(camera, right, up, dir);

    // Everything projected once.
    auto proj = [&camera, shrink](const Vec3& p) {
        P q;
        q.ok = project(camera, p * shrink, q.x, q.y) && std::isfinite(q.x) && std::isfinite(q.y);
        return q;
    };
    DrawnCounts n;
    Fit fit;
    std::vector<P> points, leaderP, lineP;
    points.reserve(marks.size());
    auto extend = [&](const P& q) {
        if (!q.ok)
            ++n.points;
        fit.extend(q);
    };
    for (const auto& m : marks) {
        points.push_back(m.hasPoint ? proj(m.point) : P());
        if (m.hasPoint)
            extend(points.back());
    }
    leaderP.reserve(leaders.size());
    for (const Vec3& p : leaders)
        extend(leaderP.emplace_back(proj(p)));
    lineP.reserve(lines.size());
    for (const Vec3& p : lines)
        extend(lineP.emplace_back(proj(p)));
    fit.finish(width, height);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + fixed(width) + ' ' + fixed(height) +
                      "\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) + "\" role=\"img\">\n";
    svg += "<title>" + escaped(picture.title) + "</title>\n";
    svg += "<style>text { font-family: 'DejaVu Sans Mono', monospace; font-size: 12px; } text.limit { font-size: "
           "9px; } text.axis { font-family: sans-serif; font-size: 10px; } .edge-on { opacity: 0.25; }</style>\n";
    svg += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" "
           "markerHeight=\"8\" orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" "
           "fill=\"context-stroke\"/></marker></defs>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) +
           "\" fill=\"#ffffff\" stroke=\"#c8c8c8\"/>\n";

    auto segment = [&fit](const P& a, const P& b, const char* colour, const char* markers) {
        double x1, y1, x2, y2;
        if (!fit.place(a, x1, y1) || !fit.place(b, x2, y2))
            return std::string();
        return "<line" + attr("x1", x1) + attr("y1", y1) + attr("x2", x2) + attr("y2", y2) + " stroke=\"" + colour +
               "\"" + markers + "/>\n";
    };
    // Faded annotations first, so that those facing the view lie on top.
    std::string faded, facing;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& m = marks[i];
        const char* colour = kKindColours[pmi::annotationIndex(m.kind)];
        std::string group;
        // The leader from its tail at the text to its head on the feature,
        // where the arrowhead is.
        for (std::uint32_t l = 0; l < m.leaders; ++l)
            group += segment(leaderP[2 * std::size_t{m.firstLeader + l} + 1],
                             leaderP[2 * std::size_t{m.firstLeader + l}], colour, " marker-end=\"url(#arrow)\"");
        for (std::uint32_t l = 0; l < m.lines; ++l)
            group += segment(lineP[2 * std::size_t{m.firstLine + l}], lineP[2 * std::size_t{m.firstLine + l} + 1],
                             colour, " marker-start=\"url(#arrow)\" marker-end=\"url(#arrow)\"");
        double x, y;
        if (m.hasPoint && fit.place(points[i], x, y)) {
            group += "<circle class=\"point\"" + attr("cx", x) + attr("cy", y) + " r=\"3\" fill=\"" + colour + "\"/>\n";
            if (!m.label.empty() || !m.rows.empty())
                group += label(m, x, y, width, height, colour);
        }
        if (group.empty())
            continue;
        ++n.drawn;
        // Seen edge-on when the line of sight lies (nearly) in its plane.
        Vec3 sight = dir;
        if (camera.perspective && m.hasPoint)
            normalised(m.point * shrink - camera.origin, sight);
        const bool edgeOn = m.hasNormal && std::fabs(dot(m.normal, sight)) < kEdgeOnSine;
        n.edgeOn += edgeOn;
        std::string& out = edgeOn ? faded : facing;
        out += "<g class=\"" + std::string(kKindLabels[pmi::annotationIndex(m.kind)]) + (edgeOn ? " edge-on" : "") +
               "\">\n<title>" + escaped(m.record) + (edgeOn ? "\n(display plane edge-on to this view)" : "") +
               "</title>\n" + group + "</g>\n";
    }
    svg += faded + facing + triad(camera, height) + "</svg>\n";

    caption = picture.title + ": ";
    if (!picture.cameraName.empty())
        caption += "camera \u201c" + picture.cameraName + "\u201d, ";
    caption += std::string(camera.perspective ? "perspective" : "orthographic") + " camera, " +
               std::to_string(n.drawn) + (n.drawn == 1 ? " annotation" : " annotations") + " drawn";
    if (n.edgeOn > 0)
        caption += ", " + std::to_string(n.edgeOn) + " of them faded: their display plane is edge-on to this view";
    if (n.points > 0)
        caption += ", " + std::to_string(n.points) + (n.points == 1 ? " point" : " points") +
                   " behind the eye or not finite left out";
    if (recorder.annotationsNotDrawn() > 0)
        caption += ", " + std::to_string(recorder.annotationsNotDrawn()) + " annotations beyond the first " +
                   std::to_string(kMaxDrawnAnnotations) + " not drawn";
    if (counts != nullptr)
        *counts = n;
    return svg;
}

} // namespace check
} // namespace zorv
