// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Builder.h"

#include <string>
#include <utility>

#include "pmi/read/Values.h"

namespace zorv {
namespace pmi {
namespace reading {

namespace {

// Turns node `n` of the scratch into typed values; every function returns
// false, leaving its output unfinished, as soon as the content is not what
// the writers make of those values.
class Builder {
public:
    explicit Builder(const Scratch& s) : m_s(s) {}

    Item item(std::size_t n) const
    {
        const u16string_view name = m_s.name(n);
        if (name == nameOf(Element::DimensionAnnotation)) {
            Dimension d;
            if (dimension(n, d))
                return d;
        } else if (name == nameOf(Element::GeomtolAnnotation)) {
            GeometricTolerance t;
            if (tolerance(n, t))
                return t;
        } else if (name == nameOf(Element::DatumTarget)) {
            DatumTarget t;
            if (datumTarget(n, t))
                return t;
        } else if (name == nameOf(Element::RoughnessAnnotation)) {
            Roughness r;
            if (roughness(n, r))
                return r;
        } else if (name == nameOf(Element::TextAnnotation)) {
            Text t;
            if (textAnnotation(n, t.text, t.displays))
                return t;
        } else if (name == nameOf(Element::FlagnoteAnnotation)) {
            FlagNote t;
            if (textAnnotation(n, t.text, t.displays))
                return t;
        } else if (name == nameOf(Element::Capture)) {
            Capture c;
            if (capture(n, c))
                return c;
        }
        return node(n);
    }

    Node node(std::size_t n) const
    {
        Node out;
        out.name = utf8Of(m_s.name(n));
        const ScratchNode& sn = m_s.node(n);
        out.attributes.reserve(sn.attrEnd - sn.attrBegin);
        for (std::size_t a = sn.attrBegin; a < sn.attrEnd; ++a)
            out.attributes.push_back(Attribute{utf8Of(m_s.attrName(a)), utf8Of(m_s.attrValue(a))});
        for (std::size_t c = n + 1; c < sn.end; c = m_s.node(c).end)
            out.children.push_back(node(c));
        return out;
    }

private:
    // The children of one node, read front to back.
    class Children {
    public:
        Children(const Scratch& s, std::size_t n) : m_s(s), m_at(n + 1), m_end(s.node(n).end) {}
        bool done() const { return m_at >= m_end; }
        std::size_t at() const { return m_at; }
        bool is(Element e) const { return !done() && m_s.name(m_at) == nameOf(e); }
        void next() { m_at = m_s.node(m_at).end; }

    private:
        const Scratch& m_s;
        std::size_t m_at, m_end;
    };

    // A value child named `e`: its one attribute "Value", no children.
    bool value(Children& c, Element e, u16string_view& out) const
    {
        if (!c.is(e))
            return false;
        const std::size_t n = c.at();
        if (m_s.attrCount(n) != 1 || m_s.hasChildren(n))
            return false;
        const std::size_t a = m_s.node(n).attrBegin;
        if (m_s.attrName(a) != u16string_view(vocab::kValue))
            return false;
        out = m_s.attrValue(a);
        c.next();
        return true;
    }
    bool real(Children& c, Element e, Real& out) const
    {
        const std::size_t n = c.at();
        u16string_view v;
        if (!value(c, e, v))
            return false;
        // A text that is no number: noted, for the reader to refuse.
        m_s.noteNumber(n, m_s.node(n).attrBegin, readReal(v, 6, 0, out));
        return true;
    }
    template <class Enum>
    bool enumeration(Children& c, Element e, Enum& out) const
    {
        u16string_view v;
        return value(c, e, v) && readEnum(v, out);
    }
    bool flag(Children& c, Element e, bool& out) const
    {
        u16string_view v;
        if (!value(c, e, v))
            return false;
        out = v == u16string_view(vocab::kTrue);
        return out || v == u16string_view(vocab::kFalse);
    }
    // A caller's text, "NULL" when it was empty; never empty itself.
    bool textOrNull(Children& c, Element e, std::string& out) const
    {
        u16string_view v;
        if (!value(c, e, v) || v.empty())
            return false;
        if (v != u16string_view(vocab::kNull))
            out = utf8Of(v);
        return true;
    }
    bool text(Children& c, Element e, std::string& out) const
    {
        u16string_view v;
        if (!value(c, e, v))
            return false;
        out = utf8Of(v);
        return true;
    }

    // A coordinate element named `e`: "X", "Y", "Z", no children.
    bool point(Children& c, Element e, Vector3& out) const
    {
        if (!c.is(e))
            return false;
        const std::size_t n = c.at();
        if (m_s.attrCount(n) != 3 || m_s.hasChildren(n))
            return false;
        bool seen[3] = {false, false, false};
        for (std::size_t a = m_s.node(n).attrBegin; a < m_s.node(n).attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const int axis = name == u16string_view(vocab::kX)   ? 0
                             : name == u16string_view(vocab::kY) ? 1
                             : name == u16string_view(vocab::kZ) ? 2
                                                                 : -1;
            if (axis < 0 || seen[axis])
                return false;
            seen[axis] = true;
            Real& r = axis == 0 ? out.x : axis == 1 ? out.y : out.z;
            m_s.noteNumber(n, a, readReal(m_s.attrValue(a), 8, 15, r));
        }
        c.next();
        return true;
    }

