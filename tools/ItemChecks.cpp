// SPDX-License-Identifier: Apache-2.0
#include "ItemChecks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>
#include <type_traits>

#include "ItemText.h"
#include "Limits.h"

namespace zorv {
namespace check {

using pmi::Element;

namespace {

// A number for messages, locale-proof.
std::string shortNumber(double v)
{
    // Ten significant digits keep small deviations visible: 1.00000012345 gives "1.000000123".
    // to_chars writes no terminating NUL, so the string ends at r.ptr.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 10);
    return std::string(text, r.ptr);
}

// An angle for messages, with two decimals.
std::string degrees(double v)
{
    // The caller passes an arc cosine in degrees, 0 to 180, so the fixed form fits the buffer
    // easily.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

// The angular dimension sub-types: the writer leaves their value and limits
// unscaled; every other sub-type is scaled as a length.
bool isAngularSubType(std::string_view subType)
{
    return subType == "AngularBetweenLines" || subType == "AngularBetweenPlanes" || subType == "AngularChamfer";
}

// A camera's vectors, in their order in the file.
constexpr Element kVectors[4] = {Element::Origin, Element::TargetPosition, Element::ViewDirection,
                                 Element::ViewDirectionNormal};
unsigned vectorBit(Element e)
{
    // Origin gives 1, TargetPosition 2, ViewDirection 4 and ViewDirectionNormal 8. An element
    // outside kVectors would give 16, which checkCamera() does not look at.
    unsigned i = 0;
    while (i < 4 && kVectors[i] != e)
        ++i;
    return 1u << i;
}

// `present` means that all three coordinates were there, parsed and were finite. The checks that
// compare points skip one that is not present.
struct Point {
    bool present = false;
    double v[3] = {0, 0, 0};
    double length() const { return std::hypot(v[0], v[1], v[2]); }
};

// A number that the writer formatted, given by its text; notes it in
// `problems` when it is not finite. Returns whether it parsed and is finite.
bool checkNumber(std::string_view text, const char* attribute, std::string& problems, double& value)
{
    // A number formatted to a fixed width is padded on the left: with "%15.8f", 1 has five spaces
    // before "1.00000000".
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    bool outOfRange = false;
    // Text that is no number adds nothing to `problems`, so it leads to no finding here; the
    // caller learns of it from the return value alone.
    if (!parseNumber(text, value, outOfRange))
        return false;
    if (std::isfinite(value) && !outOfRange)
        return true;
    // Several attributes of one element share one message, as in "X is nan, Z is inf".
    if (!problems.empty())
        problems += ", ";
    problems += attribute;
    if (outOfRange) {
        problems += " is beyond the range of a double";
    } else {
        problems += " is ";
        problems += text;
    }
    return false;
}

// The same for a value the reader has read: the text it kept, or the value
// parsed exactly from the text that formatting it gives back.
bool checkNumber(const pmi::Real& r, const char* attribute, std::string& problems, double& value, int precision,
                 int width)
{
    if (!r.text().empty())
        return checkNumber(r.text(), attribute, problems, value);
    // A finite value, the usual case, returns without being formatted. Just a value that is not
    // finite is turned into text, so that the message can quote it.
    value = r.value();
    if (std::isfinite(value))
        return true;
    return checkNumber(realText(r, precision, width), attribute, problems, value);
}

// The first attribute of that name counts. `present` tells a missing attribute from one with an
// empty value, as both return an empty view.
std::string_view attribute(const pmi::Node& n, std::string_view name, bool& present)
{
    for (const pmi::Attribute& a : n.attributes)
        if (a.name == name) {
            present = true;
            return a.value;
        }
    present = false;
    return std::string_view();
}

} // namespace

// One item walked in document order. The walk looks up each element it has
// something to say of among the item's places, front to back, so that each
// finding has the path and position of its element.
class ItemChecks::Walk {
public:
    // A Walk serves one item: its cursor starts at the first place, and both references must
    // outlive it.
    Walk(ItemChecks& checks, const Places& places) : m_c(checks), m_places(places) {}

