// SPDX-License-Identifier: Apache-2.0
#include "SvgView.h"

#include "LabelLayout.h"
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

// The cells of a framed label, one row each.
std::vector<std::vector<std::string>> frameRows(const ViewRecorder::Mark& m)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(m.rows.size());
    for (const std::string& r : m.rows)
        rows.push_back(cells(r));
    return rows;
}

bool hasLabel(const ViewRecorder::Mark& m) { return !m.label.empty() || !m.rows.empty(); }

// The elements that label() draws.
std::size_t labelElements(const ViewRecorder::Mark& m)
{
    if (!m.rows.empty()) {
        std::size_t n = 0;
        for (const std::string& r : m.rows)
            for (const std::string& c : cells(r))
                n += c == kPosition ? 3 : 2; // its box, and its text or the symbol's circle and cross
        return n;
    }
    return 1 + (m.frame == ViewRecorder::Frame::Circle) + (!m.upper.empty() || !m.lower.empty() ? 2 : 0);
}

// A feature control frame at (x, top): one box per cell, a row per frame.
void frameCells(TextWriter& out, const std::vector<std::vector<std::string>>& rows, double x, double top,
                const char* colour)
{
    const double rowHeight = kFontSize + 6;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double cx = x;
        const double y = top + rowHeight * static_cast<double>(r);
        for (const std::string& c : rows[r]) {
            const double cw = textWidth(c) + 8;
            out << "<rect";
            out.attribute("x", cx).attribute("y", y).attribute("width", cw).attribute("height", rowHeight);
            out << " fill=\"#ffffff\" stroke=\"" << colour << "\"/>\n";
            if (c == kPosition) {
                // Few fonts have the position symbol: drawn, a circle and
                // its cross.
                const double mx = cx + cw / 2, my = y + rowHeight / 2, radius = 4;
                out << "<circle";
                out.attribute("cx", mx).attribute("cy", my).attribute("r", radius);
                out << " fill=\"none\" stroke=\"" << colour << "\"/>\n<path d=\"M ";
                out.fixed(mx - 6.5) << ' ';
                out.fixed(my) << " H ";
                out.fixed(mx + 6.5) << " M ";
                out.fixed(mx) << ' ';
                out.fixed(my - 6.5) << " V ";
                out.fixed(my + 6.5) << "\" stroke=\"" << colour << "\"/>\n";
            } else {
                out << "<text";
                out.attribute("x", cx + 4).attribute("y", y + rowHeight / 2 + kFontSize * 0.35);
                out << " fill=\"" << colour << "\">";
                out.escaped(c) << "</text>\n";
            }
            cx += cw;
        }
    }
}

// Where a label goes when nothing is in the way: above and to the right of
// its point, on the other side where the picture ends, inside it.
void preferred(double px, double py, double w, double h, double width, double height, double& x, double& top)
{
    x = px + 6;
    if (x + w > width - 4)
        x = px - 6 - w;
    top = py - 6 - h;
    if (top < 4)
        top = py + 6;
    x = std::clamp(x, 4.0, std::max(4.0, width - 4 - w));
    top = std::clamp(top, 4.0, std::max(4.0, height - 4 - h));
}

// The label with its corner at (x, top), w by h.
void label(TextWriter& out, const ViewRecorder::Mark& m, double x, double top, double w, double h, const char* colour)
{
    const std::vector<std::vector<std::string>> rows = frameRows(m);
    if (!rows.empty()) {
        frameCells(out, rows, x, top, colour);
        return;
    }
    const double baseline = top + h / 2 + kFontSize * 0.35;
    if (m.frame == ViewRecorder::Frame::Circle) {
        out << "<circle";
        out.attribute("cx", x + w / 2).attribute("cy", top + h / 2).attribute("r", w / 2);
        out << " fill=\"#ffffff\" stroke=\"" << colour << "\"/>\n";
    }
    const double tx = m.frame == ViewRecorder::Frame::Circle ? x + (w - textWidth(m.label)) / 2 : x;
    out << "<text";
    out.attribute("x", tx).attribute("y", baseline);
    out << " fill=\"" << colour << "\">";
    out.escaped(m.label) << "</text>\n";
    if (!m.upper.empty() || !m.lower.empty()) {
        // Stacked limits, upper above lower, in a smaller size.
        const double lx = tx + textWidth(m.label) + 3;
        for (const auto& [text, dy] : {std::pair<const std::string&, double>{m.upper, -5}, {m.lower, 5}}) {
            out << "<text class=\"limit\"";
            out.attribute("x", lx).attribute("y", baseline + dy);
            out << " fill=\"" << colour << "\">";
            out.escaped(text) << "</text>\n";
        }
    }
}

