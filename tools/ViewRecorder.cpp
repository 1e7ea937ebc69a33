// SPDX-License-Identifier: Apache-2.0
// The recording of what the pictures need, element by element, and the
// labels composed from an annotation's values as a drawing shows them.
#include "ViewRecorder.h"

#include "Utf16.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <xercesc/sax2/Attributes.hpp>

namespace zorv {
namespace check {

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

constexpr std::size_t kNotDrawn = static_cast<std::size_t>(-1);

// At most `limit` UTF-16 units of a value, as UTF-8, up to its first line
// break.
std::string firstLine(const XMLCh* value, std::size_t limit)
{
    std::u16string_view v = view(value);
    v = v.substr(0, std::min(v.find_first_of(u"\r\n"), limit));
    std::string out;
    appendUtf8(out, v);
    return out;
}

double number(std::string_view t)
{
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    double v = std::numeric_limits<double>::quiet_NaN();
    if (!t.empty())
        std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

double number(const XMLCh* text) { return number(firstLine(text, 400)); }

Vec3 coordinates(const xc::Attributes& a) { return {number(a.getValue(u"X")), number(a.getValue(u"Y")), number(a.getValue(u"Z"))}; }

// "%f" text without its trailing zeros: "52.000000" -> "52", "0.030000" -> "0.03".
std::string shortReal(std::string s)
{
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

bool isNull(const XMLCh* value)
{
    const std::u16string_view v = view(value);
    return v.empty() || v == u"NULL";
}

// A limit with the dimension's precision and its sign: "+0.030", "-0.2", "0".
std::string limit(double v, const std::string& precision)
{
    const double p = number(precision);
    const int decimals = p >= 0 && p <= 8 ? static_cast<int>(p) : 3;
    char text[64];
    std::snprintf(text, sizeof text, v > 0 ? "+%.*f" : "%.*f", decimals, v);
    std::string s = text;
    return v == 0 ? std::string("0") : s;
}

// Appends `text` to `label` within kMaxLabelBytes, at a character boundary.
void append(std::string& label, const std::string& text)
{
    label += text;
    if (label.size() > kMaxLabelBytes) {
        std::size_t end = kMaxLabelBytes;
        while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80)
            --end;
        label.resize(end);
        label += "\xE2\x80\xA6"; // an ellipsis
    }
}

struct Symbol {
    const char* name;
    const char* symbol;
};

const char* symbolOf(const std::string& name, const Symbol* table, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (name == table[i].name)
            return table[i].symbol;
    return nullptr;
}

// The characteristic symbols of geometric tolerances.
constexpr Symbol kToleranceSymbols[] = {
    {"Straightness", "\u23E4"},  {"Flatness", "\u23E5"},       {"Circularity", "\u25CB"},
    {"Cylindricity", "\u232D"},  {"LineProfile", "\u2312"},    {"SurfaceProfile", "\u2313"},
    {"Angularity", "\u2220"},    {"Perpendicularity", "\u27C2"}, {"Parallelism", "\u2225"},
    {"Position", "\u2316"},      {"Concentricity", "\u25CE"},  {"Coaxiality", "\u25CE"},
    {"Symmetry", "\u232F"},      {"CircularRunout", "\u2197"}, {"TotalRunout", "\u2330"},
};
// The zone's shape before the tolerance value.
constexpr Symbol kZoneShapes[] = {
    {"Diameter", "\u2300"}, {"Radius", "R"}, {"SphericalDiameter", "S\u2300"}, {"SphericalRadius", "SR"},
    {"Square", "\u25A1"},
};
// Modifiers after it, in the letters that drawings circle (as text, which
// every font has).
constexpr Symbol kModifiers[] = {
    {"MaximumMaterial", "(M)"}, {"LeastMaterial", "(L)"},      {"RegardlessOfFeatureSize", "(S)"},
    {"ProjectedZone", "(P)"},   {"FreeState", "(F)"},          {"TangentPlane", "(T)"},
    {"StatisticalTolerance", "(ST)"}, {"UnequallyDisposed", "(U)"}, {"CommonZone", "CZ"},
    {"Envelope", "(E)"},
};

template <std::size_t N>
std::string symbol(const std::string& name, const Symbol (&table)[N])
{
    const char* s = symbolOf(name, table, N);
    return s != nullptr ? s : std::string();
}

// A tolerance cell: the zone's shape, the value and its modifiers.
std::string toleranceCell(const std::string& shape, const std::string& magnitude, const std::string& m1,
                          const std::string& m2)
{
    std::string cell = symbol(shape, kZoneShapes) + shortReal(magnitude);
    for (const std::string* m : {&m1, &m2}) {
        const std::string s = symbol(*m, kModifiers);
        if (!s.empty())
            cell += ' ' + s;
    }
    return cell;
}

} // namespace

enum class ViewRecorder::Node : unsigned char {
    Other,
    Annotation,
    Capture,
    Camera,
};

void ViewRecorder::compose(const Pending& p, Mark& m) const
{
    switch (m.kind) {
    case AnnotationKind::Dimension: {
        // The diameter or radius sign, the value, the degree sign of an
        // angle; then the limits as the file's texts give them, else from
        // the numbers: "±" when they are symmetric, stacked otherwise.
        const bool angle = p.mainType == "Angle";
        const char* sign = p.mainType == "Diameter" ? "\u2300" : p.mainType == "Radius" ? "R" : "";
        append(m.label, sign + shortReal(p.value) + (angle ? "\u00B0" : ""));
        const std::string degree = angle ? "\u00B0" : "";
        const std::string& u = p.upperText;
        const std::string& l = p.lowerText;
        if (!u.empty() || !l.empty()) {
            if (u.rfind("\u00B1", 0) == 0)
                append(m.label, ' ' + u);
            else if (u.size() > 1 && l.size() > 1 && u[0] == '+' && l[0] == '-' && u.substr(1) == l.substr(1))
                append(m.label, " \u00B1" + u.substr(1));
            else
                m.upper = u, m.lower = l;
        } else if (p.upper != 0 || p.lower != 0) {
            if (p.upper == -p.lower)
                append(m.label, " \u00B1" + limit(p.upper, p.precision).substr(1) + degree);
            else
                m.upper = limit(p.upper, p.precision) + degree, m.lower = limit(p.lower, p.precision) + degree;
        }
        break;
    }
    case AnnotationKind::Geomtol: {
        const std::string sym = symbol(p.toleranceType, kToleranceSymbols);
        m.frame = Frame::Box;
        m.rows.push_back((sym.empty() ? p.toleranceType : sym) + '|' +
                         toleranceCell(p.modDia, p.magnitude, p.modifier1, p.modifier2));
        if (!p.compMagnitude.empty())
            m.rows.push_back((sym.empty() ? p.toleranceType : sym) + '|' +
                             toleranceCell(p.compModDia, p.compMagnitude, p.compModifier, std::string()));
        break;
    }
    case AnnotationKind::DatumTarget:
        m.frame = Frame::Circle;
        append(m.label, p.name);
        break;
    case AnnotationKind::Roughness: {
        // The surface texture sign with the fields' texts: the parameter
        // and value with its unit, then the process.
        std::string text = "\u221A";
        for (const std::string& f : p.fields)
            if (!f.empty())
                text += (text.size() > 3 ? ", " : " ") + f;
        append(m.label, text);
        break;
    }
    case AnnotationKind::Text:
    case AnnotationKind::Flagnote: append(m.label, p.text); break;
    }
}

void ViewRecorder::addRecord(Mark& m, std::u16string_view name, const xc::Attributes& a) const
{
    if (m.record.size() >= kMaxRecordBytes)
        return;
    std::string line;
    appendUtf8(line, name.substr(0, 64));
    const XMLCh* value = a.getValue(u"Value");
    if (value != nullptr) {
        line += " = " + firstLine(value, kMaxValueBytes);
    } else if (a.getValue(u"X") != nullptr) {
        line += " = (" + shortReal(firstLine(a.getValue(u"X"), 32)) + ", " + shortReal(firstLine(a.getValue(u"Y"), 32)) +
                ", " + shortReal(firstLine(a.getValue(u"Z"), 32)) + ')';
    } else {
        for (XMLSize_t i = 0; i < a.getLength() && i < 4; ++i) {
            line += i == 0 ? " " : ", ";
            appendUtf8(line, view(a.getLocalName(i)).substr(0, 32));
            line += "=" + firstLine(a.getValue(i), kMaxValueBytes);
        }
        if (a.getLength() == 0)
            return;
    }
    m.record += '\n';
    m.record += line;
    if (m.record.size() > kMaxRecordBytes) {
        std::size_t end = kMaxRecordBytes;
        while (end > 0 && (static_cast<unsigned char>(m.record[end]) & 0xC0) == 0x80)
            --end;
        m.record.resize(end);
        m.record += "\n\u2026";
    }
}

void ViewRecorder::startElement(const Entry& entry, std::u16string_view name, std::string_view path,
                                const xc::Attributes& a)
{
    const Node parent = m_stack.empty() ? Node::Other : m_stack.back();
    Node node = Node::Other;

    if (entry.role == Role::Annotation) {
        node = Node::Annotation;
        Pending p;
        if (m_marks.size() >= kMaxDrawnAnnotations) {
            ++m_notDrawn;
            p.mark = kNotDrawn;
        } else {
            Mark m;
            m.kind = entry.annotation;
            m.firstLeader = static_cast<std::uint32_t>(m_leaders.size() / 2);
            m.firstLine = static_cast<std::uint32_t>(m_lines.size() / 2);
            m.record.assign(path.substr(0, 200));
            m_marks.push_back(std::move(m));
            p.mark = m_marks.size() - 1;
            addRecord(m_marks.back(), name, a);
        }
        m_open.push_back(std::move(p));
        m_stack.push_back(node);
        return;
    }
    const bool drawn = !m_open.empty() && m_open.back().mark != kNotDrawn;

    if (entry.term == Term::Capture) {
        node = Node::Capture;
        if (m_views.size() >= kMaxViews) {
            ++m_viewsNotDrawn;
        } else {
            View v;
            v.name = firstLine(a.getValue(u"Name"), 64);
            m_views.push_back(std::move(v));
        }
    } else if (entry.term == Term::CameraProperties) {
        node = Node::Camera;
        // The first camera of a capture is the one its picture is drawn
        // through.
        m_inCamera = parent == Node::Capture && m_viewsNotDrawn == 0 && !m_views.empty() && !m_views.back().hasCamera;
        m_cameraVectors = 0;
    } else if (m_inCamera && parent == Node::Camera) {
        View& v = m_views.back();
        switch (entry.term) {
        case Term::Name: v.cameraName = isNull(a.getValue(u"Value")) ? std::string() : firstLine(a.getValue(u"Value"), 64); break;
        case Term::Type: v.camera.perspective = view(a.getValue(u"Value")) == u"Perspective"; break;
        case Term::ViewAngle: v.camera.viewAngle = number(a.getValue(u"Value")); break;
        case Term::Zoom: v.camera.zoom = number(a.getValue(u"Value")); break;
        case Term::Origin: v.camera.origin = coordinates(a), ++m_cameraVectors; break;
        case Term::TargetPosition: v.camera.target = coordinates(a), ++m_cameraVectors; break;
        case Term::ViewDirection: v.camera.direction = coordinates(a), ++m_cameraVectors; break;
        case Term::ViewDirectionNormal: v.camera.up = coordinates(a), ++m_cameraVectors; break;
        default: break;
        }
    } else if (drawn) {
        Pending& p = m_open.back();
        Mark& m = m_marks[p.mark];
        addRecord(m, name, a);
        const XMLCh* value = a.getValue(u"Value");
        const std::string text = isNull(value) ? std::string() : firstLine(value, kMaxLabelBytes);
        switch (entry.term) {
        case Term::DisplayPoint: {
            const Vec3 q = coordinates(a);
            if (!m.hasPoint && finite(q)) {
                m.point = q;
                m.hasPoint = true;
            }
            break;
        }
        case Term::DisplayPlaneNormal: {
            Vec3 n;
            if (!m.hasNormal && normalised(coordinates(a), n)) {
                m.normal = n;
                m.hasNormal = true;
            }
            break;
        }
        case Term::LeaderHeadPoint:
            m_head = coordinates(a);
            m_hasHead = true;
            break;
        case Term::LeaderTailPoint: {
            const Vec3 tail = coordinates(a);
            if (m_hasHead && finite(m_head) && finite(tail) && m.firstLeader + m.leaders == m_leaders.size() / 2) {
                m_leaders.push_back(m_head);
                m_leaders.push_back(tail);
                ++m.leaders;
            }
            m_hasHead = false;
            break;
        }
        case Term::StartExtremity:
            m_head = coordinates(a);
            m_hasHead = true;
            break;
        case Term::EndExtremity: {
            const Vec3 end = coordinates(a);
            if (m_hasHead && finite(m_head) && finite(end) && m.firstLine + m.lines == m_lines.size() / 2) {
                m_lines.push_back(m_head);
                m_lines.push_back(end);
                ++m.lines;
            }
            m_hasHead = false;
            break;
        }
        default: break;
        }
        if (parent == Node::Annotation) {
            switch (entry.term) {
            case Term::DimensionType: p.mainType = text; break;
            case Term::DimensionSubType: p.subType = text; break;
            case Term::DimensionValue: p.value = text; break;
            case Term::DimTolUpperLimit: p.upper = number(value); break;
            case Term::DimTolLowerLimit: p.lower = number(value); break;
            case Term::DimTolPrecision: p.precision = text; break;
            case Term::TolAlphaNumUval: p.upperText = text; break;
            case Term::TolAlphaNumLval: p.lowerText = text; break;
            case Term::ToleranceType: p.toleranceType = text; break;
            case Term::ModDiaType: p.modDia = text; break;
            case Term::ToleranceMagnitude: p.magnitude = text; break;
            case Term::ZoneModifier1: p.modifier1 = text; break;
            case Term::ZoneModifier2: p.modifier2 = text; break;
            case Term::CompModDiaType: p.compModDia = text; break;
            case Term::CompTolMagnitude: p.compMagnitude = text; break;
            case Term::CompZoneModifier: p.compModifier = text; break;
            case Term::Name: p.name = text; break;
            case Term::Text: p.text = text; break;
            case Term::RoughnessField:
                if (p.fields.size() < 8)
                    p.fields.push_back(text);
                break;
            default: break;
            }
        }
    }
    m_stack.push_back(node);
}

void ViewRecorder::endElement()
{
    if (m_stack.empty())
        return;
    const Node node = m_stack.back();
    m_stack.pop_back();
    if (node == Node::Annotation && !m_open.empty()) {
        const Pending& p = m_open.back();
        if (p.mark != kNotDrawn)
            compose(p, m_marks[p.mark]);
        m_open.pop_back();
    } else if (node == Node::Camera && m_inCamera) {
        // A camera without its four vectors cannot be drawn through.
        m_views.back().hasCamera = m_cameraVectors == 4;
        m_inCamera = false;
    }
}

} // namespace check
} // namespace zorv
