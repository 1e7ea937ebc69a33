// SPDX-License-Identifier: Apache-2.0
#include "pmi/read/Builder.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "pmi/read/Values.h"

namespace zorv {
namespace pmi {
namespace reading {

namespace {

using vocab::Content;
using vocab::Link;
using vocab::Occurs;

// A new last alternative `T` of a vector of variants.
template <class T, class Variant>
T& add(std::vector<Variant>& v)
{
    return std::get<T>(v.emplace_back(std::in_place_type<T>));
}

// Turns node `n` of the scratch into typed values. The order of the children
// and their attributes come from the format's table (format/Vocabulary.h):
// children() walks a node's children along its element's list and hands each
// to a function of the type being built, which takes its value. Every
// function returns false, leaving its output unfinished, as soon as the
// content is not what the writers make of those values.
class Builder {
public:
    explicit Builder(const Scratch& s) : m_s(s) {}

    Item item(std::size_t n) const
    {
        switch (itemElement(m_s.name(n))) {
        case Element::DimensionAnnotation: return typed<Dimension>(n, &Builder::dimension);
        case Element::GeomtolAnnotation: return typed<GeometricTolerance>(n, &Builder::tolerance);
        case Element::DatumTarget: return typed<DatumTarget>(n, &Builder::datumTarget);
        case Element::RoughnessAnnotation: return typed<Roughness>(n, &Builder::roughness);
        case Element::TextAnnotation: return typed<Text>(n, &Builder::textual<Element::TextAnnotation, Text>);
        case Element::FlagnoteAnnotation:
            return typed<FlagNote>(n, &Builder::textual<Element::FlagnoteAnnotation, FlagNote>);
        case Element::Capture: return typed<Capture>(n, &Builder::capture);
        default: return node(n);
        }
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
    // The root's child of this name, Unknown for a name outside the format.
    static Element itemElement(u16string_view name)
    {
        constexpr const Content& root = *vocab::contentOf(Element::Document);
        for (std::size_t i = 0; i < root.childCount; ++i)
            if (same(name, vocab::nameView(root.children[i].element)))
                return root.children[i].element;
        return Element::Unknown;
    }

    // Built in place in the item returned, which is never moved (one object
    // returned by name): a moved item is a copy of every one of its fields.
    template <class T>
    Item typed(std::size_t n, bool (Builder::*build)(std::size_t, T&) const) const
    {
        Item out(std::in_place_type<T>);
        if (!(this->*build)(n, *std::get_if<T>(&out)))
            out = node(n);
        return out;
    }

    // ---- The table's lists ----------------------------------------------------------

    // Whether child `c` is named `e` ("Field_<index>" for the fields).
    bool named(std::size_t c, Element e) const
    {
        int index = 0;
        return e == Element::Field ? fieldIndex(m_s.name(c), index) : same(m_s.name(c), vocab::nameView(e));
    }

    // The attributes of `n` by E's rules, each handed to take(rule name,
    // value); false for one that E has no rule for, or of a value that the
    // writers never write.
    template <Element E, class Take>
    bool attributes(std::size_t n, Take&& take) const
    {
        constexpr const Content& content = *vocab::contentOf(E);
        const ScratchNode& sn = m_s.node(n);
        for (std::size_t a = sn.attrBegin; a < sn.attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const vocab::AttributeRule* rule = content.attributes;
            const vocab::AttributeRule* const end = rule + content.attributeCount;
            while (rule != end && !same(name, rule->name))
                ++rule;
            const u16string_view v = m_s.attrValue(a);
            if (rule == end || (rule->only != nullptr ? !same(v, rule->only) : v.empty()))
                return false;
            take(rule->name, v);
        }
        return true;
    }

    // The children of `n`, along E's list: each run as often as it may
    // stand, each child of a run in its place. take(element, child) takes one
    // child's value; false for a child out of place, a run that must stand
    // and does not, a child left over, or one that take() refuses.
    template <Element E, class Take>
    bool children(std::size_t n, Take&& take) const
    {
        constexpr const Content& content = *vocab::contentOf(E);
        const vocab::Child* const end = content.children + content.childCount;
        std::size_t at = n + 1;
        const std::size_t stop = m_s.node(n).end;
        for (const vocab::Child* run = content.children; run != end;) {
            const vocab::Child* next = run + 1;
            while (next != end && next->link != Link::Next)
                ++next;
            bool stood = false;
            while (at < stop) {
                // The alternative that this child begins, if any.
                const vocab::Child* alt = run;
                while (alt != next && (alt->link == Link::Joined || !named(at, alt->element)))
                    ++alt;
                if (alt == next)
                    break;
                // It, and the children joined to it, each in its place.
                if (!take(alt->element, at))
                    return false;
                at = m_s.node(at).end;
                for (++alt; alt != next && alt->link == Link::Joined; ++alt) {
                    if (at >= stop || !named(at, alt->element) || !take(alt->element, at))
                        return false;
                    at = m_s.node(at).end;
                }
                stood = true;
                if (run->occurs != Occurs::Repeats)
                    break;
            }
            if (!stood && run->occurs == Occurs::Once)
                return false;
            run = next;
        }
        return at >= stop;
    }

    // A container without attributes: its children along E's list.
    template <Element E, class Take>
    bool container(std::size_t n, Take&& take) const
    {
        return attributes<E>(n, [](const XMLCh*, u16string_view) {}) && children<E>(n, std::forward<Take>(take));
    }

    // ---- Values -------------------------------------------------------------------

    // The one attribute `name` of a node without children.
    bool only(std::size_t n, const XMLCh* name, u16string_view& out) const
    {
        if (m_s.attrCount(n) != 1 || m_s.hasChildren(n))
            return false;
        const std::size_t a = m_s.node(n).attrBegin;
        if (!same(m_s.attrName(a), name))
            return false;
        out = m_s.attrValue(a);
        return true;
    }
    bool value(std::size_t n, u16string_view& out) const { return only(n, vocab::kValue, out); }

    // The value of value child `n` of element `e`, in the table's form for `e`.
    bool get(Element, std::size_t n, Real& out) const
    {
        u16string_view v;
        if (!value(n, v))
            return false;
        // A text that is no number: noted, for the reader to refuse.
        m_s.noteNumber(n, m_s.node(n).attrBegin, readReal(v, 6, 0, out));
        return true;
    }
    bool get(Element, std::size_t n, int& out) const
    {
        u16string_view v;
        return value(n, v) && readInt(v, out);
    }
    template <class Enum, class = std::enable_if_t<std::is_enum_v<Enum>>>
    bool get(Element, std::size_t n, Enum& out) const
    {
        u16string_view v;
        return value(n, v) && readEnum(v, out);
    }
    bool get(Element, std::size_t n, bool& out) const
    {
        u16string_view v;
        if (!value(n, v))
            return false;
        out = same(v, vocab::kTrue);
        return out || same(v, vocab::kFalse);
    }
    // A caller's text: as given, or "NULL" for an empty one (so never empty).
    bool get(Element e, std::size_t n, std::string& out) const
    {
        u16string_view v;
        if (!value(n, v))
            return false;
        if (vocab::kElements[static_cast<std::size_t>(e)].form != ValueForm::TextOrNull) {
            out = utf8Of(v);
            return true;
        }
        if (v.empty())
            return false;
        if (!same(v, vocab::kNull))
            out = utf8Of(v);
        return true;
    }
    // A coordinate element: "X", "Y", "Z", no children.
    bool get(Element, std::size_t n, Vector3& out) const
    {
        if (m_s.attrCount(n) != 3 || m_s.hasChildren(n))
            return false;
        bool seen[3] = {false, false, false};
        for (std::size_t a = m_s.node(n).attrBegin; a < m_s.node(n).attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const int axis = same(name, vocab::kX) ? 0 : same(name, vocab::kY) ? 1 : same(name, vocab::kZ) ? 2 : -1;
            if (axis < 0 || seen[axis])
                return false;
            seen[axis] = true;
            Real& r = axis == 0 ? out.x : axis == 1 ? out.y : out.z;
            m_s.noteNumber(n, a, readReal(m_s.attrValue(a), 8, 15, r));
        }
        return true;
    }

    // "Field_<index>" with the index as "%d" writes it.
    static bool fieldIndex(u16string_view name, int& index)
    {
        const u16string_view prefix = nameOf(Element::Field);
        return name.size() > prefix.size() && same(name.substr(0, prefix.size()), prefix) &&
               readInt(name.substr(prefix.size()), index);
    }

    // ---- The types ------------------------------------------------------------------

    bool display(std::size_t n, DisplayInformation& d) const
    {
        return container<Element::DisplayInformation>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::DisplayPoint: return get(e, c, d.placement.emplace().point);
            case Element::DisplayPlaneNormal: return get(e, c, d.placement->planeNormal);
            case Element::PrimaryDirection: return get(e, c, d.placement->primaryDirection);
            case Element::LeaderHeadPoint: return get(e, c, d.leaders.emplace_back().head);
            case Element::LeaderTailPoint: return get(e, c, d.leaders.back().tail);
            default: return false;
            }
        });
    }