// The model's axes as the camera sees them, in the lower left corner.
void triad(TextWriter& out, const Camera& camera, double height)
{
    Vec3 right, up, dir;
    frame(camera, right, up, dir);
    const double ox = 34, oy = height - 30, length = 22;
    static const struct {
        const char* name;
        Vec3 axis;
        const char* colour;
    } axes[] = {{"X", {1, 0, 0}, "#c0392b"}, {"Y", {0, 1, 0}, "#27864a"}, {"Z", {0, 0, 1}, "#2e64c0"}};
    out << "<g class=\"triad\"><title>Model axes as this camera sees them</title>\n";
    for (const auto& a : axes) {
        const double x = ox + dot(a.axis, right) * length, y = oy - dot(a.axis, up) * length;
        out << "<line";
        out.attribute("x1", ox).attribute("y1", oy).attribute("x2", x).attribute("y2", y);
        out << " stroke=\"" << a.colour << "\" stroke-width=\"2\"/>\n<text";
        out.attribute("x", x + (x >= ox ? 2 : -9)).attribute("y", y + (y <= oy ? -2 : 10));
        out << " fill=\"" << a.colour << "\" class=\"axis\">" << a.name << "</text>\n";
    }
    out << "</g>\n";
}

std::string counted(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// One picture, in steps: the points brought into range and projected
// once, the annotations it draws chosen within its bound, then written
// group by group, faded ones first so that those facing the view lie on
// top.
class Drawing {
public:
    Drawing(const ViewRecorder& recorder, const Picture& picture, double width, double height)
        : m_r(recorder), m_picture(picture), m_width(width), m_height(height)
    {
        shrinkFarPoints();
        projectAll();
    }

    void choose(std::size_t maxElements);
    void layOut();
    void write(TextWriter& out) const;
    std::string caption() const;
    const DrawnCounts& counts() const { return m_n; }

private:
    enum class Drawn : unsigned char { No, Faded, Facing };

    void shrinkFarPoints();
    void projectAll();
    P projected(const Vec3& p) const;
    // The elements of annotation i's group (see kMaxPictureElements), 0
    // when nothing of it can be placed.
    std::size_t cost(std::size_t i) const;
    bool edgeOn(std::size_t i) const;
    bool placed(const P& a, const P& b) const
    {
        double x, y;
        return m_fit.place(a, x, y) && m_fit.place(b, x, y);
    }
    void writeHead(TextWriter& out) const;
    void writeGroup(TextWriter& out, std::size_t i, bool faded) const;
    // A leader's arrowhead at its end; a dimension line's at both.
    enum class Arrows : unsigned char { End, Both };
    void segment(TextWriter& out, const P& a, const P& b, const char* colour, Arrows arrows) const;

    const ViewRecorder& m_r;
    const Picture& m_picture;
    double m_width, m_height;
    Camera m_camera;
    double m_shrink = 1;
    Vec3 m_dir;
    Fit m_fit;
    std::vector<P> m_points, m_leaders, m_lines;
    std::vector<Drawn> m_drawn;
    std::vector<LabelBox> m_boxes;
    std::vector<std::size_t> m_boxOf; // annotation -> its label's box, or past the end
    std::vector<bool> m_lined;        // of each box: its line back to its point drawn
    std::size_t m_used = 0;           // elements drawn
    std::size_t m_maxElements = 0;
    DrawnCounts m_n;
};

// Points near the largest double are scaled down by a power of two, with
// the camera's position, before they are projected: the picture is the
// same, and no sum in the projection overflows.
void Drawing::shrinkFarPoints()
{
    double largest = 0;
    for (const auto& m : m_r.marks())
        if (m.hasPoint)
            widen(largest, m.point);
    for (const Vec3& p : m_r.leaderPoints())
        widen(largest, p);
    for (const Vec3& p : m_r.linePoints())
        widen(largest, p);
    m_camera = m_picture.camera;
    widen(largest, m_camera.origin);
    widen(largest, m_camera.target);
    m_shrink = largest > 1e100 ? std::ldexp(1.0, -std::ilogb(largest)) : 1.0;
    m_camera.origin = m_camera.origin * m_shrink;
    m_camera.target = m_camera.target * m_shrink;
    Vec3 right, up;
    frame(m_camera, right, up, m_dir);
}

P Drawing::projected(const Vec3& p) const
{
    P q;
    q.ok = project(m_camera, p * m_shrink, q.x, q.y) && std::isfinite(q.x) && std::isfinite(q.y);
    return q;
}

// Everything projected once, and the fit of all that can be placed.
void Drawing::projectAll()
{
    auto extend = [this](const P& q) {
        if (!q.ok)
            ++m_n.points;
        m_fit.extend(q);
    };
    const auto& marks = m_r.marks();
    m_points.reserve(marks.size());
    for (const auto& m : marks) {
        m_points.push_back(m.hasPoint ? projected(m.point) : P());
        if (m.hasPoint)
            extend(m_points.back());
    }
    m_leaders.reserve(m_r.leaderPoints().size());
    for (const Vec3& p : m_r.leaderPoints())
        extend(m_leaders.emplace_back(projected(p)));
    m_lines.reserve(m_r.linePoints().size());
    for (const Vec3& p : m_r.linePoints())
        extend(m_lines.emplace_back(projected(p)));
    m_fit.finish(m_width, m_height);
}

std::size_t Drawing::cost(std::size_t i) const
{
    const auto& m = m_r.marks()[i];
    std::size_t n = 0;
    for (std::uint32_t l = 0; l < m.leaders; ++l)
        n += placed(m_leaders[2 * std::size_t{m.firstLeader + l}], m_leaders[2 * std::size_t{m.firstLeader + l} + 1]);
    for (std::uint32_t l = 0; l < m.lines; ++l)
        n += placed(m_lines[2 * std::size_t{m.firstLine + l}], m_lines[2 * std::size_t{m.firstLine + l} + 1]);
    double x, y;
    if (m.hasPoint && m_fit.place(m_points[i], x, y))
        n += 1 + (hasLabel(m) ? labelElements(m) : 0);
    if (n == 0)
        return 0;
    return n + (m.record.size() + kHoverBytesPerElement - 1) / kHoverBytesPerElement; // and its hover text
}

// Seen edge-on when the line of sight lies (nearly) in its display plane.
bool Drawing::edgeOn(std::size_t i) const
{
    const auto& m = m_r.marks()[i];
    Vec3 sight = m_dir;
    if (m_camera.perspective && m.hasPoint)
        normalised(m.point * m_shrink - m_camera.origin, sight);
    return m.hasNormal && std::fabs(dot(m.normal, sight)) < kEdgeOnSine;
}

// In file order, each annotation that has something to draw and fits in
// what is left of `maxElements`; one that does not is left out whole.
void Drawing::choose(std::size_t maxElements)
{
    m_drawn.assign(m_r.marks().size(), Drawn::No);
    std::size_t used = 0;
    for (std::size_t i = 0; i < m_drawn.size(); ++i) {
        const std::size_t c = cost(i);
        if (c == 0)
            continue;
        if (c > maxElements - used) {
            ++m_n.leftOut;
            continue;
        }
        used += c;
        ++m_n.drawn;
        const bool faded = edgeOn(i);
        m_n.edgeOn += faded;
        m_drawn[i] = faded ? Drawn::Faded : Drawn::Facing;
    }
    m_maxElements = maxElements;
    m_used = used;
}

// The labels of the annotations drawn, laid out so that none overprints
// another.
void Drawing::layOut()
{
    const auto& marks = m_r.marks();
    m_boxOf.assign(marks.size(), static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& m = marks[i];
        double x, y;
        if (m_drawn[i] == Drawn::No || !m.hasPoint || !hasLabel(m) || !m_fit.place(m_points[i], x, y))
            continue;
        LabelBox b;
        b.anchorX = x, b.anchorY = y;
        labelSize(m, b.width, b.height);
        preferred(x, y, b.width, b.height, m_width, m_height, b.x, b.y);
        m_boxOf[i] = m_boxes.size();
        m_boxes.push_back(b);
    }
    // The picture's share of the page's layout, as of its elements.
    const std::size_t tries = m_maxElements < kMaxPictureElements ? m_maxElements * kLayoutTriesPerElement
                                                                  : kMaxLayoutTries;
    const LayoutCounts n = layOutLabels(m_boxes, 6, 4, 4, m_width - 4, m_height - 4, 12, tries);
    m_n.moved = n.moved;
    m_n.crowded = n.crowded;
    // A moved label's line back to its point is one element more, drawn
    // while the picture has room for it under its bound.
    m_lined.assign(m_boxes.size(), false);
    for (std::size_t b = 0; b < m_boxes.size() && m_used < m_maxElements; ++b)
        if (m_boxes[b].moved) {
            m_lined[b] = true;
            ++m_used;
        }
}

void Drawing::writeHead(TextWriter& out) const
{
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
    out.fixed(m_width) << ' ';
    out.fixed(m_height) << "\" width=\"";
    out.fixed(m_width) << "\" height=\"";
    out.fixed(m_height) << "\" role=\"img\">\n<title>";
    out.escaped(m_picture.title) << "</title>\n";
    out << "<style>text { font-family: 'DejaVu Sans Mono', monospace; font-size: 12px; } text.limit { font-size: "
           "9px; } text.axis { font-family: sans-serif; font-size: 10px; } .edge-on { opacity: 0.25; }</style>\n";
    // The arrowhead's id is the picture's own: the page holds every picture.
    out << "<defs><marker id=\"" << m_picture.arrowId
        << "\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" "
           "markerHeight=\"8\" orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" "
           "fill=\"context-stroke\"/></marker></defs>\n";
    out << "<rect x=\"0\" y=\"0\" width=\"";
    out.fixed(m_width) << "\" height=\"";
    out.fixed(m_height) << "\" fill=\"#ffffff\" stroke=\"#c8c8c8\"/>\n";
}

void Drawing::segment(TextWriter& out, const P& a, const P& b, const char* colour, Arrows arrows) const
{
    double x1, y1, x2, y2;
    if (!m_fit.place(a, x1, y1) || !m_fit.place(b, x2, y2))
        return;
    out << "<line";
    out.attribute("x1", x1).attribute("y1", y1).attribute("x2", x2).attribute("y2", y2);
    out << " stroke=\"" << colour << '"';
    if (arrows == Arrows::Both)
        out << " marker-start=\"url(#" << m_picture.arrowId << ")\"";
    out << " marker-end=\"url(#" << m_picture.arrowId << ")\"/>\n";
}

void Drawing::writeGroup(TextWriter& out, std::size_t i, bool faded) const
{
    const auto& m = m_r.marks()[i];
    const char* colour = kKindColours[pmi::annotationIndex(m.kind)];
    out << "<g class=\"" << kKindLabels[pmi::annotationIndex(m.kind)] << (faded ? " edge-on" : "") << "\">\n<title>"
        << m.record << (faded ? "\n(display plane edge-on to this view)" : "") << "</title>\n";
    // The leader from its tail at the text to its head on the feature,
    // where the arrowhead is.
    for (std::uint32_t l = 0; l < m.leaders; ++l)
        segment(out, m_leaders[2 * std::size_t{m.firstLeader + l} + 1], m_leaders[2 * std::size_t{m.firstLeader + l}],
                colour, Arrows::End);
    for (std::uint32_t l = 0; l < m.lines; ++l)
        segment(out, m_lines[2 * std::size_t{m.firstLine + l}], m_lines[2 * std::size_t{m.firstLine + l} + 1], colour,
                Arrows::Both);
    double x, y;
    if (m.hasPoint && m_fit.place(m_points[i], x, y)) {
        out << "<circle class=\"point\"";
        out.attribute("cx", x).attribute("cy", y);
        out << " r=\"3\" fill=\"" << colour << "\"/>\n";
        if (m_boxOf[i] < m_boxes.size()) {
            const LabelBox& b = m_boxes[m_boxOf[i]];
            if (m_lined[m_boxOf[i]]) {
                // A thin line from the point to the nearest point of the
                // moved label.
                out << "<line class=\"moved\"";
                out.attribute("x1", x).attribute("y1", y);
                out.attribute("x2", std::clamp(x, b.x, b.x + b.width))
                    .attribute("y2", std::clamp(y, b.y, b.y + b.height));
                out << " stroke=\"" << colour << "\" stroke-width=\"0.6\"/>\n";
            }
            label(out, m, b.x, b.y, b.width, b.height, colour);
        }
    }
    out << "</g>\n";
}

void Drawing::write(TextWriter& out) const
{
    writeHead(out);
    for (const Drawn pass : {Drawn::Faded, Drawn::Facing})
        for (std::size_t i = 0; i < m_drawn.size(); ++i)
            if (m_drawn[i] == pass)
                writeGroup(out, i, pass == Drawn::Faded);
    triad(out, m_camera, m_height);
    out << "</svg>\n";
}

std::string Drawing::caption() const
{
    std::string caption = m_picture.title + ": ";
    if (!m_picture.cameraName.empty())
        caption += "camera \u201c" + m_picture.cameraName + "\u201d, ";
    caption += std::string(m_camera.perspective ? "perspective" : "orthographic") + " camera, " +
               counted(m_n.drawn, "annotation", "annotations") + " drawn";
    if (m_n.edgeOn > 0)
        caption += ", " + std::to_string(m_n.edgeOn) + " of them faded: their display plane is edge-on to this view";
    if (m_n.moved > 0)
        caption += ", " + counted(m_n.moved, "label", "labels") +
                   " moved so as not to overprint another (a thin line leads back to its point)";
    if (m_n.crowded > 0)
        caption += ", " + counted(m_n.crowded, "label", "labels") + " with no free place nearby, left overprinting";
    if (m_n.points > 0)
        caption += ", " + counted(m_n.points, "point", "points") + " behind the eye or not finite left out";
    if (m_n.leftOut > 0)
        caption += ", " + counted(m_n.leftOut, "annotation", "annotations") +
                   " not drawn: a picture of this page draws at most " + std::to_string(m_maxElements) + " elements";
    if (m_r.annotationsNotDrawn() > 0)
        caption += ", " + std::to_string(m_r.annotationsNotDrawn()) + " annotations beyond the first " +
                   std::to_string(kMaxDrawnAnnotations) + " not drawn";
    if (m_r.leadersNotKept() > 0)
        caption += ", " + counted(m_r.leadersNotKept(), "leader", "leaders") + " not drawn (at most " +
                   std::to_string(kMaxLeadersPerAnnotation) + " of an annotation and " +
                   std::to_string(kMaxDrawnLeaders) + " of a file)";
    if (m_r.linesNotKept() > 0)
        caption += ", " + counted(m_r.linesNotKept(), "dimension line", "dimension lines") + " not drawn (at most " +
                   std::to_string(kMaxLeadersPerAnnotation) + " of an annotation and " +
                   std::to_string(kMaxDrawnLeaders) + " of a file)";
    return caption;
}

} // namespace

