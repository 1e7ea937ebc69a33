// SPDX-License-Identifier: Apache-2.0
#include "ViewReport.h"

#include "Utf16.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <xercesc/sax2/Attributes.hpp>

namespace zorv {
namespace check {

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

// ---- Vectors ---------------------------------------------------------------------

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Returns false and leaves out untouched when the vector has no usable length. The test is written
// as !(n > 1e-12) so that a NaN length fails it too, and isfinite rejects a length that overflowed
// to infinity.
bool normalised(const Vec3& a, Vec3& out)
{
    const double n = norm(a);
    if (!(n > 1e-12) || !std::isfinite(n))
        return false;
    out = a * (1.0 / n);
    return true;
}

// The camera's frame: right, up and the direction of view, orthonormal. A
// missing or degenerate direction falls back to the line from the eye to
// the target, then to -Z; an up direction along the view to any
// perpendicular.
void frame(const Camera& c, Vec3& right, Vec3& up, Vec3& dir)
{
    // The short-circuit matters: dir is filled by the first call that succeeds, and the constant
    // is used only when both the stored direction and the line to the target are unusable.
    if (!normalised(c.direction, dir) && !normalised(c.target - c.origin, dir))
        dir = {0, 0, -1};
    Vec3 u;
    // Subtracting the part of u that lies along dir leaves the part at right angles to the view,
    // so a tilted up direction still gives an orthonormal frame. If nothing is left, u was
    // parallel to dir and a helper axis takes its place.
    if (!normalised(c.up, u) || !normalised(u - dir * dot(u, dir), up)) {
        // The helper is picked so that it cannot be parallel to dir, which is why the result of
        // the next call needs no check. For dir = (0, 0, -1) the helper is Y, up becomes (0, 1, 0)
        // and right becomes (1, 0, 0).
        const Vec3 helper = std::fabs(dir.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        normalised(helper - dir * dot(helper, dir), up);
    }
    right = cross(dir, up);
}

// ---- Reading ------------------------------------------------------------------------

// At most `limit` UTF-16 units of a value, as UTF-8, up to its first line
// break.
std::string firstLine(const XMLCh* value, std::size_t limit)
{
    std::u16string_view v = view(value);
    // When there is no line break find_first_of gives npos, so the minimum is then simply the
    // limit, and substr clips that to the length of the value.
    v = v.substr(0, std::min(v.find_first_of(u"\r\n"), limit));
    std::string out;
    appendUtf8(out, v);
    return out;
}

// Reads a decimal number without regard to the locale. Text that is empty, too long, out of range
// or does not start with a number gives NaN, which callers must test for; characters after the
// number are ignored.
double number(const XMLCh* text)
{
    std::u16string_view t = view(text);
    // from_chars does not skip leading blanks itself.
    while (!t.empty() && t.front() == u' ')
        t.remove_prefix(1);
    char ascii[400];
    if (t.empty() || t.size() >= sizeof ascii)
        return std::numeric_limits<double>::quiet_NaN();
    // A character outside ASCII becomes '?', which ends the number there instead of being narrowed
    // to some other character that might be a digit.
    for (std::size_t i = 0; i < t.size(); ++i)
        ascii[i] = t[i] < 0x80 ? static_cast<char>(t[i]) : '?';
    // from_chars leaves v alone on failure, so the NaN set here is what an unreadable or
    // overflowing text returns.
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(ascii, ascii + t.size(), v);
    return v;
}

// Each component is read on its own, so one unreadable coordinate gives a vector with a NaN in it.
// Callers that store points check them with finite first.
Vec3 coordinates(const xc::Attributes& a) { return {number(a.getValue(u"X")), number(a.getValue(u"Y")), number(a.getValue(u"Z"))}; }

// Needed even after a successful read, because from_chars accepts "inf" and "nan" as numbers.
bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// "%f" text without its trailing zeros: "52.000000" -> "52", "0.030000" -> "0.03".
std::string shortReal(const XMLCh* value)
{
    std::string s = firstLine(value, 64);
    // Zeros are stripped only when there is a decimal point; otherwise "100" would turn into "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}

// The word NULL counts as no value, just like an empty text. The comparison is exact, so "null" in
// small letters is kept as text.
bool isNull(const XMLCh* value)
{
    const std::u16string_view v = view(value);
    return v.empty() || v == u"NULL";
}

} // namespace

// What an open element means to the recorder. m_stack holds one of these per open element, so its
// top is the parent of the element now starting.
enum class ViewRecorder::Node : unsigned char {
    Other,
    Annotation,
    Capture,
    Camera,
};

// Looks along (-1, -1, -1) with Z up: in the picture X runs down to the left, Y down to the right
// and Z straight up. With a parallel projection the origin only shifts the result, and drawView
// centres the drawing anyway.
Camera isometricCamera()
{
    Camera c;
    c.perspective = false;
    c.direction = {-1, -1, -1};
    c.up = {0, 0, 1};
    c.target = {0, 0, 0};
    c.origin = {1, 1, 1};
    return c;
}

// Maps a point to picture coordinates with y pointing up, before any fitting to the viewport. On
// false, x and y are not written. The frame is rebuilt from the camera on each call.
bool project(const Camera& camera, const Vec3& p, double& x, double& y)
{
    Vec3 right, up, dir;
    frame(camera, right, up, dir);
    const Vec3 v = p - camera.origin;
    // A zero, negative, NaN or infinite zoom counts as 1, so it can neither collapse nor mirror
    // the picture.
    const double zoom = camera.zoom > 0 && std::isfinite(camera.zoom) ? camera.zoom : 1.0;
    if (!camera.perspective) {
        x = dot(v, right) * zoom;
        y = dot(v, up) * zoom;
        return true;
    }
    // Distance along the direction of view. The limit grows with the distance from the eye, so
    // points behind the eye or almost exactly beside it are refused before the division below; a
    // NaN depth fails the test as well.
    const double depth = dot(v, dir);
    if (!(depth > 1e-9 * std::max(1.0, norm(v))))
        return false;
    const double angle = camera.viewAngle > 0 && camera.viewAngle < 180 ? camera.viewAngle : 45.0;
    // The view angle is the full opening in degrees, so dividing by 360 rather than 180 gives half
    // of it in radians. With 45 degrees t is tan(22.5°), about 0.414, and a point on the edge of
    // the view cone lands at distance 1 from the centre before zoom.
    const double t = std::tan(angle * 3.14159265358979323846 / 360.0);
    x = dot(v, right) / depth / t * zoom;
    y = dot(v, up) / depth / t * zoom;
    return true;
}

// ---- Recording ------------------------------------------------------------------------

void ViewRecorder::addLabel(const std::string& text)
{
    // Guards only against no open annotation. The caller must also make sure that the top of
    // m_open is a real index and not the marker for an annotation past the limit; startElement
    // does so through drawn.
    if (m_open.empty() || text.empty())
        return;
    std::string& label = m_marks[m_open.back()].label;
    if (label.size() >= kMaxLabelBytes)
        return;
    if (!label.empty())
        label += ' ';
    label += text;
    // Cuts at a character boundary: bytes of the form 10xxxxxx continue a UTF-8 character, so end
    // moves back to the first byte of the character that straddles the limit. The three-byte
    // ellipsis comes on top, so a label can reach 83 bytes. For valid UTF-8 it stays at 80 or more
    // after a cut, and later calls then add nothing.
    if (label.size() > kMaxLabelBytes) {
        std::size_t end = kMaxLabelBytes;
        while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80)
            --end;
        label.resize(end);
        label += "\xE2\x80\xA6"; // an ellipsis
    }
}

void ViewRecorder::startElement(std::u16string_view name, const xc::Attributes& a)
{
    // The position in this table becomes Mark::kind. The cases of the switch below and the tables
    // kKindColours and kKindLabels rely on the same order, so they must change together.
    static constexpr std::u16string_view kAnnotations[kAnnotationKinds] = {
        u"Dimension_Annotation", u"Geomtol_Annotation", u"DatumTarget",
        u"Roughness_Annotation", u"Text_Annotation",    u"Flagnote_Annotation"};
    const Node parent = m_stack.empty() ? Node::Other : m_stack.back();
    Node node = Node::Other;

    for (std::size_t k = 0; k < kAnnotationKinds; ++k) {
        if (name != kAnnotations[k])
            continue;
        node = Node::Annotation;
        if (m_marks.size() >= kMaxDrawnAnnotations) {
            ++m_notDrawn;
            // An annotation past the limit still gets an entry, so that endElement can pop one for
            // every annotation it closes. The value -1 marks that nothing inside it is recorded.
            m_open.push_back(static_cast<std::size_t>(-1));
        } else {
            Mark m;
            m.kind = k;
            // Counted in pairs: leaders of all annotations share one flat array, and a mark refers
            // to its own run by first pair and number of pairs.
            m.firstLeader = static_cast<std::uint32_t>(m_leaders.size() / 2);
            m.firstLine = static_cast<std::uint32_t>(m_lines.size() / 2);
            m_marks.push_back(std::move(m));
            m_open.push_back(m_marks.size() - 1);
        }
    }
    // Taken after the push above, so it speaks of the innermost open annotation. Inside one that
    // is past the limit it is false even if an outer annotation is being drawn.
    const bool drawn = !m_open.empty() && m_open.back() != static_cast<std::size_t>(-1);

    if (node == Node::Other && name == u"Capture") {
        node = Node::Capture;
        if (m_views.size() >= kMaxViews) {
            // Once this is above zero no further camera is read; otherwise the camera of an
            // unrecorded capture would be written into the last recorded one, which m_views.back()
            // still names.
            ++m_viewsNotDrawn;
        } else {
            View v;
            v.name = firstLine(a.getValue(u"Name"), 64);
            m_views.push_back(std::move(v));
        }
    } else if (node == Node::Other && name == u"CameraProperties") {
        node = Node::Camera;
        // The first camera of a capture is the one its picture is drawn
        // through.
        m_inCamera = parent == Node::Capture && m_viewsNotDrawn == 0 && !m_views.empty() && !m_views.back().hasCamera;
        // Counts the vector elements of this camera as they arrive; endElement compares the count
        // with four to decide whether the capture has a camera.
        m_cameraVectors = 0;
    } else if (m_inCamera && parent == Node::Camera) {
        // Only direct children of the camera element get here, since deeper elements have a parent
        // recorded as Other. A type other than exactly "Perspective" gives an orthographic camera.
        View& v = m_views.back();
        if (name == u"Name")
            v.cameraName = isNull(a.getValue(u"Value")) ? std::string() : firstLine(a.getValue(u"Value"), 64);
        else if (name == u"Type")
            v.camera.perspective = view(a.getValue(u"Value")) == u"Perspective";
        else if (name == u"ViewAngle")
            v.camera.viewAngle = number(a.getValue(u"Value"));
        else if (name == u"Zoom")
            v.camera.zoom = number(a.getValue(u"Value"));
        else if (name == u"Origin")
            v.camera.origin = coordinates(a), ++m_cameraVectors;
        else if (name == u"TargetPosition")
            v.camera.target = coordinates(a), ++m_cameraVectors;
        else if (name == u"ViewDirection")
            v.camera.direction = coordinates(a), ++m_cameraVectors;
        else if (name == u"ViewDirectionNormal")
            v.camera.up = coordinates(a), ++m_cameraVectors;
    } else if (drawn) {
        Mark& m = m_marks[m_open.back()];
        if (name == u"Display_Point") {
            const Vec3 p = coordinates(a);
            // The first finite display point is kept, and later ones are ignored.
            if (!m.hasPoint && finite(p)) {
                m.point = p;
                m.hasPoint = true;
            }
        } else if (name == u"Leader_Head_Point") {
            // Held until the tail arrives, so the head has to come before its tail in the file.
            // The extremities of a dimension line use the same member.
            m_head = coordinates(a);
        } else if (name == u"Leader_Tail_Point") {
            const Vec3 tail = coordinates(a);
            // The last condition keeps the run of each mark unbroken. If an outer mark starts at
            // pair 3 with one leader and a nested annotation then adds pair 4, the array holds 5
            // pairs; 3 + 1 is not 5, so a later leader of the outer mark is dropped rather than
            // counted over the nested one's pair.
            if (finite(m_head) && finite(tail) && m.firstLeader + m.leaders == m_leaders.size() / 2) {
                m_leaders.push_back(m_head);
                m_leaders.push_back(tail);
                ++m.leaders;
            }
        } else if (name == u"Start_Extremity") {
            m_head = coordinates(a);
        } else if (name == u"End_Extremity") {
            const Vec3 end = coordinates(a);
            // The same rule as for leaders, applied to the dimension lines.
            if (finite(m_head) && finite(end) && m.firstLine + m.lines == m_lines.size() / 2) {
                m_lines.push_back(m_head);
                m_lines.push_back(end);
                ++m.lines;
            }
        } else if (parent == Node::Annotation) {
            // Label texts are taken from direct children of the annotation only, and are joined in
            // file order. A dimension with 52.000000, +0.1 and -0.1 gets the label "52 +0.1 -0.1".
            const XMLCh* value = a.getValue(u"Value");
            switch (m.kind) {
            case 0: // dimension: its value and tolerance texts
                if (name == u"Dimension_Value")
                    addLabel(shortReal(value));
                else if ((name == u"Tol_AlphaNum_Uval" || name == u"Tol_AlphaNum_Lval") && !isNull(value))
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
            case 1: // tolerance: its type and magnitude
                if (name == u"Tolerance_type")
                    addLabel(firstLine(value, kMaxLabelBytes));
                else if (name == u"Tolerance_Magnitude")
                    addLabel(shortReal(value));
                break;
            case 2: // datum target: its name
                if (name == u"Name" && !isNull(value))
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
            case 3: // roughness: its first field with a text
                // Testing for an empty label is what makes the first field with a text win over
                // the later ones.
                if (name.substr(0, 6) == u"Field_" && m.label.empty() && !isNull(value))
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
            default: // text and flag note: the first line
                if (name == u"Text")
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
            }
        }
    }
    // Pushed for every element, including those of no interest, because endElement gets no name
    // and relies on one entry per open element.
    m_stack.push_back(node);
}

void ViewRecorder::endElement()
{
    if (m_stack.empty())
        return;
    const Node node = m_stack.back();
    m_stack.pop_back();
    if (node == Node::Annotation && !m_open.empty()) {
        // Uncovers the enclosing annotation, if there is one, so that its remaining elements go to
        // its own mark again.
        m_open.pop_back();
    } else if (node == Node::Camera && m_inCamera) {
        // A camera without its four vectors cannot be drawn through.
        m_views.back().hasCamera = m_cameraVectors == 4;
        // Cleared whether or not the camera was complete. After an incomplete one hasCamera is
        // still false, so a further camera of the same capture is read.
        m_inCamera = false;
    }
}

// ---- Drawing -----------------------------------------------------------------------------

namespace {

// Text for XML character data and attribute values. Characters that XML
// 1.0 does not allow become U+FFFD.
std::string escaped(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // Works byte by byte, which is enough for UTF-8: the characters replaced here are all ASCII
    // and never occur inside a longer sequence. Single quotes stay as they are, so attributes
    // holding this text need double quotes.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // The cast keeps bytes of 0x80 and above from counting as negative, and so as control
        // characters, where char is signed. A carriage return is among the characters replaced.
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

// Two decimals for SVG coordinates, such as "12.35" for 12.3456. snprintf cuts a longer text to 31
// characters instead of running past the buffer.
std::string fixed(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

constexpr const char* kKindColours[kAnnotationKinds] = {"#1f5fbf", "#b8322a", "#2e8540",
                                                        "#8a5a00", "#5b3f9e", "#00767a"};
constexpr const char* kKindLabels[kAnnotationKinds] = {"dimension", "tolerance", "datum target",
                                                       "roughness", "text",      "flag note"};

} // namespace

// Works in two passes: the first projects every point and finds the extent of the drawing, the
// second writes the elements with the scale and offsets that follow from it. Because of the fit,
// zoom and view angle do not change the size of a drawing that has any extent.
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
        // An orthographic projection reports success for any input, so overflow or a camera with
        // NaN in it is caught here.
        q.ok = project(camera, p, q.x, q.y) && std::isfinite(q.x) && std::isfinite(q.y);
        return q;
    };
    // These run parallel to marks, leaders and lines, so the indices stored in a mark serve for
    // the projected points too.
    std::vector<P> points, leaderP, lineP;
    points.reserve(marks.size());
    // Counts points, not annotations: a leader with both ends behind the eye adds two.
    std::uint64_t behind = 0;
    // The inverted infinite range means "nothing yet"; if no point can be drawn, minX <= maxX
    // stays false and the fit is skipped.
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
        // A mark without a display point still takes a slot, to keep the indices aligned, but is
        // not counted as left out.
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
        // For 800 by 500 the room inside the margins is 720 by 420. A drawing 10 wide and 10 high
        // gives 72 and 42, and the smaller is used for both axes. Width and height must exceed
        // twice the margin, or the scale would not be positive.
        const double dx = maxX - minX, dy = maxY - minY;
        // An extent of zero gives infinity, so the other axis decides. When both are zero, as with
        // a single point, the scale falls back to 1 and the point sits in the middle.
        const double sx = dx > 0 ? (width - 2 * margin) / dx : std::numeric_limits<double>::infinity();
        const double sy = dy > 0 ? (height - 2 * margin) / dy : std::numeric_limits<double>::infinity();
        scale = std::min(sx, sy);
        if (!std::isfinite(scale))
            scale = 1;
        offX = width / 2 - (minX + maxX) / 2 * scale;
        // The sign differs from offX because SVG's y axis points down. With y from 2 to 12 and a
        // scale of 42 in a height of 500, offY is 544, so y = 12 lands at 40 and y = 2 at 460.
        offY = height / 2 + (minY + maxY) / 2 * scale;
    }
    auto sx = [&](const P& q) { return fixed(offX + q.x * scale); };
    auto sy = [&](const P& q) { return fixed(offY - q.y * scale); };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + fixed(width) + ' ' + fixed(height) +
                      "\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) + "\" role=\"img\">\n";
    svg += "<title>" + escaped(title) + "</title>\n";
    // The reference point is the tip of the arrow, so the tip touches the end of the line.
    // auto-start-reverse turns the arrow round at the start of a line, and context-stroke gives it
    // the line's colour.
    svg += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" "
           "markerHeight=\"8\" orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" "
           "fill=\"context-stroke\"/></marker></defs>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) +
           "\" fill=\"#ffffff\" stroke=\"#c8c8c8\"/>\n";

