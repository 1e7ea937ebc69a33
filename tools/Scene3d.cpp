// SPDX-License-Identifier: Apache-2.0
#include "Scene3d.h"

#include "LabelLayout.h"
#include "Limits.h"
#include "SvgView.h"
#include "XmlText.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace zorv {
namespace check {

// Writes the scene of a report as JSON and, when three.js is built in, an HTML page around it.
// writePage3d() puts the embedded style, notice and scripts about what writeScene() streams;
// sceneJson() gathers the same text in a string. writeScene() first derives one scale from the
// default view, then the planes, label boxes and findings of the marks, held in vectors that share
// the index of recorder.marks(). Only then does it write, the marks one at a time and the shared
// scene last.
const char* const kReportPolicy = "default-src 'none'; style-src 'unsafe-inline'";

#if ZORV_HAVE_THREE
// The page's assets, embedded when the tool is built (EmbedFiles.cmake).
extern const unsigned char kThreeScript[];
extern const std::size_t kThreeScript_size;
// Hexadecimal, as base64OfHex() reads it. It must be the digest of exactly the bytes of
// kThreeScript: the page's policy names it, and a browser refuses an inline script whose digest
// differs.
extern const char kThreeScript_sha256[];
extern const unsigned char kPageScript[];
extern const std::size_t kPageScript_size;
extern const char kPageScript_sha256[];
extern const unsigned char kPageStyle[];
extern const std::size_t kPageStyle_size;
extern const unsigned char kThreeNotice[];
extern const std::size_t kThreeNotice_size;

bool page3dBuilt() { return true; }
const char* const kPage3dMissing = "";
#else
bool page3dBuilt() { return false; }
const char* const kPage3dMissing = "The 3D view is not in this build of zorv-pmi-check: three.js (Debian's "
                                   "libjs-three) was not found when it was built.";
#endif

namespace {

using nlohmann::json;

// A number as JSON takes it: NaN and the infinities have no JSON form.
json num(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json vec(const Vec3& v) { return json::array({num(v.x), num(v.y), num(v.z)}); }

// Two directions that span the plane with normal `n`, the first along
// `primary` as far as it lies in the plane; any pair when it does not.
void planeAxes(const Vec3& n, const Vec3& primary, bool hasPrimary, Vec3& x, Vec3& y)
{
    // Takes from `primary` its part along `n`: for n = (0,0,1) and primary = (1,0,5) the dot
    // product is 5 and (1,0,0) is left. This holds only for an `n` of length 1. A primary along
    // the normal leaves nothing to normalise, hence the fallback.
    if (!hasPrimary || !normalised(primary - n * dot(primary, n), x)) {
        // The helper must not be parallel to `n`. When |n.x| is 0.9 or more, |n.y| of a unit
        // vector is at most about 0.44, so the y axis is far enough away.
        const Vec3 helper = std::fabs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        normalised(helper - n * dot(helper, n), x);
    }
    y = cross(n, x);
}

// `clips` points into the recorder's own views, so a ViewData must not outlive the recorder. It is
// null for the default view, which belongs to no capture.
struct ViewData {
    std::string title, cameraName;
    Camera camera;
    const std::vector<ViewRecorder::Clip>* clips = nullptr;
};

// The pictures of the report, in its order: the default isometric view
// first, then each capture.
std::vector<ViewData> views(const ViewRecorder& recorder)
{
    std::vector<ViewData> out;
    out.push_back({"Default view (isometric)", std::string(), isometricCamera(), nullptr});
    std::size_t n = 0;
    for (const auto& v : recorder.views()) {
        // Counted from 1 over all captures the recorder kept, named or not, so the number is also
        // the view's index in the result, where 0 is the default view.
        ++n;
        std::string title = "Capture " + std::to_string(n) +
                            (v.name.empty() ? std::string() : " \u201c" + v.name + "\u201d");
        if (!v.hasCamera)
            title += " (no camera: drawn isometric)";
        out.push_back(
            {title, v.hasCamera ? v.cameraName : std::string(), v.hasCamera ? v.camera : isometricCamera(), &v.clips});
    }
    return out;
}

// A record as the pictures keep it, escaped for XML, back to its text.
std::string unescaped(const std::string& s)
{
    static const struct {
        const char* entity;
        char c;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string out;
    out.reserve(s.size());
    // One pass over the input, and what was put out is not read again: "&amp;lt;" gives "&lt;" and
    // not "<".
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool replaced = false;
        if (s[i] == '&')
            for (const auto& e : entities)
                if (s.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0) {
                    out += e.c;
                    // One less than the entity's length, as the loop's own ++i takes the last
                    // character: "&lt;" adds 3 here.
                    i += std::char_traits<char>::length(e.entity) - 1;
                    replaced = true;
                    break;
                }
        // An '&' that begins none of the four entities is copied as it stands.
        if (!replaced)
            out += s[i];
    }
    return out;
}

// The first line of a record: the annotation's path.
std::string pathOf(const std::string& record) { return unescaped(record.substr(0, record.find('\n'))); }

// JSON that can stand inside a script element, where "</script" or "<!--"
// would end or change it: '<' occurs only inside strings, where \u003c
// means the same.
void put(TextWriter& out, const json& j)
{
    // Bytes that are not UTF-8 are replaced, as the library would otherwise throw in the middle of
    // a page already partly written.
    const std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '<') {
            // `run` is the start of what is not yet written. In a<b the '<' at 1 sends out "a" and
            // the escape, run becomes 2, and "b" follows after the loop.
            out << std::string_view(text).substr(run, i - run) << "\\u003c";
            run = i + 1;
        }
    out << std::string_view(text).substr(run);
}

} // namespace

std::string sceneJson(const Report& report, const ViewRecorder& recorder)
{
    std::string text;
    TextWriter out(text);
    writeScene(out, report, recorder);
    return text;
}

void writeScene(TextWriter& out, const Report& report, const ViewRecorder& recorder)
{
    const auto& marks = recorder.marks();
    const auto& leaders = recorder.leaderPoints();
    const auto& lines = recorder.linePoints();

    // The default view's scale, as its picture of 800 by 500 units has
    // it: the page's labels are as large in it as the picture's, and are
    // laid out for it.
    const Camera iso = isometricCamera();
    Vec3 right, up, dir;
    frame(iso, right, up, dir);
    // Bounds turned inside out, so that the first point sets all four. With no usable point minX
    // stays above maxX, which is the test for an empty scene below.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    auto extend = [&](const Vec3& p) {
        double x, y;
        // A point that is not finite is skipped: one infinite coordinate would make the extent
        // infinite and the scale 0.
        if (finite(p) && project(iso, p, x, y) && std::isfinite(x) && std::isfinite(y)) {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    };
    for (const auto& m : marks)
        if (m.hasPoint)
            extend(m.point);
    for (const Vec3& p : leaders)
        extend(p);
    for (const Vec3& p : lines)
        extend(p);
    double scale = 0; // picture units per model unit
    if (minX <= maxX) {
        // 360 and 210 are half of 800 and 500 less 40 on each side. An extent of 72 by 21 gives hx
        // 36 and hy 10.5, so sx 10, sy 20, a scale of 10 and a unit of 0.1. An extent of 0 gives
        // infinity, which leaves the choice to the other axis.
        const double hx = (maxX - minX) / 2, hy = (maxY - minY) / 2;
        const double sx = hx > 0 ? 360 / hx : std::numeric_limits<double>::infinity();
        const double sy = hy > 0 ? 210 / hy : std::numeric_limits<double>::infinity();
        scale = std::min(sx, sy);
    }
    // One picture unit in model units; a single point, or none, gets
    // labels of a unit per picture unit.
    const double unit = scale > 0 && std::isfinite(scale) && std::isfinite(1 / scale) ? 1 / scale : 1.0;

    // The labels in their planes, and the boxes they cover in the default
    // view, in picture units.
    struct Placed {
        // The label's axes in model space, set for every mark. The size is in picture units and
        // stays 0 for a mark skipped before labelSize().
        Vec3 x, y;
        double w = 0, h = 0;
    };
    // In file order, the annotations that fit in a picture's bound of
    // elements, counted as the pictures count them (leaders, dimension
    // lines, point, label, values); one that would pass it is left out.
    std::vector<bool> drawn(marks.size(), false);
    std::uint64_t leftOut = 0;
    for (std::size_t i = 0, used = 0; i < marks.size(); ++i) {
        const auto& m = marks[i];
        // The hover text's share is rounded up: a record one byte longer than
        // kHoverBytesPerElement counts as two elements, an empty one as none.
        const std::size_t cost = std::size_t{m.leaders} + m.lines + (m.hasPoint ? 1 : 0) +
                                 (m.label.empty() && m.rows.empty() ? 0 : 1) +
                                 (m.record.size() + kHoverBytesPerElement - 1) / kHoverBytesPerElement;
        // `used` never passes the bound, so the subtraction cannot wrap, where used + cost could.
        // The loop goes on after a mark that is too large, and smaller ones behind it may still
        // fit.
        if (cost > kMaxPictureElements - used) {
            ++leftOut;
            continue;
        }
        used += cost;
        drawn[i] = true;
    }
    std::vector<Placed> placed(marks.size());
    std::vector<LabelBox> boxes;
    // The largest value stands for "no box". It is no index into `boxes`, so the one test against
    // boxes.size() below tells the two cases apart.
    std::vector<std::size_t> boxOf(marks.size(), static_cast<std::size_t>(-1));
    constexpr double kGap = 6;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& m = marks[i];
        Placed& q = placed[i];
        if (m.hasNormal) {
            planeAxes(m.normal, m.primary, m.hasPrimary, q.x, q.y);
        } else {
            q.x = right, q.y = up; // no plane: facing the default view
        }
        if (!drawn[i] || !m.hasPoint || (m.label.empty() && m.rows.empty()))
            continue;
        labelSize(m, q.w, q.h);
        double ax, ay;
        if (!project(iso, m.point, ax, ay))
            continue;
        // The label lies in its own plane and may be seen at a slant, so its box is the smallest
        // upright one around its four projected corners.
        double lo[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
        double hi[2] = {-lo[0], -lo[1]};
        for (int c = 0; c < 4; ++c) {
            // Bit 0 of `c` chooses the near or far edge along the label's x axis, bit 1 along its
            // y axis: c = 1 is (6 + w, 6). Both are picture units, turned into model units for the
            // corner and back by the division after the projection.
            const double a = kGap + ((c & 1) != 0 ? q.w : 0), b = kGap + ((c & 2) != 0 ? q.h : 0);
            const Vec3 corner = Vec3{m.point.x + (q.x.x * a + q.y.x * b) * unit,
                                     m.point.y + (q.x.y * a + q.y.y * b) * unit,
                                     m.point.z + (q.x.z * a + q.y.z * b) * unit};
            double cx, cy;
            project(iso, corner, cx, cy);
            lo[0] = std::min(lo[0], cx / unit), hi[0] = std::max(hi[0], cx / unit);
            lo[1] = std::min(lo[1], cy / unit), hi[1] = std::max(hi[1], cy / unit);
        }
        LabelBox b;
        b.anchorX = ax / unit, b.anchorY = ay / unit;
        b.x = lo[0], b.y = lo[1];
        // A label seen edge-on still takes a line's room.
        b.width = std::max(hi[0] - lo[0], 2.0), b.height = std::max(hi[1] - lo[1], 2.0);
        // A box that is not finite stays out of the layout, where it would be compared with all
        // the others. The mark itself is still written, without a shift.
        if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height))
            continue;
        boxOf[i] = boxes.size();
        boxes.push_back(b);
    }
    // Copied before layOutLabels() changes `boxes` in place: the shift of a label is the
    // difference between the two, so both must keep the same order.
    std::vector<LabelBox> wished = boxes;
    const double inf = std::numeric_limits<double>::infinity();
    const LayoutCounts laid = layOutLabels(boxes, kGap, -inf, -inf, inf, inf);

    // The findings, each on the innermost annotation whose path begins its own.
    std::unordered_map<std::string, std::size_t> byPath;
    // emplace() keeps the first mark when two have the same path. Marks that are not drawn are
    // entered too: their findings stay with them rather than going to an outer annotation, and
    // show only in the list of findings.
    for (std::size_t i = 0; i < marks.size(); ++i)
        byPath.emplace(pathOf(marks[i].record), i);
    std::vector<std::vector<std::size_t>> findingsOf(marks.size());
    json findings = json::array();
    for (std::size_t f = 0; f < report.findings.size(); ++f) {
        const Finding& finding = report.findings[f];
        findings.push_back({{"kind", kindName(finding.kind)},
                            {"path", finding.path},
                            {"message", finding.message},
                            {"line", finding.line},
                            {"column", finding.column}});
        std::string path = finding.path;
        // Cuts one step off the path at a time. A finding at
        // /Document/Dimension_Annotation[3]/Display_Information[1]/Display_Plane_Normal is looked
        // up three times before it meets /Document/Dimension_Annotation[3], if that is a mark. The
        // search ends when only the root is left; such a finding has no mark but is in `findings`
        // all the same.
        for (;;) {
            const auto it = byPath.find(path);
            if (it != byPath.end()) {
                findingsOf[it->second].push_back(f);
                break;
            }
            const auto slash = path.rfind('/');
            if (slash == std::string::npos || slash == 0)
                break;
            path.resize(slash);
        }
    }

    // Three numbers a point, without inner arrays. A coordinate that is not finite becomes null
    // and still takes its place, so the points after it do not shift.
    json flatLeaders = json::array(), flatLines = json::array();
    for (const Vec3& p : leaders)
        flatLeaders.insert(flatLeaders.end(), {num(p.x), num(p.y), num(p.z)});
    for (const Vec3& p : lines)
        flatLines.insert(flatLines.end(), {num(p.x), num(p.y), num(p.z)});

    json jviews = json::array();
    for (const ViewData& v : views(recorder)) {
        Vec3 r, u, d;
        frame(v.camera, r, u, d);
        // As the projection takes them: a zoom that is no positive number
        // is 1, a view angle outside (0, 180) degrees is 45.
        const double zoom = v.camera.zoom > 0 && std::isfinite(v.camera.zoom) ? v.camera.zoom : 1.0;
        // Both comparisons are false for a NaN, which therefore gets 45 too.
        const double angle = v.camera.viewAngle > 0 && v.camera.viewAngle < 180 ? v.camera.viewAngle : 45.0;
        // Six numbers a plane, its origin and then its normal. The default view has none and gives
        // [].
        json clips = json::array();
        if (v.clips != nullptr)
            for (const auto& c : *v.clips)
                clips.push_back({num(c.origin.x), num(c.origin.y), num(c.origin.z), num(c.normal.x), num(c.normal.y),
                                 num(c.normal.z)});
        // "tan" is of half the view angle: degrees times pi / 360 is the half angle in radians, so
        // 90 degrees gives 1.
        jviews.push_back({{"title", v.title},
                          {"camera", v.cameraName},
                          {"perspective", v.camera.perspective},
                          {"eye", vec(v.camera.origin)},
                          {"right", vec(r)},
                          {"up", vec(u)},
                          {"dir", vec(d)},
                          {"tan", std::tan(angle * 3.14159265358979323846 / 360.0)},
                          {"zoom", zoom},
                          {"clips", clips}});
    }

    // In the order of pmi::annotationIndex(), as "k" of each mark is an index into this array.
    json kinds = json::array();
    for (std::size_t k = 0; k < kAnnotationKinds; ++k)
        kinds.push_back({{"colour", kKindColours[k]}, {"name", kKindLabels[k]}});

    // Counts of what was left out stand beside the bounds that caused it. This object is complete
    // before the first byte is written, but goes out last.
    json scene = {{"file", report.file},
                  {"unit", unit},
                  {"kinds", kinds},
                  {"leaders", flatLeaders},
                  {"lines", flatLines},
                  {"views", jviews},
                  {"findings", findings},
                  {"findingTotal", report.findingTotal()},
                  {"moved", laid.moved},
                  {"crowded", laid.crowded},
                  {"notDrawn", recorder.annotationsNotDrawn()},
                  {"maxDrawn", kMaxDrawnAnnotations},
                  {"viewsNotDrawn", recorder.viewsNotDrawn()},
                  {"maxViews", kMaxViews},
                  {"leftOut", leftOut},
                  {"maxElements", kMaxPictureElements},
                  {"leadersNotKept", recorder.leadersNotKept()},
                  {"linesNotKept", recorder.linesNotKept()},
                  {"maxLeaders", kMaxLeadersPerAnnotation},
                  {"maxFileLeaders", kMaxDrawnLeaders}};
    // The annotations one by one, so that the page is never held whole;
    // then the rest of the scene.
    out << "{\"marks\":[";
    bool first = true;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // A mark left out takes no place in the output, so a position in "marks" is not an index
        // into recorder.marks().
        if (!drawn[i])
            continue;
        const auto& m = marks[i];
        const Placed& q = placed[i];
        json j = {{"k", pmi::annotationIndex(m.kind)},
                  {"p", m.hasPoint ? vec(m.point) : json(nullptr)},
                  {"x", vec(q.x)},
                  {"y", vec(q.y)},
                  {"w", num(q.w)},
                  {"h", num(q.h)},
                  {"label", m.label},
                  {"rec", unescaped(m.record)},
                  {"L", {m.firstLeader, m.leaders}},
                  {"D", {m.firstLine, m.lines}}};
        if (!m.upper.empty() || !m.lower.empty())
            j["lim"] = {m.upper, m.lower};
        if (m.frame != ViewRecorder::Frame::None)
            j["frame"] = m.frame == ViewRecorder::Frame::Box ? "box" : "circle";
        if (!m.rows.empty())
            j["rows"] = m.rows;
        // Indices into the "findings" array of the scene, which has the order of report.findings.
        // As with the other keys set under a condition, its absence means there is nothing to
        // tell.
        if (!findingsOf[i].empty())
            j["f"] = findingsOf[i];
        if (boxOf[i] < boxes.size()) {
            const LabelBox& b = boxes[boxOf[i]];
            const LabelBox& w = wished[boxOf[i]];
            // From picture units to model units: with a unit of 0.1, a box moved by 30 is shifted
            // by 3.
            const double dx = (b.x - w.x) * unit, dy = (b.y - w.y) * unit;
            if (dx != 0 || dy != 0)
                j["o"] = vec(right * dx - up * -dy);
            if (b.moved)
                j["moved"] = true;
            if (b.crowded)
                j["crowded"] = true;
        }
        // A flag and not i > 0, as the first mark may be one that was left out, and a comma would
        // then open the array.
        if (!first)
            out << ",";
        first = false;
        put(out, j);
    }
    out << "],\"scene\":";
    put(out, scene);
    out << "}";
}