    void item(const pmi::Item& item)
    {
        std::visit(
            [this](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Each typed item has a method that visits its parts in file order. What matches
                // none of these types is a node, and is walked by element instead.
                if constexpr (std::is_same_v<T, pmi::Dimension>)
                    dimension(v);
                else if constexpr (std::is_same_v<T, pmi::GeometricTolerance>)
                    tolerance(v);
                else if constexpr (std::is_same_v<T, pmi::DatumTarget>)
                    datumTarget(v);
                else if constexpr (std::is_same_v<T, pmi::Roughness>)
                    roughness(v);
                else if constexpr (std::is_same_v<T, pmi::Text> || std::is_same_v<T, pmi::FlagNote>)
                    textAnnotation(Element::TextAnnotation, v.displays, std::is_same_v<T, pmi::FlagNote>);
                else if constexpr (std::is_same_v<T, pmi::Capture>)
                    capture(v);
                else
                    node(v);
            },
            item);
    }

private:
    using Entry = Places::Entry;

    // The next place of `e` from the cursor on.
    const Entry& at(Element e)
    {
        // The cursor moves forward only, so callers must ask for elements in document order and
        // just for those the item has. Asking for an absent one runs the cursor to the end, and
        // every later call then gets the last place.
        while (m_next < m_places.size() && m_places[m_next].element != e)
            ++m_next;
        // Taking the last place as a fallback needs at least one place; ItemChecks::item() returns
        // early when there are none.
        m_last = m_next < m_places.size() ? &m_places[m_next++] : &m_places[m_places.size() - 1];
        return *m_last;
    }

    void finding(FindingKind kind, std::string message, const Entry& where)
    {
        // Counted before the cap is looked at, so the counts stay complete: with maxFindings at
        // 100, the 101st finding raises its count but is not stored.
        ++m_c.m_report.findingCounts[static_cast<std::size_t>(kind)];
        if (m_c.m_report.findings.size() < m_c.m_options.maxFindings)
            m_c.m_report.findings.push_back(Finding{kind, cut(std::string(m_places.path(where)), kMaxPathLength),
                                                    cut(std::move(message), kMaxMessageLength), where.line,
                                                    where.column});
    }

    // Two annotations of one name: kept as hashes with the line of the
    // first, for the first kMaxNamesChecked names.
    void checkName(std::string_view n, const Entry& where)
    {
        // An empty name and the text NULL stand for no name, so annotations that share them are
        // not duplicates.
        if (n.empty() || n == "NULL")
            return;
        const std::size_t h = std::hash<std::string_view>()(n);
        const auto found = m_c.m_names.find(h);
        if (found != m_c.m_names.end()) {
            // The stored line is not replaced on a match, so a third annotation of the same name
            // also points to the first one.
            std::string message = "the name \u201c";
            message += cutUnits(n, 64);
            finding(FindingKind::DuplicateName,
                    message + "\u201d is also that of the annotation at line " + std::to_string(found->second), where);
        } else if (m_c.m_names.size() < kMaxNamesChecked) {
            // Once the table is full, new names are no longer added, but names already in it are
            // still matched.
            m_c.m_names.emplace(h, where.line);
        }
    }

    void checkValue(const std::string_view* text, const pmi::Real* real, const Entry& where)
    {
        // The caller gives either the typed value or the raw text and leaves the other null. With
        // both null nothing is checked.
        std::string problems;
        double v = 0;
        if (real != nullptr)
            checkNumber(*real, "Value", problems, v, 6, 0);
        else if (text != nullptr)
            checkNumber(*text, "Value", problems, v);
        if (!problems.empty())
            finding(FindingKind::NonFiniteValue, problems, where);
    }
    // at() moves the cursor even when the value turns out fine, which keeps later lookups in step.
    void real(Element e, const pmi::Real& r) { checkValue(nullptr, &r, at(e)); }

    // A point's three texts checked; `direction`: a unit vector.
    Point checkPoint(Point p, bool finite, std::string& problems, bool direction, const Entry& where)
    {
        // One finding covers all the bad coordinates of the element. The empty point returned
        // keeps the leader and camera checks from judging the same element again.
        if (!problems.empty()) {
            finding(FindingKind::NonFiniteValue, problems, where);
            return Point();
        }
        p.present = finite;
        // The writer never scales directions, and their "%15.8f" texts are
        // within 1.5e-8 of a unit vector's components; a larger deviation is
        // the caller's vector, not the format.
        if (direction && finite) {
            // With a tolerance of 1e-6, (0, 0, 1.00001) is off by 1e-5 and is reported, and so is
            // a zero vector. The negated comparison also reports a length that overflowed to
            // infinity.
            const double length = p.length();
            if (!(std::fabs(length - 1.0) <= m_c.m_options.unitTolerance))
                finding(FindingKind::NonUnitVector,
                        "length " + shortNumber(length) + ", not 1 within " + shortNumber(m_c.m_options.unitTolerance),
                        where);
        }
        return p;
    }
    Point point(Element e, const pmi::Vector3& v)
    {
        const Entry& where = at(e);
        Point p;
        std::string problems;
        // checkNumber() stands before `&& finite` on the next lines so that Y and Z are examined,
        // and named in the message, even when X has failed.
        bool finite = checkNumber(v.x, "X", problems, p.v[0], 8, 15);
        finite = checkNumber(v.y, "Y", problems, p.v[1], 8, 15) && finite;
        finite = checkNumber(v.z, "Z", problems, p.v[2], 8, 15) && finite;
        return checkPoint(p, finite, problems, pmi::info(e).direction, where);
    }