    bool noAttributes(std::size_t n) const { return m_s.attrCount(n) == 0; }

    bool display(std::size_t n, DisplayInformation& d) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (c.is(Element::DisplayPoint)) {
            Placement p;
            if (!point(c, Element::DisplayPoint, p.point) || !point(c, Element::DisplayPlaneNormal, p.planeNormal) ||
                !point(c, Element::PrimaryDirection, p.primaryDirection))
                return false;
            d.placement = std::move(p);
        }
        while (!c.done()) {
            Leader l;
            if (!point(c, Element::LeaderHeadPoint, l.head) || !point(c, Element::LeaderTailPoint, l.tail))
                return false;
            d.leaders.push_back(std::move(l));
        }
        return true;
    }

    // Display information elements to the end of the children.
    bool displays(Children& c, std::vector<DisplayInformation>& out) const
    {
        for (; !c.done(); c.next()) {
            DisplayInformation d;
            if (!c.is(Element::DisplayInformation) || !display(c.at(), d))
                return false;
            out.push_back(std::move(d));
        }
        return true;
    }

    bool line(std::size_t n, DimensionLine& l) const
    {
        Children c(m_s, n);
        return noAttributes(n) && point(c, Element::StartExtremity, l.start) &&
               point(c, Element::EndExtremity, l.end) && c.done();
    }

    bool dimension(std::size_t n, Dimension& d) const
    {
        const ScratchNode& sn = m_s.node(n);
        for (std::size_t a = sn.attrBegin; a < sn.attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const u16string_view v = m_s.attrValue(a);
            if (name == u16string_view(vocab::kName) && !v.empty())
                d.name = utf8Of(v);
            else if (name == u16string_view(vocab::kVisibility) && v == u16string_view(vocab::kFalse))
                d.hidden = true;
            else
                return false;
        }
        Children c(m_s, n);
        u16string_view validity;
        if (!enumeration(c, Element::DimensionType, d.mainType) ||
            !enumeration(c, Element::DimensionSubType, d.subType) || !real(c, Element::DimensionValue, d.value) ||
            !real(c, Element::DimTolUpperLimit, d.upperLimit) || !real(c, Element::DimTolLowerLimit, d.lowerLimit) ||
            !real(c, Element::DimTolPrecision, d.precision) || !textOrNull(c, Element::TolAlphaNumUval, d.upperText) ||
            !textOrNull(c, Element::TolAlphaNumLval, d.lowerText) || !textOrNull(c, Element::Note, d.note) ||
            !value(c, Element::DimensionValidity, validity) || !readInt(validity, d.validity))
            return false;
        for (; !c.done(); c.next()) {
            if (c.is(Element::DisplayInformation)) {
                DisplayInformation di;
                if (!display(c.at(), di))
                    return false;
                d.presentation.emplace_back(std::move(di));
            } else if (c.is(Element::DimensionLineExtremities)) {
                DimensionLine l;
                if (!line(c.at(), l))
                    return false;
                d.presentation.emplace_back(std::move(l));
            } else {
                return false;
            }
        }
        return true;
    }

    bool tolerance(std::size_t n, GeometricTolerance& t) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (!enumeration(c, Element::ToleranceType, t.type) || !enumeration(c, Element::ModDiaType, t.valueType) ||
            !real(c, Element::ToleranceMagnitude, t.magnitude) ||
            !real(c, Element::ToleranceRefinement, t.refinement) || !real(c, Element::RateUnit1, t.rateUnit1) ||
            !real(c, Element::RateUnit2, t.rateUnit2) || !enumeration(c, Element::ZoneModifier1, t.modifier1) ||
            !enumeration(c, Element::ZoneModifier2, t.modifier2) ||
            !real(c, Element::ProjectedMagnitude, t.projectedMagnitude) ||
            !real(c, Element::ProfileShift, t.profileShift) || !flag(c, Element::AllAround, t.allAround) ||
            !textOrNull(c, Element::Note, t.note) || !flag(c, Element::Semantic, t.semantic))
            return false;
        while (c.is(Element::CompModDiaType)) {
            CompositeTolerance p;
            if (!enumeration(c, Element::CompModDiaType, p.valueType) ||
                !real(c, Element::CompTolMagnitude, p.magnitude) || !real(c, Element::CompRateUnit1, p.rateUnit1) ||
                !real(c, Element::CompRateUnit2, p.rateUnit2) || !enumeration(c, Element::CompZoneModifier, p.modifier))
                return false;
            t.composites.push_back(std::move(p));
        }
        for (; !c.done(); c.next()) {
            if (c.is(Element::DisplayInformation)) {
                DisplayInformation di;
                if (!display(c.at(), di))
                    return false;
                t.attached.emplace_back(std::move(di));
            } else if (c.is(Element::DatumTarget)) {
                DatumTarget dt;
                if (!datumTarget(c.at(), dt))
                    return false;
                t.attached.emplace_back(std::move(dt));
            } else {
                return false;
            }
        }
        return true;
    }