// A file name as a relative URL: every byte but the unreserved ones
// percent-encoded, so that a '#', '?', '%' or ':' in it stays a name.
std::string relativeUrl(const std::string& name)
{
    // Works byte by byte, so a UTF-8 letter gives several escapes: "a b#1.html" becomes
    // "a%20b%231.html". A '/' is encoded too, so pass a bare name and not a path.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

#if ZORV_HAVE_THREE
namespace {

std::string_view bytes(const unsigned char* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// A SHA-256 digest given in hexadecimal, in base64 as a policy names it.
std::string base64OfHex(const char* hex)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string raw;
    // Two digits make a byte, so the 64 of a SHA-256 give 32. An odd last digit would be dropped.
    for (const char* h = hex; h[0] != 0 && h[1] != 0; h += 2) {
        // The 0x20 bit turns a capital into its small letter, so 'F' and 'f' both give 15. Other
        // characters are not checked for.
        auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        raw += static_cast<char>(nibble(h[0]) * 16 + nibble(h[1]));
    }
    std::string out;
    // Three bytes make four letters of 6 bits each. Of 32 bytes the last group has two, which fill
    // three letters and leave one '=', 44 characters in all.
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        const std::size_t left = raw.size() - i;
        const unsigned v = static_cast<unsigned char>(raw[i]) << 16 |
                           (left > 1 ? static_cast<unsigned char>(raw[i + 1]) << 8 : 0u) |
                           (left > 2 ? static_cast<unsigned char>(raw[i + 2]) : 0u);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += left > 1 ? alphabet[v >> 6 & 63] : '=';
        out += left > 2 ? alphabet[v & 63] : '=';
    }
    return out;
}

} // namespace