    void leader(const Point& head, const Point& tail, const Entry& where)
    {
        // The comparison is exact, on the values as read: ends that differ in the last written
        // decimal still make a leader. A point that is not present never matches.
        if (head.present && tail.present && head.v[0] == tail.v[0] && head.v[1] == tail.v[1] && head.v[2] == tail.v[2])
            finding(FindingKind::ZeroLengthLeader, "the leader's head and tail are the same point", where);
    }

    // A camera's vectors: which of Origin, TargetPosition, ViewDirection and
    // ViewDirectionNormal it has, and its direction and up.
    void checkCamera(unsigned vectors, const Point& direction, const Point& up, const Entry& where)
    {
        // A camera known by its name, type, angle and zoom alone, which the
        // writer writes for a null vector array, is whole.
        if (vectors == 0)
            return;
        // Collects every missing vector into one message. With `vectors` at 11 (1 + 2 + 8) the bit
        // 4 is unset, and the message names ViewDirection.
        std::string missing;
        for (unsigned i = 0; i < 4; ++i) {
            // A direction or up vector of length 0 gives no orientation, so it is listed with the
            // missing ones. Origin and TargetPosition are points and may well be zero.
            const bool zero = (i == 2 && direction.present && direction.length() == 0) ||
                              (i == 3 && up.present && up.length() == 0);
            if ((vectors & (1u << i)) != 0 && !zero)
                continue;
            missing += missing.empty() ? "" : ", ";
            missing += pmi::info(kVectors[i]).name;
            missing += zero ? " of length 0" : "";
        }
        if (!missing.empty()) {
            // Returning here also keeps a zero length out of the divisions below.
            finding(FindingKind::CameraMissingVector, "no " + missing + ": the view cannot be drawn through it", where);
            return;
        }
        // A vector can be in the file and yet not be present as a point, when a coordinate is not
        // a finite number. Then there is no angle to compute.
        if (!direction.present || !up.present)
            return;
        // The writer scales the camera's vectors and writes 8 decimals: allow
        // that rounding on top of the tolerance.
        const double d = direction.length(), u = up.length();
        // The vectors need not have length 1, so the dot product is divided by both lengths.
        const double cosine = (direction.v[0] * up.v[0] + direction.v[1] * up.v[1] + direction.v[2] * up.v[2]) /
                              (d * u);
        // The shorter a vector, the more a rounded decimal turns it: for two vectors of length
        // 0.001 the rounding share is 1e-8 * 2000 = 2e-5, well above the default tolerance of
        // 1e-6.
        const double tolerance = m_c.m_options.unitTolerance + 1e-8 * (1 / d + 1 / u);
        // Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN;
        // hence the clamp. A cosine of 0.01 is reported as 89.43 degrees.
        if (std::fabs(cosine) > tolerance)
            finding(FindingKind::CameraUpNotPerpendicular,
                    "ViewDirectionNormal is " +
                        degrees(std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180 / 3.14159265358979323846) +
                        " degrees from ViewDirection, not 90",
                    where);
    }

    void angleScaled(std::string_view subType, const Entry& where)
    {
        // Used by the typed walk and by the node walk, so both word the finding alike.
        finding(FindingKind::AngleScaledAsLength,
                "an angle dimension of sub-type " + std::string(cutUnits(subType, 64)) +
                    ", which the writer scales as a length: its value and limits are the angle times the scale factor",
                where);
    }

    void withoutDisplay(const Entry& annotation)
    {
        finding(FindingKind::AnnotationWithoutDisplay,
                std::string("no ") + std::string(pmi::info(Element::DisplayInformation).name), annotation);
    }

    // ---- The typed items ----------------------------------------------------------------