// A label's size in the picture: its text, its stacked limits, the cells of
// its frame, the circle around a datum target's name.
void labelSize(const ViewRecorder::Mark& m, double& w, double& h)
{
    const double rowHeight = kFontSize + 6;
    w = textWidth(m.label);
    if (!m.upper.empty() || !m.lower.empty())
        w += 3 + std::max(textWidth(m.upper), textWidth(m.lower)) * 0.75;
    for (const std::string& r : m.rows) {
        double rw = 0;
        for (const std::string& c : cells(r))
            rw += textWidth(c) + 8;
        w = std::max(w, rw);
    }
    if (m.frame == ViewRecorder::Frame::Circle)
        w = std::max(w + 8, 2 * rowHeight);
    h = m.rows.empty() ? rowHeight : rowHeight * static_cast<double>(m.rows.size());
}

void drawView(const ViewRecorder& recorder, const Picture& picture, double width, double height, TextWriter& out,
              std::string& caption, DrawnCounts* counts, std::size_t maxElements)
{
    Drawing drawing(recorder, picture, width, height);
    drawing.choose(maxElements);
    drawing.layOut();
    drawing.write(out);
    caption = drawing.caption();
    if (counts != nullptr)
        *counts = drawing.counts();
}

std::string drawView(const ViewRecorder& recorder, const Picture& picture, double width, double height,
                     std::string& caption, DrawnCounts* counts, std::size_t maxElements)
{
    std::string svg;
    TextWriter out(svg);
    drawView(recorder, picture, width, height, out, caption, counts, maxElements);
    return svg;
}

} // namespace check
} // namespace zorv