    bool line(std::size_t n, DimensionLine& l) const
    {
        return container<Element::DimensionLineExtremities>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::StartExtremity: return get(e, c, l.start);
            case Element::EndExtremity: return get(e, c, l.end);
            default: return false;
            }
        });
    }

    bool dimension(std::size_t n, Dimension& d) const
    {
        const auto attribute = [&](const XMLCh* name, u16string_view v) {
            if (name == vocab::kName)
                d.name = utf8Of(v);
            else
                d.hidden = true;
        };
        return attributes<Element::DimensionAnnotation>(n, attribute) &&
               children<Element::DimensionAnnotation>(n, [&](Element e, std::size_t c) {
                   switch (e) {
                   case Element::DimensionType: return get(e, c, d.mainType);
                   case Element::DimensionSubType: return get(e, c, d.subType);
                   case Element::DimensionValue: return get(e, c, d.value);
                   case Element::DimTolUpperLimit: return get(e, c, d.upperLimit);
                   case Element::DimTolLowerLimit: return get(e, c, d.lowerLimit);
                   case Element::DimTolPrecision: return get(e, c, d.precision);
                   case Element::TolAlphaNumUval: return get(e, c, d.upperText);
                   case Element::TolAlphaNumLval: return get(e, c, d.lowerText);
                   case Element::Note: return get(e, c, d.note);
                   case Element::DimensionValidity: return get(e, c, d.validity);
                   case Element::DisplayInformation: return display(c, add<DisplayInformation>(d.presentation));
                   case Element::DimensionLineExtremities: return line(c, add<DimensionLine>(d.presentation));
                   default: return false;
                   }
               });
    }

    bool tolerance(std::size_t n, GeometricTolerance& t) const
    {
        return container<Element::GeomtolAnnotation>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::ToleranceType: return get(e, c, t.type);
            case Element::ModDiaType: return get(e, c, t.valueType);
            case Element::ToleranceMagnitude: return get(e, c, t.magnitude);
            case Element::ToleranceRefinement: return get(e, c, t.refinement);
            case Element::RateUnit1: return get(e, c, t.rateUnit1);
            case Element::RateUnit2: return get(e, c, t.rateUnit2);
            case Element::ZoneModifier1: return get(e, c, t.modifier1);
            case Element::ZoneModifier2: return get(e, c, t.modifier2);
            case Element::ProjectedMagnitude: return get(e, c, t.projectedMagnitude);
            case Element::ProfileShift: return get(e, c, t.profileShift);
            case Element::AllAround: return get(e, c, t.allAround);
            case Element::Note: return get(e, c, t.note);
            case Element::Semantic: return get(e, c, t.semantic);
            case Element::CompModDiaType: return get(e, c, t.composites.emplace_back().valueType);
            case Element::CompTolMagnitude: return get(e, c, t.composites.back().magnitude);
            case Element::CompRateUnit1: return get(e, c, t.composites.back().rateUnit1);
            case Element::CompRateUnit2: return get(e, c, t.composites.back().rateUnit2);
            case Element::CompZoneModifier: return get(e, c, t.composites.back().modifier);
            case Element::DisplayInformation: return display(c, add<DisplayInformation>(t.attached));
            case Element::DatumTarget: return datumTarget(c, add<DatumTarget>(t.attached));
            default: return false;
            }
        });
    }

    bool datumTarget(std::size_t n, DatumTarget& t) const
    {
        return container<Element::DatumTarget>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::Type: return get(e, c, t.type);
            case Element::Note: return get(e, c, t.note);
            case Element::Name: return get(e, c, t.name);
            case Element::OrientationPosition1: return get(e, c, t.position1.emplace());
            case Element::OrientationPosition2: return get(e, c, t.position2.emplace());
            case Element::DisplayInformation: return display(c, t.displays.emplace_back());
            default: return false;
            }
        });
    }

    bool roughness(std::size_t n, Roughness& r) const
    {
        return container<Element::RoughnessAnnotation>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::Fields: {
                u16string_view v;
                return only(c, vocab::kCount, v) && readInt(v, r.fieldCount.emplace());
            }
            case Element::Field: {
                RoughnessField& f = r.fields.emplace_back();
                return fieldIndex(m_s.name(c), f.index) && get(e, c, f.text);
            }
            case Element::ApplicabilityType: return get(e, c, r.footers.emplace_back().applicability);
            case Element::ObtentionType: return get(e, c, r.footers.back().obtention);
            case Element::ScaleFactor: return get(e, c, r.footers.back().scale);
            case Element::DisplayInformation: return display(c, r.displays.emplace_back());
            default: return false;
            }
        });
    }

    // A free text or a flag note.
    template <Element E, class T>
    bool textual(std::size_t n, T& t) const
    {
        return container<E>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::Text: return get(e, c, t.text);
            case Element::DisplayInformation: return display(c, t.displays.emplace_back());
            default: return false;
            }
        });
    }

    bool camera(std::size_t n, Camera& cam) const
    {
        return container<Element::CameraProperties>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::Name: return get(e, c, cam.name);
            case Element::Type: return get(e, c, cam.type);
            case Element::ViewAngle: return get(e, c, cam.viewAngle);
            case Element::Zoom: return get(e, c, cam.zoom);
            case Element::Origin: return get(e, c, cam.vectors.emplace().origin);
            case Element::TargetPosition: return get(e, c, cam.vectors->target);
            case Element::ViewDirection: return get(e, c, cam.vectors->viewDirection);
            case Element::ViewDirectionNormal: return get(e, c, cam.vectors->viewDirectionNormal);
            default: return false;
            }
        });
    }

    bool plane(std::size_t n, ClippingPlane& p) const
    {
        return container<Element::ClippingPlaneInformation>(n, [&](Element e, std::size_t c) {
            switch (e) {
            case Element::ClippingPlaneOrigin: return get(e, c, p.origin);
            case Element::ClippingPlaneNormal: return get(e, c, p.normal);
            default: return false;
            }
        });
    }

    bool capture(std::size_t n, Capture& cap) const
    {
        const auto attribute = [&](const XMLCh* name, u16string_view v) {
            if (name == vocab::kName)
                cap.name = utf8Of(v);
            else if (name == vocab::kVisibility)
                cap.hidden = true;
            else
                cap.current = true;
        };
        return attributes<Element::Capture>(n, attribute) &&
               children<Element::Capture>(n, [&](Element e, std::size_t c) {
                   switch (e) {
                   case Element::HiddenText: {
                       // Empty hidden texts are not written.
                       std::string& t = cap.hiddenTexts.emplace_back();
                       return get(e, c, t) && !t.empty();
                   }
                   case Element::CameraProperties: return camera(c, add<Camera>(cap.views));
                   case Element::ClippingPlaneInformation: return plane(c, add<ClippingPlane>(cap.views));
                   default: return false;
                   }
               });
    }

    const Scratch& m_s;
};

} // namespace

Item buildItem(const Scratch& scratch, std::size_t n) { return Builder(scratch).item(n); }

} // namespace reading
} // namespace pmi
} // namespace zorv