    void display(const pmi::DisplayInformation& d)
    {
        // Moves the cursor to this display's own start tag first, so that the points looked up
        // next are found within it and not in what precedes it.
        at(Element::DisplayInformation);
        if (d.placement) {
            point(Element::DisplayPoint, d.placement->point);
            point(Element::DisplayPlaneNormal, d.placement->planeNormal);
            point(Element::PrimaryDirection, d.placement->primaryDirection);
        }
        for (const pmi::Leader& l : d.leaders) {
            const Point head = point(Element::LeaderHeadPoint, l.head);
            const Point tail = point(Element::LeaderTailPoint, l.tail);
            // m_last is the place of the tail, the element looked up last, so the finding points
            // there.
            leader(head, tail, *m_last);
        }
    }
    bool displays(const std::vector<pmi::DisplayInformation>& all)
    {
        for (const pmi::DisplayInformation& d : all)
            display(d);
        // Tells the caller whether there was a display at all, which it needs for
        // withoutDisplay().
        return !all.empty();
    }

    void dimension(const pmi::Dimension& d)
    {
        // The reference is kept from the start because the missing display is known only at the
        // end, when the cursor has moved on.
        const Entry& self = at(Element::DimensionAnnotation);
        checkName(d.name, self);
        const bool angle = d.mainType == ZORVPMIDimensionMainType_Angle;
        // Looked up for every dimension, not just for angles, and before the values, as the cursor
        // cannot go back.
        const Entry& subType = at(Element::DimensionSubType);
        const std::string_view sub = enumText(d.subType);
        if (angle && !isAngularSubType(sub))
            angleScaled(sub, subType);
        real(Element::DimensionValue, d.value);
        real(Element::DimTolUpperLimit, d.upperLimit);
        real(Element::DimTolLowerLimit, d.lowerLimit);
        real(Element::DimTolPrecision, d.precision);
        // The presentation mixes displays and dimension lines in file order. Dimension lines alone
        // do not count as a display.
        bool hasDisplay = false;
        for (const auto& p : d.presentation) {
            if (const auto* di = std::get_if<pmi::DisplayInformation>(&p)) {
                display(*di);
                hasDisplay = true;
            } else {
                const auto& l = std::get<pmi::DimensionLine>(p);
                at(Element::DimensionLineExtremities);
                point(Element::StartExtremity, l.start);
                point(Element::EndExtremity, l.end);
            }
        }
        if (!hasDisplay)
            withoutDisplay(self);
    }

    void tolerance(const pmi::GeometricTolerance& t)
    {
        const Entry& self = at(Element::GeomtolAnnotation);
        real(Element::ToleranceMagnitude, t.magnitude);
        real(Element::ToleranceRefinement, t.refinement);
        real(Element::RateUnit1, t.rateUnit1);
        real(Element::RateUnit2, t.rateUnit2);
        real(Element::ProjectedMagnitude, t.projectedMagnitude);
        real(Element::ProfileShift, t.profileShift);
        // Each composite has its own three elements, so the cursor passes them group by group.
        for (const pmi::CompositeTolerance& c : t.composites) {
            real(Element::CompTolMagnitude, c.magnitude);
            real(Element::CompRateUnit1, c.rateUnit1);
            real(Element::CompRateUnit2, c.rateUnit2);
        }
        bool hasDisplay = false;
        for (const auto& a : t.attached) {
            if (const auto* di = std::get_if<pmi::DisplayInformation>(&a)) {
                display(*di);
                hasDisplay = true;
            } else {
                // The displays of an attached datum target belong to that target: they do not
                // spare the tolerance itself the finding for a missing display.
                datumTarget(std::get<pmi::DatumTarget>(a));
            }
        }
        if (!hasDisplay)
            withoutDisplay(self);
    }

    void datumTarget(const pmi::DatumTarget& t)
    {
        const Entry& self = at(Element::DatumTarget);
        checkName(t.name, at(Element::Name));
        // An optional position is looked up only when the item has it; otherwise at() would search
        // past the displays to the end.
        if (t.position1)
            point(Element::OrientationPosition1, *t.position1);
        if (t.position2)
            point(Element::OrientationPosition2, *t.position2);
        if (!displays(t.displays))
            withoutDisplay(self);
    }

    void roughness(const pmi::Roughness& r)
    {
        const Entry& self = at(Element::RoughnessAnnotation);
        for (const pmi::RoughnessFooter& f : r.footers)
            real(Element::ScaleFactor, f.scale);
        if (!displays(r.displays))
            withoutDisplay(self);
    }