    std::uint64_t drawn = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& m = marks[i];
        const char* colour = kKindColours[m.kind];
        // Collected apart from the picture, so that an annotation with nothing to show leaves no
        // empty group and is not counted as drawn.
        std::string group;
        for (std::uint32_t l = 0; l < m.leaders; ++l) {
            // Pairs are stored head first, but the line is drawn from tail to head so that the
            // arrow at its end points at the head.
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
                // The y of a text is its baseline, so the lower bound of 12 leaves room for the
                // letters at the top edge. In the right quarter of the picture, past 600 of 800,
                // the text is anchored at its end and runs to the left.
                const double ly = std::max(offY - q.y * scale - 5, 12.0);
                group += "<text x=\"" + fixed(std::clamp(lx, 0.0, width)) + "\" y=\"" +
                         fixed(std::clamp(ly, 0.0, height)) + "\" fill=\"" + colour + "\"" +
                         (lx > width * 0.75 ? " text-anchor=\"end\"" : "") + ">" + escaped(m.label) + "</text>\n";
            }
        }
        if (!group.empty()) {
            ++drawn;
            svg += "<g class=\"" + std::string(kKindLabels[m.kind]) + "\">\n" + group + "</g>\n";
        }
    }
    svg += "</svg>\n";

    // Plain text, not escaped; writeViewReport escapes it when it puts it into the page.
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

