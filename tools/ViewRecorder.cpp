// SPDX-License-Identifier: Apache-2.0
// The recording of what the pictures need, element by element.
#include "ViewRecorder.h"

#include "Utf16.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <xercesc/sax2/Attributes.hpp>

namespace zorv {
namespace check {

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

// ---- Reading ------------------------------------------------------------------------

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

double number(const XMLCh* text)
{
    std::u16string_view t = view(text);
    while (!t.empty() && t.front() == u' ')
        t.remove_prefix(1);
    char ascii[400];
    if (t.empty() || t.size() >= sizeof ascii)
        return std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < t.size(); ++i)
        ascii[i] = t[i] < 0x80 ? static_cast<char>(t[i]) : '?';
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(ascii, ascii + t.size(), v);
    return v;
}

Vec3 coordinates(const xc::Attributes& a) { return {number(a.getValue(u"X")), number(a.getValue(u"Y")), number(a.getValue(u"Z"))}; }

// "%f" text without its trailing zeros: "52.000000" -> "52", "0.030000" -> "0.03".
std::string shortReal(const XMLCh* value)
{
    std::string s = firstLine(value, 64);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}

bool isNull(const XMLCh* value)
{
    const std::u16string_view v = view(value);
    return v.empty() || v == u"NULL";
}

} // namespace

enum class ViewRecorder::Node : unsigned char {
    Other,
    Annotation,
    Capture,
    Camera,
};

// ---- Recording ------------------------------------------------------------------------

void ViewRecorder::addLabel(const std::string& text)
{
    if (m_open.empty() || text.empty())
        return;
    std::string& label = m_marks[m_open.back()].label;
    if (label.size() >= kMaxLabelBytes)
        return;
    if (!label.empty())
        label += ' ';
    label += text;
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
            m_open.push_back(static_cast<std::size_t>(-1));
        } else {
            Mark m;
            m.kind = static_cast<AnnotationKind>(k);
            m.firstLeader = static_cast<std::uint32_t>(m_leaders.size() / 2);
            m.firstLine = static_cast<std::uint32_t>(m_lines.size() / 2);
            m_marks.push_back(std::move(m));
            m_open.push_back(m_marks.size() - 1);
        }
    }
    const bool drawn = !m_open.empty() && m_open.back() != static_cast<std::size_t>(-1);

    if (node == Node::Other && name == u"Capture") {
        node = Node::Capture;
        if (m_views.size() >= kMaxViews) {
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
        m_cameraVectors = 0;
    } else if (m_inCamera && parent == Node::Camera) {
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
            if (!m.hasPoint && finite(p)) {
                m.point = p;
                m.hasPoint = true;
            }
        } else if (name == u"Leader_Head_Point") {
            m_head = coordinates(a);
        } else if (name == u"Leader_Tail_Point") {
            const Vec3 tail = coordinates(a);
            if (finite(m_head) && finite(tail) && m.firstLeader + m.leaders == m_leaders.size() / 2) {
                m_leaders.push_back(m_head);
                m_leaders.push_back(tail);
                ++m.leaders;
            }
        } else if (name == u"Start_Extremity") {
            m_head = coordinates(a);
        } else if (name == u"End_Extremity") {
            const Vec3 end = coordinates(a);
            if (finite(m_head) && finite(end) && m.firstLine + m.lines == m_lines.size() / 2) {
                m_lines.push_back(m_head);
                m_lines.push_back(end);
                ++m.lines;
            }
        } else if (parent == Node::Annotation) {
            const XMLCh* value = a.getValue(u"Value");
            switch (m.kind) {
            case AnnotationKind::Dimension: // its value and tolerance texts
                if (name == u"Dimension_Value")
                    addLabel(shortReal(value));
                else if ((name == u"Tol_AlphaNum_Uval" || name == u"Tol_AlphaNum_Lval") && !isNull(value))
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
            case AnnotationKind::Geomtol: // its type and magnitude
                if (name == u"Tolerance_type")
                    addLabel(firstLine(value, kMaxLabelBytes));
                else if (name == u"Tolerance_Magnitude")
                    addLabel(shortReal(value));
                break;
            case AnnotationKind::DatumTarget: // its name
                if (name == u"Name" && !isNull(value))
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
            case AnnotationKind::Roughness: // its first field with a text
                if (name.substr(0, 6) == u"Field_" && m.label.empty() && !isNull(value))
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
            case AnnotationKind::Text:
            case AnnotationKind::Flagnote: // the first line
                if (name == u"Text")
                    addLabel(firstLine(value, kMaxLabelBytes));
                break;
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
        m_open.pop_back();
    } else if (node == Node::Camera && m_inCamera) {
        // A camera without its four vectors cannot be drawn through.
        m_views.back().hasCamera = m_cameraVectors == 4;
        m_inCamera = false;
    }
}

} // namespace check
} // namespace zorv