    void textAnnotation(Element, const std::vector<pmi::DisplayInformation>& all, bool flagNote)
    {
        // The start tag must be the one the item really has, since looking for the other would use
        // up all the places.
        const Entry& self = at(flagNote ? Element::FlagnoteAnnotation : Element::TextAnnotation);
        if (!displays(all))
            withoutDisplay(self);
    }

    void capture(const pmi::Capture& c)
    {
        const Entry& self = at(Element::Capture);
        bool hasCamera = false;
        for (const auto& v : c.views) {
            if (const auto* cam = std::get_if<pmi::Camera>(&v)) {
                hasCamera = true;
                const Entry& where = at(Element::CameraProperties);
                real(Element::ViewAngle, cam->viewAngle);
                real(Element::Zoom, cam->zoom);
                // Both stay not present when the camera has no vectors.
                Point direction, up;
                if (cam->vectors) {
                    point(Element::Origin, cam->vectors->origin);
                    point(Element::TargetPosition, cam->vectors->target);
                    direction = point(Element::ViewDirection, cam->vectors->viewDirection);
                    up = point(Element::ViewDirectionNormal, cam->vectors->viewDirectionNormal);
                }
                // The typed camera has either all four vectors or none, so the mask is full or
                // empty; partial sets arise in the node walk alone.
                checkCamera(cam->vectors ? 0xFu : 0u, direction, up, where);
            } else {
                const auto& p = std::get<pmi::ClippingPlane>(v);
                // Steps to the plane's own element, so that with several planes each origin and
                // normal gets its own position.
                at(Element::ClippingPlaneInformation);
                point(Element::ClippingPlaneOrigin, p.origin);
                point(Element::ClippingPlaneNormal, p.normal);
            }
        }
        if (!hasCamera)
            finding(FindingKind::CaptureWithoutCamera,
                    std::string("no ") + std::string(pmi::info(Element::CameraProperties).name), self);
    }

    // ---- Elements the reader kept as they are --------------------------------------------------
    //
    // What does not have the shape the writer gives (a file that is not
    // valid, mostly) is judged element by element, by name, as it stands.

    struct Frame {
        // One open element of the node walk. Its children fill in the flags and points while they
        // are visited, and node() judges them after the last child.
        Element element = Element::Unknown;
        const Entry* place = nullptr;
        bool hasDisplay = false;
        bool hasCamera = false;
        bool angle = false;         // a dimension of main type "Angle"
        Point head;                 // the last leader head of a display
        Point direction, up;        // a camera's; present with their element
        unsigned cameraVectors = 0; // which of Origin, TargetPosition, ViewDirection, ViewDirectionNormal
    };

    void node(const pmi::Node& n, Frame* parent = nullptr)
    {
        // Nodes and places run in step, one place per element in document order, so the next place
        // is taken without a search. If the places run out, the walk stops.
        if (m_next >= m_places.size())
            return;
        Frame f;
        f.place = &m_places[m_next++];
        f.element = f.place->element;
        const pmi::ElementInfo& info = pmi::info(f.element);
        const Entry& where = *f.place;
        // Just the direct parent is told: a display inside a datum target counts for the target,
        // not for the tolerance around it.
        if (f.element == Element::DisplayInformation && parent != nullptr)
            parent->hasDisplay = true;
        else if (f.element == Element::CameraProperties && parent != nullptr)
            parent->hasCamera = true;
        bool present = false;
        // A dimension has its name as an attribute; a datum target has it in a child element,
        // which noteInParent() handles.
        if (f.element == Element::DimensionAnnotation) {
            const std::string_view name = attribute(n, "Name", present);
            if (present)
                checkName(name, where);
        }
        if (info.form == pmi::ValueForm::Real) {
            const std::string_view value = attribute(n, "Value", present);
            if (present)
                checkValue(&value, nullptr, where);
        }
        Point point;
        if (!n.attributes.empty()) {
            bool px = false, py = false, pz = false;
            const std::string_view x = attribute(n, "X", px), y = attribute(n, "Y", py), z = attribute(n, "Z", pz);
            // Any one of the three attributes makes the element a point. If another is missing,
            // the point is not present, but no finding is made for that.
            if (px || py || pz) {
                std::string problems;
                bool finite = px && checkNumber(x, "X", problems, point.v[0]);
                finite = py && checkNumber(y, "Y", problems, point.v[1]) && finite;
                finite = pz && checkNumber(z, "Z", problems, point.v[2]) && finite;
                point = checkPoint(point, finite, problems, info.direction, where);
            }
        }
        // Done as the element is met, so that its later siblings can rely on it, as a sub-type
        // does on the dimension type before it.
        if (parent != nullptr)
            noteInParent(f.element, n, *parent, point, where);
        // The children's places follow directly after their parent's. The flags in `f` are
        // complete only after this loop, so the checks that need them come below it.
        for (const pmi::Node& child : n.children)
            node(child, &f);
        if (info.annotation && !f.hasDisplay)
            withoutDisplay(where);
        else if (f.element == Element::Capture && !f.hasCamera)
            finding(FindingKind::CaptureWithoutCamera,
                    std::string("no ") + std::string(pmi::info(Element::CameraProperties).name), where);
        else if (f.element == Element::CameraProperties)
            checkCamera(f.cameraVectors, f.direction, f.up, where);
    }