std::string writeViewReport(const std::string& directory, const std::string& stem, const Report& report,
                            const ViewRecorder& recorder)
{
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the test, so that an error in writing out the last buffered bytes, such as
        // a full disk, is reported too.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + path);
    };

    struct Picture {
        std::string title;
        Camera camera;
    };
    std::vector<Picture> pictures;
    // The default view is always picture 0, so the number in a file name matches the capture:
    // "Capture 3" is in the file ending in "-view3.svg".
    pictures.push_back({"Default view (isometric)", isometricCamera()});
    std::size_t n = 0;
    for (const auto& v : recorder.views()) {
        ++n;
        std::string title = "Capture " + std::to_string(n) + (v.name.empty() ? std::string() : " \u201c" + v.name + "\u201d");
        if (!v.hasCamera)
            title += " (no camera: drawn isometric)";
        else if (!v.cameraName.empty())
            title += ", camera \u201c" + v.cameraName + "\u201d";
        pictures.push_back({title, v.hasCamera ? v.camera : isometricCamera()});
    }

    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>PMI report: " +
                       escaped(report.file) + "</title>\n<style>\n"
                       "body { font-family: sans-serif; margin: 2em; color: #202020; background: #f4f4f4; }\n"
                       "pre { background: #ffffff; padding: 1em; border: 1px solid #c8c8c8; overflow-x: auto; }\n"
                       "figure { margin: 1.5em 0; }\n"
                       "figcaption { margin-top: 0.4em; }\n"
                       "svg { background: #ffffff; max-width: 100%; height: auto; font-size: 12px; }\n"
                       ".legend span { margin-right: 1.2em; }\n"
                       "</style>\n</head>\n<body>\n<h1>PMI report</h1>\n";
    html += "<pre>" + escaped(textReport(report)) + escaped(problemMessage(report)) + "</pre>\n";
    html += "<p class=\"legend\">";
    for (std::size_t k = 0; k < kAnnotationKinds; ++k)
        html += std::string("<span style=\"color:") + kKindColours[k] + "\">&#9679; " + kKindLabels[k] + "</span>";
    html += "</p>\n";
    if (recorder.viewsNotDrawn() > 0)
        html += "<p>" + std::to_string(recorder.viewsNotDrawn()) + " captures beyond the first " +
                std::to_string(kMaxViews) + " are not drawn.</p>\n";

    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::string caption;
        const std::string svg = drawView(recorder, pictures[i].title, pictures[i].camera, 800, 500, caption);
        // The file on its own gets an XML declaration, while the copy placed in the page goes
        // without, since HTML has no such declaration. The directory must exist, as opening a
        // stream does not create it.
        write(directory + "/" + stem + "-view" + std::to_string(i) + ".svg",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg);
        html += "<figure>\n" + svg + "<figcaption>" + escaped(caption) + "</figcaption>\n</figure>\n";
    }
    html += "</body>\n</html>\n";
    const std::string path = directory + "/" + stem + ".html";
    // Written last, so the path is returned only once all pictures and the page are written. If a
    // write fails, the exception leaves the files written before it in place.
    write(path, html);
    return path;
}

} // namespace check
} // namespace zorv