    bool datumTarget(std::size_t n, DatumTarget& t) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (!enumeration(c, Element::Type, t.type) || !textOrNull(c, Element::Note, t.note) ||
            !textOrNull(c, Element::Name, t.name))
            return false;
        if (c.is(Element::OrientationPosition1)) {
            Vector3 p;
            if (!point(c, Element::OrientationPosition1, p))
                return false;
            t.position1 = std::move(p);
        }
        if (c.is(Element::OrientationPosition2)) {
            Vector3 p;
            if (!point(c, Element::OrientationPosition2, p))
                return false;
            t.position2 = std::move(p);
        }
        return displays(c, t.displays);
    }

    // "Field_<index>" with the index as "%d" writes it.
    bool fieldIndex(u16string_view name, int& index) const
    {
        const u16string_view prefix = nameOf(Element::Field);
        return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
               readInt(name.substr(prefix.size()), index);
    }

    bool roughness(std::size_t n, Roughness& r) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (c.is(Element::Fields)) {
            const std::size_t f = c.at();
            int count = 0;
            if (m_s.attrCount(f) != 1 || m_s.hasChildren(f) ||
                m_s.attrName(m_s.node(f).attrBegin) != u16string_view(vocab::kCount) ||
                !readInt(m_s.attrValue(m_s.node(f).attrBegin), count))
                return false;
            r.fieldCount = count;
            c.next();
        }
        RoughnessField field;
        while (!c.done() && fieldIndex(m_s.name(c.at()), field.index)) {
            const std::size_t f = c.at();
            if (m_s.attrCount(f) != 1 || m_s.hasChildren(f) ||
                m_s.attrName(m_s.node(f).attrBegin) != u16string_view(vocab::kValue))
                return false;
            field.text = utf8Of(m_s.attrValue(m_s.node(f).attrBegin));
            r.fields.push_back(std::move(field));
            field = RoughnessField();
            c.next();
        }
        while (c.is(Element::ApplicabilityType)) {
            RoughnessFooter footer;
            if (!enumeration(c, Element::ApplicabilityType, footer.applicability) ||
                !enumeration(c, Element::ObtentionType, footer.obtention) ||
                !real(c, Element::ScaleFactor, footer.scale))
                return false;
            r.footers.push_back(std::move(footer));
        }
        return displays(c, r.displays);
    }

    bool textAnnotation(std::size_t n, std::string& t, std::vector<DisplayInformation>& d) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        return text(c, Element::Text, t) && displays(c, d);
    }

    bool camera(std::size_t n, Camera& cam) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (!textOrNull(c, Element::Name, cam.name) || !enumeration(c, Element::Type, cam.type) ||
            !real(c, Element::ViewAngle, cam.viewAngle) || !real(c, Element::Zoom, cam.zoom))
            return false;
        if (c.done())
            return true;
        CameraVectors v;
        if (!point(c, Element::Origin, v.origin) || !point(c, Element::TargetPosition, v.target) ||
            !point(c, Element::ViewDirection, v.viewDirection) ||
            !point(c, Element::ViewDirectionNormal, v.viewDirectionNormal) || !c.done())
            return false;
        cam.vectors = std::move(v);
        return true;
    }

    bool plane(std::size_t n, ClippingPlane& p) const
    {
        Children c(m_s, n);
        return noAttributes(n) && point(c, Element::ClippingPlaneOrigin, p.origin) &&
               point(c, Element::ClippingPlaneNormal, p.normal) && c.done();
    }

    bool capture(std::size_t n, Capture& cap) const
    {
        const ScratchNode& sn = m_s.node(n);
        for (std::size_t a = sn.attrBegin; a < sn.attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const u16string_view v = m_s.attrValue(a);
            if (name == u16string_view(vocab::kName) && !v.empty())
                cap.name = utf8Of(v);
            else if (name == u16string_view(vocab::kVisibility) && v == u16string_view(vocab::kFalse))
                cap.hidden = true;
            else if (name == u16string_view(vocab::kCurrent) && v == u16string_view(vocab::kTrue))
                cap.current = true;
            else
                return false;
        }
        Children c(m_s, n);
        while (c.is(Element::HiddenText)) {
            std::string t;
            if (!text(c, Element::HiddenText, t) || t.empty())
                return false;
            cap.hiddenTexts.push_back(std::move(t));
        }
        for (; !c.done(); c.next()) {
            if (c.is(Element::CameraProperties)) {
                Camera cam;
                if (!camera(c.at(), cam))
                    return false;
                cap.views.emplace_back(std::move(cam));
            } else if (c.is(Element::ClippingPlaneInformation)) {
                ClippingPlane p;
                if (!plane(c.at(), p))
                    return false;
                cap.views.emplace_back(std::move(p));
            } else {
                return false;
            }
        }
        return true;
    }

    const Scratch& m_s;
};

} // namespace

Item buildItem(const Scratch& scratch, std::size_t n) { return Builder(scratch).item(n); }

} // namespace reading
} // namespace pmi
} // namespace zorv