    // What an element tells about its parent: a dimension's type, a
    // camera's vectors, a leader's ends, a datum target's name.
    void noteInParent(Element e, const pmi::Node& n, Frame& parent, const Point& point, const Entry& where)
    {
        bool present = false;
        // Empty when there is no such attribute; the Name case below tells the two apart by
        // `present`.
        const std::string_view value = attribute(n, "Value", present);
        switch (e) {
        case Element::DimensionType: parent.angle = value == "Angle"; break;
        case Element::DimensionSubType:
            // Works because the type precedes the sub-type: "Angle" followed by anything but the
            // three angular sub-types is reported.
            if (parent.angle && !isAngularSubType(value))
                angleScaled(value, where);
            break;
        case Element::Name:
            // A Name under any other parent is left out of the duplicate check.
            if (parent.element == Element::DatumTarget && present)
                checkName(value, where);
            break;
        case Element::LeaderHeadPoint: parent.head = point; break;
        case Element::LeaderTailPoint:
            leader(parent.head, point, where);
            // The head is used up with its tail, so a further tail without a head of its own is
            // not compared with an old one.
            parent.head = Point();
            break;
        case Element::Origin:
        case Element::TargetPosition:
        case Element::ViewDirection:
        case Element::ViewDirectionNormal:
            // Elements of these names under another parent say nothing about a camera.
            if (parent.element != Element::CameraProperties)
                break;
            // The bit records that the element is there, even if its numbers are bad.
            // checkCamera() then does not call it missing, and the bad number keeps its own
            // finding.
            parent.cameraVectors |= vectorBit(e);
            if (e == Element::ViewDirection)
                parent.direction = point;
            else if (e == Element::ViewDirectionNormal)
                parent.up = point;
            break;
        default: break;
        }
    }

    // The report, the options and the names seen so far live in ItemChecks and carry over from
    // item to item; the cursor below does not.
    ItemChecks& m_c;
    const Places& m_places;
    std::size_t m_next = 0;
    // Points into m_places, which must not change during the walk. Null until at() is first
    // called.
    const Entry* m_last = nullptr;
};

void ItemChecks::element(const pmi::Place& place)
{
    const Element e = place.element;
    // For an element that is no annotation the index is not below kAnnotationKinds, and nothing is
    // counted.
    const std::size_t kind = pmi::annotationIndex(e);
    if (kind < pmi::kAnnotationKinds)
        ++m_report.annotations[kind];
    switch (e) {
    case Element::DisplayInformation: ++m_report.displayInformations; break;
    // A leader is counted by its head, so its tail does not count it twice.
    case Element::LeaderHeadPoint: ++m_report.leaders; break;
    case Element::DimensionLineExtremities: ++m_report.dimensionLines; break;
    case Element::Capture: ++m_report.captures; break;
    case Element::CameraProperties: ++m_report.cameras; break;
    case Element::ClippingPlaneInformation: ++m_report.clippingPlanes; break;
    default: break;
    }
    // Depth 2 is a child of the root, the start of a new item, so the places of the previous one
    // are dropped. The root itself is not stored.
    if (place.depth == 2)
        m_places.clear();
    if (place.depth >= 2)
        m_places.add(place);
}

void ItemChecks::item(pmi::Item&& item, std::uint64_t, std::uint64_t)
{
    // The places come from element(), which must have seen this item's start tags before the item
    // arrives here. Without them there is nowhere to point a finding.
    if (m_places.size() == 0)
        return;
    Walk(*this, m_places).item(item);
    // Findings do not raise errorCount, so an item with findings still reaches the listener; from
    // the first error on, no further item does.
    if (m_options.listener != nullptr && m_report.errorCount == 0)
        m_options.listener->item(item, m_places);
}

} // namespace check
} // namespace zorv