void writePage3d(TextWriter& out, const Report& report, const ViewRecorder& recorder, const std::string& reportName)
{
    // The policy allows no script but the two named by digest, so a further script, or an inline
    // event handler, would not run unless it is named here.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-"
        << base64OfHex(kThreeScript_sha256) << "' 'sha256-" << base64OfHex(kPageScript_sha256)
        << "'; style-src 'unsafe-inline'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>PMI 3D view: ";
    // The file name comes from outside and is escaped wherever it enters the markup; the style is
    // embedded text and goes in as it is.
    out.escaped(report.file) << "</title>\n<style>\n"
                             << bytes(kPageStyle, kPageStyle_size)
                             << "</style>\n</head>\n<body>\n<header>\n<h1>PMI 3D view</h1>\n<p class=\"file\"><bdi>";
    out.escaped(report.file)
        << "</bdi> \u00b7 <a href=\"" << relativeUrl(reportName)
        << "\">the report</a></p>\n<nav id=\"views\" aria-label=\"Saved views\"></nav>\n</header>\n"
           "<main>\n<div id=\"stage\"><canvas id=\"view\" tabindex=\"0\" aria-label=\"The "
           "annotations in 3D\"></canvas><canvas id=\"overlay\" aria-hidden=\"true\"></canvas><div "
           "id=\"tip\" hidden></div></div>\n<p id=\"caption\"></p>\n<p id=\"labels\"></p>\n<p class=\"help\">Drag to "
           "orbit, shift-drag or right-drag to pan, wheel to zoom; keys: arrows orbit, shift+arrows "
           "pan, + and - zoom, Home returns to the view. Click or hover an annotation for its "
           "values.</p>\n<aside id=\"info\" aria-live=\"polite\"></aside>\n</main>\n<footer>\n"
           "<details><summary>three.js r111 (MIT licence), embedded: its notice</summary><pre>";
    out.escaped(bytes(kThreeNotice, kThreeNotice_size))
        << "</pre></details>\n</footer>\n<script type=\"application/json\" id=\"scene\">";
    // Not escaped as markup: entities are not decoded inside a script element, and put() has
    // already removed every '<' from the values. The element comes before the scripts, which run
    // as soon as the parser reaches them.
    writeScene(out, report, recorder);
    // Nothing may stand between the tags and the script's bytes, not even a line break: it would
    // count in the digest and the browser would refuse the script. three.js goes first, so that it
    // has run before the page's own script.
    out << "</script>\n<script>" << bytes(kThreeScript, kThreeScript_size) << "</script>\n<script>"
        << bytes(kPageScript, kPageScript_size) << "</script>\n</body>\n</html>\n";
}
#else
// Writes nothing at all; a caller asks page3dBuilt() first and has kPage3dMissing to tell the
// user.
void writePage3d(TextWriter&, const Report&, const ViewRecorder&, const std::string&) {}
#endif

} // namespace check
} // namespace zorv
