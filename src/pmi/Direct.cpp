// SPDX-License-Identifier: Apache-2.0
// The typed API's own writing (Direct.h).
//
// One walk over each item, in the order of the classic operations that
// classicWriter() calls for it, serves twice: the checker follows it to
// raise what the build would raise, the emitter to write the bytes that
// the library's own serializer writes for the DOM the build would make
// (PrettyXml.cpp): each start tag on a line of its own, two spaces a level,
// a blank line before each child of the root and before its end tag, an
// element without children closed in its start tag, the attributes of an
// element in the DOM's order (sorted by their UTF-16 units, a name given
// twice keeping its first place and its last value).

#include "pmi/Direct.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include <xercesc/util/XMLChar.hpp>

#include "DocumentDepth.h"
#include "Errors.h"
#include "NumberText.h"
#include "TextConversion.h"
#include "format/Vocabulary.h"
#include "pmi/Text.h"
#include "prettyxml/Escaping.h"
#include "prettyxml/NameCache.h"
#include "prettyxml/OutputBuffer.h"
#include "prettyxml/PrettyXml.h"

// Turns typed items straight into XML bytes and checks the same items beforehand. Walk breaks an
// item into open, attribute and close calls; check() runs it over Checker, which writes nothing,
// and ItemWriter over its Impl, which the walk calls back. Free-form Nodes skip that breakdown:
// each side goes through the tree with its own stack. An ItemWriter needs begin(), then item() for
// each child of the root, then end(), because the depth and the unfinished start tag carry over
// from call to call. The emitter takes names and encoding as checked, so checkRoot() and check(),
// given the same scale, belong before it.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {
namespace direct {

namespace {

namespace vocab = zorv::detail::vocab;
using zorv::detail::Escaping;
using zorv::detail::NameCache;
using zorv::detail::OutputBuffer;

// The operation named in the errors for invalid element and attribute names.
constexpr const char* kOperation = "zorv::pmi::save";

// True also for a Real that is not a number and whose text is empty: there is no value to format,
// so the empty text itself is written.
bool hasText(const Real& r) { return !r.text().empty() || !r.isNumber(); }

// The angular dimension sub-types, whose values are written as given
// (AnnotationWriters.cpp).
bool isAngular(ZORVPMIDimensionType subType)
{
    const std::int32_t n = subType;
    return n == 4 || n == 15 || n == 21;
}

// "Field_<index>", as the roughness writer names a field.
struct FieldName {
    // Room to spare: the prefix takes 6 units, a 32-bit index at most 11 with its sign, and the
    // terminating zero one more.
    XMLCh text[32];
    explicit FieldName(int index)
    {
        // The prefix comes from the vocabulary row, so the name follows the table. Index 3 gives
        // "Field_" and then "3", with the zero at position 7.
        const XMLCh* prefix = vocab::name(Element::Field);
        std::size_t n = std::char_traits<XMLCh>::length(prefix);
        std::char_traits<XMLCh>::copy(text, prefix, n);
        const zorv::detail::Number digits(index);
        for (const XMLCh* d = digits.c_str(); *d != 0; ++d)
            text[n++] = *d;
        text[n] = 0;
    }
};

// ---- The walk ---------------------------------------------------------------------
//
// Out is the checker or the emitter. Elements are opened and closed with
// their vocabulary names; the attributes of an element come in the DOM's
// order, which for the vocabulary is known here ("Current" < "Name" <
// "Visibility"; "X" < "Y" < "Z").

template <class Out>
class Walk {
public:
    // Must do no more than store the reference: Impl passes itself here while it is still being
    // constructed.
    Walk(Out& out, double scale) : m_out(out), m_scale(scale) {}

    void item(const Item& item)
    {
        // The item's alternative picks the write() overload, so a new kind of item does not
        // compile until it has one.
        std::visit([&](const auto& x) { write(x); }, item);
    }

private:
    using E = Element;

    static const XMLCh* name(E e) { return vocab::name(e); }

    // Hands over both forms of a number: `r` with its own text, and `scaled`, which is formatted
    // when that text is not used. The Out decides between them.
    void value(E e, const Real& r, double scaled)
    {
        m_out.open(name(e));
        m_out.number(vocab::kValue, r, scaled, 6, 0);
        m_out.close(name(e));
    }
    void value(E e, const Real& r) { value(e, r, r * m_scale); }
    // For quantities that the length scale must not touch, such as angles, a zoom or a precision.
    void unscaled(E e, const Real& r) { value(e, r, r.value()); }
    template <class Enum>
    void enumValue(E e, Enum v)
    {
        m_out.open(name(e));
        m_out.enumName(vocab::kValue, ZORVPMIEnumUtils::ToString(v));
        m_out.close(name(e));
    }
    void word(E e, const XMLCh* w)
    {
        m_out.open(name(e));
        m_out.word(vocab::kValue, w);
        m_out.close(name(e));
    }
    void flag(E e, bool b) { word(e, b ? vocab::kTrue : vocab::kFalse); }
    // An empty string becomes the fixed word NULL. A caller's text "NULL" gives the same bytes, so
    // the output does not tell the two apart.
    void textOrNull(E e, const std::string& s, const char* what)
    {
        m_out.open(name(e));
        if (s.empty())
            m_out.word(vocab::kValue, vocab::kNull);
        else
            m_out.text(vocab::kValue, s, what);
        m_out.close(name(e));
    }
    // The factor is separate from m_scale because unit vectors pass 1.0: at scale 25.4 a normal
    // (0, 0, 1) must stay (0, 0, 1), while a point (0, 0, 1) becomes (0, 0, 25.4).
    void point(E e, const Vector3& v, double factor)
    {
        m_out.open(name(e));
        m_out.number(vocab::kX, v.x, v.x * factor, 8, 15);
        m_out.number(vocab::kY, v.y, v.y * factor, 8, 15);
        m_out.number(vocab::kZ, v.z, v.z * factor, 8, 15);
        m_out.close(name(e));
    }
    void point(E e, const Vector3& v) { point(e, v, m_scale); }

    // ---- Presentation ---------------------------------------------------------------

    void write(const DisplayInformation& d)
    {
        m_out.open(name(E::DisplayInformation));
        // The point and its two directions stand together or not at all, which is how the
        // vocabulary joins them.
        if (d.placement) {
            point(E::DisplayPoint, d.placement->point);
            point(E::DisplayPlaneNormal, d.placement->planeNormal, 1.0);
            point(E::PrimaryDirection, d.placement->primaryDirection, 1.0);
        }
        // Each tail follows its own head directly; nothing but this order pairs them in the
        // output.
        for (const Leader& l : d.leaders) {
            point(E::LeaderHeadPoint, l.head);
            point(E::LeaderTailPoint, l.tail);
        }
        m_out.close(name(E::DisplayInformation));
    }

    void write(const DimensionLine& l)
    {
        m_out.open(name(E::DimensionLineExtremities));
        point(E::StartExtremity, l.start);
        point(E::EndExtremity, l.end);
        m_out.close(name(E::DimensionLineExtremities));
    }

    void displays(const std::vector<DisplayInformation>& list)
    {
        for (const DisplayInformation& d : list)
            write(d);
    }

    // ---- Annotations ----------------------------------------------------------------

    void write(const Dimension& d)
    {
        const E self = E::DimensionAnnotation;
        m_out.open(name(self));
        // The emitter writes the walk's attributes as they come, without sorting, so the name has
        // to stay ahead of the visibility. An empty name leaves the attribute out.
        if (!d.name.empty())
            m_out.text(vocab::kName, d.name, "a dimension's name");
        if (d.hidden)
            m_out.word(vocab::kVisibility, vocab::kFalse);
        enumValue(E::DimensionType, d.mainType);
        enumValue(E::DimensionSubType, d.subType);
        // At scale 25.4 a length of 2 is written as 50.8, while an angle of 90 stays 90. The
        // limits take the same factor as the value they belong to.
        const double factor = isAngular(d.subType) ? 1.0 : m_scale;
        value(E::DimensionValue, d.value, d.value * factor);
        value(E::DimTolUpperLimit, d.upperLimit, d.upperLimit * factor);
        value(E::DimTolLowerLimit, d.lowerLimit, d.lowerLimit * factor);
        unscaled(E::DimTolPrecision, d.precision);
        textOrNull(E::TolAlphaNumUval, d.upperText, "a dimension's upper text");
        textOrNull(E::TolAlphaNumLval, d.lowerText, "a dimension's lower text");
        textOrNull(E::Note, d.note, "a dimension's note");
        m_out.open(name(E::DimensionValidity));
        m_out.integer(vocab::kValue, d.validity);
        m_out.close(name(E::DimensionValidity));
        // Display informations and dimension lines may be mixed and keep the caller's order.
        for (const auto& part : d.presentation)
            std::visit([&](const auto& p) { write(p); }, part);
        m_out.close(name(self));
    }

    void write(const DatumTarget& t)
    {
        m_out.open(name(E::DatumTarget));
        enumValue(E::Type, t.type);
        textOrNull(E::Note, t.note, "a datum target's note");
        textOrNull(E::Name, t.name, "a datum target's name");
        if (t.position1)
            point(E::OrientationPosition1, *t.position1);
        if (t.position2)
            point(E::OrientationPosition2, *t.position2);
        displays(t.displays);
        m_out.close(name(E::DatumTarget));
    }

    void write(const GeometricTolerance& t)
    {
        m_out.open(name(E::GeomtolAnnotation));
        enumValue(E::ToleranceType, t.type);
        enumValue(E::ModDiaType, t.valueType);
        value(E::ToleranceMagnitude, t.magnitude);
        value(E::ToleranceRefinement, t.refinement);
        value(E::RateUnit1, t.rateUnit1);
        value(E::RateUnit2, t.rateUnit2);
        enumValue(E::ZoneModifier1, t.modifier1);
        enumValue(E::ZoneModifier2, t.modifier2);
        value(E::ProjectedMagnitude, t.projectedMagnitude);
        // Written as given at any scale, unlike the magnitudes and rate units before it.
        unscaled(E::ProfileShift, t.profileShift);
        flag(E::AllAround, t.allAround);
        textOrNull(E::Note, t.note, "a tolerance's note");
        flag(E::Semantic, t.semantic);
        // No element wraps a composite. Its start shows only by the next Comp_Mod_Dia_Type, so
        // these five must all be written each time and in this order.
        for (const CompositeTolerance& c : t.composites) {
            enumValue(E::CompModDiaType, c.valueType);
            value(E::CompTolMagnitude, c.magnitude);
            value(E::CompRateUnit1, c.rateUnit1);
            value(E::CompRateUnit2, c.rateUnit2);
            enumValue(E::CompZoneModifier, c.modifier);
        }
        // Holds display informations and datum targets. A datum target brings its own displays,
        // which makes this the deepest nesting the walk produces.
        for (const auto& part : t.attached)
            std::visit([&](const auto& p) { write(p); }, part);
        m_out.close(name(E::GeomtolAnnotation));
    }

    void write(const Roughness& r)
    {
        m_out.open(name(E::RoughnessAnnotation));
        // The count is the caller's own and is written as given; it is not derived from the number
        // of fields.
        if (r.fieldCount) {
            m_out.open(name(E::Fields));
            m_out.integer(vocab::kCount, *r.fieldCount);
            m_out.close(name(E::Fields));
        }
        for (const RoughnessField& f : r.fields) {
            const FieldName field(f.index);
            // The name is built in a local buffer and changes with the index, so it goes around
            // the cache that serves the vocabulary's names.
            m_out.openUncached(field.text);
            m_out.text(vocab::kValue, f.text, "a roughness field");
            // A field has no children, so its start tag is still unfinished here and the emitter
            // ends it with "/>" without looking at the name.
            m_out.close(field.text);
        }
        // As with the composites, nothing wraps a footer: three sibling elements in fixed order
        // make one.
        for (const RoughnessFooter& f : r.footers) {
            enumValue(E::ApplicabilityType, f.applicability);
            enumValue(E::ObtentionType, f.obtention);
            value(E::ScaleFactor, f.scale);
        }
        displays(r.displays);
        m_out.close(name(E::RoughnessAnnotation));
    }

    void write(const Text& t) { textAnnotation(E::TextAnnotation, t.text, "a text", t.displays); }
    void write(const FlagNote& t) { textAnnotation(E::FlagnoteAnnotation, t.text, "a flag note", t.displays); }
    // Shared by free texts and flag notes, which differ only in the outer element. An empty text
    // stays an empty value here and does not become NULL.
    void textAnnotation(E self, const std::string& text, const char* what, const std::vector<DisplayInformation>& list)
    {
        m_out.open(name(self));
        m_out.open(name(E::Text));
        m_out.text(vocab::kValue, text, what);
        m_out.close(name(E::Text));
        displays(list);
        m_out.close(name(self));
    }

    // ---- Views --------------------------------------------------------------------------

    void write(const Camera& c)
    {
        m_out.open(name(E::CameraProperties));
        textOrNull(E::Name, c.name, "a camera's name");
        enumValue(E::Type, c.type);
        unscaled(E::ViewAngle, c.viewAngle);
        unscaled(E::Zoom, c.zoom);
        if (c.vectors) {
            point(E::Origin, c.vectors->origin);
            point(E::TargetPosition, c.vectors->target);
            // Both view directions take the scale like the points before them; the vocabulary does
            // not mark them as unit vectors.
            point(E::ViewDirection, c.vectors->viewDirection);
            point(E::ViewDirectionNormal, c.vectors->viewDirectionNormal);
        }
        m_out.close(name(E::CameraProperties));
    }

    void write(const ClippingPlane& p)
    {
        m_out.open(name(E::ClippingPlaneInformation));
        point(E::ClippingPlaneOrigin, p.origin);
        // A unit vector, hence the factor 1.0 where the origin above takes the scale.
        point(E::ClippingPlaneNormal, p.normal, 1.0);
        m_out.close(name(E::ClippingPlaneInformation));
    }

    void write(const Capture& c)
    {
        m_out.open(name(E::Capture));
        // Current sorts before Name and Name before Visibility. Each is written only when it says
        // something: a capture that is visible and not current has neither flag.
        if (c.current)
            m_out.word(vocab::kCurrent, vocab::kTrue);
        if (!c.name.empty())
            m_out.text(vocab::kName, c.name, "a capture's name");
        if (c.hidden)
            m_out.word(vocab::kVisibility, vocab::kFalse);
        for (const std::string& h : c.hiddenTexts) {
            if (h.empty()) // the classic operation writes nothing for an empty text
                continue;
            m_out.open(name(E::HiddenText));
            m_out.text(vocab::kValue, h, "a capture's hidden text");
            m_out.close(name(E::HiddenText));
        }
        for (const auto& view : c.views)
            std::visit([&](const auto& v) { write(v); }, view);
        m_out.close(name(E::Capture));
    }

    // A Node brings names of its own and nests to any depth, so the Out handles the whole tree.
    void write(const Node& n) { m_out.node(n); }

    Out& m_out;
    double m_scale;
};

// ---- Names and attributes of Nodes ----------------------------------------------------

// A caller's name in UTF-16, checked to be an XML 1.0 Name.
std::u16string checkedName(const std::string& name, const char* utf8What, const char* nameWhat)
{
    // The encoding is checked first, so that the conversion and the name test work on well-formed
    // text.
    requireUtf8(name, utf8What);
    std::u16string units = utf16(name);
    if (!XMLChar1_0::isValidName(units.c_str()))
        zorv::detail::throwInvalidName(kOperation, nameWhat, units.c_str());
    return units;
}

// The attributes of a Node or the root in the DOM's order: by name, a name
// given twice where it came first with the value given last.
struct SortedAttribute {
    // `value` points into the caller's attribute list, so an entry is of use only while that list
    // lives. The name is a converted copy.
    std::u16string name;
    const std::string* value;
};

// Given b=1, a=2, b=3, the sort yields a=2, b=1, b=3; the second b then hands its value to the
// first, leaving a=2, b=3. `out` is cleared and refilled, so one vector can serve many elements.
void sortAttributes(const std::vector<Attribute>& attributes, std::vector<SortedAttribute>& out)
{
    out.clear();
    for (const Attribute& a : attributes)
        out.push_back({utf16(a.name), &a.value});
    // Stable, so that of equal names the last given comes last.
    std::stable_sort(out.begin(), out.end(),
                     [](const SortedAttribute& a, const SortedAttribute& b) { return a.name < b.name; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kept > 0 && out[kept - 1].name == out[i].name) {
            out[kept - 1].value = out[i].value;
            continue;
        }
        // Until a duplicate has been dropped both positions are the same, and moving a string onto
        // itself could lose its contents.
        if (kept != i)
            out[kept] = std::move(out[i]);
        ++kept;
    }
    out.resize(kept);
}

// A repeated name is not an error, since sortAttributes() merges it later. Every value is checked,
// even one that a later duplicate will replace.
void checkAttributes(const std::vector<Attribute>& attributes)
{
    for (const Attribute& a : attributes) {
        requireUtf8(a.name, "an attribute name");
        requireUtf8(a.value, "an attribute value");
        const std::u16string name = utf16(a.name);
        if (!XMLChar1_0::isValidName(name.c_str()))
            zorv::detail::throwInvalidName(kOperation, "attribute name", name.c_str());
    }
}

// ---- The checker ----------------------------------------------------------------------

class Checker {
public:
    // Numbers keep their own text only at a scale of exactly 1.0. Impl applies the same rule, and
    // the two must agree.
    explicit Checker(double scale) : m_keepTexts(scale == 1.0) {}

    // This and the next five calls carry vocabulary names, fixed words, enum names or integers and
    // none of the caller's strings, so there is nothing to check.
    void open(const XMLCh*) {}
    void openUncached(const XMLCh*) {}
    void close(const XMLCh*) {}
    void word(const XMLCh*, const XMLCh*) {}
    void enumName(const XMLCh*, const char*) {}
    void integer(const XMLCh*, int) {}
    // Checks the text just where the emitter would write it. At another scale the number is
    // formatted afresh and its text never reaches the output.
    void number(const XMLCh*, const Real& r, double, int, int) const
    {
        if (m_keepTexts && hasText(r))
            requireUtf8(r.text(), "a number's text");
    }
    void text(const XMLCh*, const std::string& s, const char* what) { requireUtf8(s, what); }

    // Iterative, so that no nesting overflows the stack; measures the depth.
    void node(const Node& root)
    {
        struct Frame {
            const Node* node;
            std::size_t next;
        };
        std::vector<Frame> path;
        path.push_back({&root, 0});
        // The root is visited before the loop because the loop visits only children. Each node is
        // therefore checked before its descendants, and the first error in document order is the
        // one raised.
        visit(root, 1);
        while (!path.empty()) {
            Frame& f = path.back();
            if (f.next == f.node->children.size()) {
                path.pop_back();
                continue;
            }
            // The child is taken and the index advanced before the push, which may move the frames
            // and leave `f` dangling. `child` refers into the tree and stays valid.
            const Node& child = f.node->children[f.next++];
            path.push_back({&child, 0});
            // With the child on the path its size is the child's level: 2 for a child of the item,
            // 3 for a grandchild.
            visit(child, path.size());
        }
    }

    // Counts the item itself as level 1; the document's root is not included.
    std::size_t depth() const { return m_deepest; }

private:
    void visit(const Node& n, std::size_t level)
    {
        (void)checkedName(n.name, "an element name", "element name");
        checkAttributes(n.attributes);
        m_deepest = std::max(m_deepest, level);
    }

    bool m_keepTexts;
    std::size_t m_deepest = 0;
};

} // namespace

// ---- The emitter ------------------------------------------------------------------------

class ItemWriter::Impl {
public:
    Impl(XMLFormatTarget& target, double scale)
        : m_memory(new Memory),
          m_out(target, m_memory->bytes),
          m_names(m_memory->names),
          m_keepTexts(scale == 1.0),
          m_walk(*this, scale)
    {
    }

    // Leaves the root's start tag unfinished, so that the first item closes it with ">" or, if
    // there is none, end() closes it with "/>".
    void begin(const std::vector<Attribute>& rootAttributes)
    {
        static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
        // One less than the array's size, to leave out the terminating zero.
        m_out.put(kDeclaration, sizeof kDeclaration - 1);
        open(vocab::name(Element::Document));
        attributes(rootAttributes);
    }

    // The depth is kept for node(), which passes it on when it refuses a tree that is too deep.
    void item(const Item& item, std::size_t documentDepth)
    {
        m_documentDepth = documentDepth;
        m_walk.item(item);
    }

    // After at least one item the end tag follows a blank line; with none the root ends as an
    // empty element. finish() has to come after the last byte is put.
    void end()
    {
        close(vocab::name(Element::Document));
        m_out.put('\n');
        m_out.finish();
    }

    // ---- What the walk calls ----------------------------------------------------------

    void open(const XMLCh* name)
    {
        startTag();
        (void)m_names.write(m_out, name); // the vocabulary's names are valid
    }
    void openUncached(const XMLCh* name)
    {
        startTag();
        Escaping::writeName(m_out, name);
    }
    // The depth is lowered first, so that the end tag is indented like its start tag. A pending
    // start tag means no child was written, since a child would have finished it. A null name
    // stands for the one in m_nodeName.
    void close(const XMLCh* name)
    {
        --m_depth;
        if (m_open) {
            m_out.put("/>");
            m_open = false;
            return;
        }
        m_out.newLine(m_depth == 0 ? 2 : 1, m_depth);
        m_out.put("</");
        if (name == nullptr)
            Escaping::writeName(m_out, m_nodeName.c_str());
        else
            (void)m_names.write(m_out, name);
        m_out.put('>');
    }

    void word(const XMLCh* attribute, const XMLCh* w)
    {
        startAttribute(attribute);
        (void)Escaping::writeValue(m_out, w, std::char_traits<XMLCh>::length(w));
        m_out.put('"');
    }
    void enumName(const XMLCh* attribute, const char* name)
    {
        const zorv::detail::EnumName text(name);
        word(attribute, text.c_str());
    }
    // The temporary Number lives until the whole call is over, so its characters outlast word().
    void integer(const XMLCh* attribute, int v) { word(attribute, zorv::detail::Number(v).c_str()); }
    void number(const XMLCh* attribute, const Real& r, double scaled, int precision, int width)
    {
        // The same condition as in Checker::number(); if they differed, an unchecked text could
        // reach value(). At scale 1.0 a text "2.50" is written as it stands, at any other scale
        // the scaled number is formatted.
        if (m_keepTexts && hasText(r)) {
            text(attribute, r.text(), nullptr);
            return;
        }
        char digits[zorv::detail::kNumberTextRoom];
        const std::size_t n = zorv::detail::formatNumber(scaled, precision, width, digits);
        startAttribute(attribute);
        m_out.put(digits, n); // digits, signs, a point, blanks, "inf", "nan": nothing to escape
        m_out.put('"');
    }
    void text(const XMLCh* attribute, const std::string& s, const char*)
    {
        startAttribute(attribute);
        value(s);
        m_out.put('"');
    }

    void node(const Node& root)
    {
        // Drops frames that a walk ended by an exception may have left behind.
        m_path.clear();
        nodeStart(root);
        m_path.push_back({&root, 0});
        while (!m_path.empty()) {
            // A copy, because the push below may move the frames. The stored frame's index is
            // advanced while the copy still names the child to visit.
            Frame f = m_path.back();
            if (f.next == f.node->children.size()) {
                m_path.pop_back();
                nodeEnd(*f.node);
                continue;
            }
            ++m_path.back().next;
            // With only the item on the path the size is 1, so its child is at level 3 and a
            // grandchild at level 4.
            const Node& child = f.node->children[f.next];
            // The level of the child: the root is 1, the item 2.
            if (m_path.size() + 2 > zorv::detail::kMaxSaveDepth)
                zorv::detail::refuseDepth(m_documentDepth);
            nodeStart(child);
            m_path.push_back({&child, 0});
        }
    }

private:
    struct Memory {
        OutputBuffer::Bytes bytes;
        NameCache::Slots names;
    };
    struct Frame {
        const Node* node;
        std::size_t next;
    };

    // First finishes the parent's start tag, if one is pending. m_depth is still the new element's
    // own level here: 0 for the root, which gets one line break, and 1 for an item, which gets
    // two. It is raised last, ready for children.
    void startTag()
    {
        if (m_open)
            m_out.put('>');
        m_out.newLine(m_depth == 1 ? 2 : 1, m_depth); // a blank line before each of the root's children
        m_out.put('<');
        m_open = true;
        ++m_depth;
    }

    // Leaves the value's quote open; each caller writes the value and then the closing quote.
    void startAttribute(const XMLCh* name)
    {
        m_out.put(' ');
        (void)m_names.write(m_out, name);
        m_out.put("=\"");
    }

    // A checked UTF-8 text, escaped as the serializer escapes it.
    void value(std::string_view s)
    {
        // The buffer is a member so that its capacity is reused from value to value.
        m_units.clear();
        for (std::size_t i = 0; i < s.size();) {
            // A byte below 0x80 is a whole character and is the same number in UTF-16, so it needs
            // no decoding.
            if (static_cast<unsigned char>(s[i]) < 0x80) {
                m_units += static_cast<char16_t>(s[i++]);
                continue;
            }
            char32_t cp = 0;
            // Moves `i` past the whole sequence. A code point above U+FFFF becomes two units:
            // U+1F600 goes from four bytes to D83D DE00.
            nextCodePoint(s, i, cp);
            char16_t units[2] = {};
            m_units.append(units, utf::putUtf16(cp, units));
        }
        // A false result means that the text holds a character XML cannot carry; it ends the
        // writing with an exception.
        if (!Escaping::writeValue(m_out, m_units.c_str(), m_units.size()))
            zorv::detail::throwNotXmlCharacter();
    }

    void attributes(const std::vector<Attribute>& list)
    {
        if (list.empty())
            return;
        // m_sorted then points into `list`, which outlives the loop below; the next call clears it
        // before use.
        sortAttributes(list, m_sorted);
        for (const SortedAttribute& a : m_sorted) {
            m_out.put(' ');
            Escaping::writeName(m_out, a.name.c_str());
            m_out.put("=\"");
            value(*a.value);
            m_out.put('"');
        }
    }

    void nodeStart(const Node& n)
    {
        m_nodeName = utf16(n.name);
        openUncached(m_nodeName.c_str());
        attributes(n.attributes);
    }
    void nodeEnd(const Node& n)
    {
        // An unfinished start tag will end in "/>" and needs no name. Otherwise m_nodeName holds
        // the name of a descendant started since, so this node's own name is converted again.
        if (!m_open)
            m_nodeName = utf16(n.name);
        close(nullptr);
    }

    // Declared before m_out and m_names, which work in it: it must be built before them and
    // destroyed after them.
    std::unique_ptr<Memory> m_memory; // the bytes left uninitialised
    OutputBuffer m_out;
    NameCache m_names;
    bool m_keepTexts;
    Walk<Impl> m_walk;
    std::size_t m_depth = 0; // of the element whose start tag comes next: the root 0
    bool m_open = false;     // a start tag whose closing bracket is still to come
    std::size_t m_documentDepth = 0;
    std::u16string m_units;
    std::u16string m_nodeName;
    std::vector<SortedAttribute> m_sorted;
    std::vector<Frame> m_path;
};

ItemWriter::ItemWriter(XMLFormatTarget& target, double scaleFactor) : m_impl(new Impl(target, scaleFactor)) {}
// Defaulted here and not in the header, because destroying m_impl needs the complete Impl.
ItemWriter::~ItemWriter() = default;
void ItemWriter::begin(const std::vector<Attribute>& rootAttributes) { m_impl->begin(rootAttributes); }
void ItemWriter::item(const Item& item, std::size_t documentDepth) { m_impl->item(item, documentDepth); }
void ItemWriter::end() { m_impl->end(); }

// For the root's attributes alone: they go to begin() and are part of no item.
void checkRoot(const std::vector<Attribute>& attributes) { checkAttributes(attributes); }

// Raises the item's errors without writing anything and returns its depth, counting the item as
// level 1. For a Node this is measured; for the other kinds 4 is an upper bound, as a camera
// reaches only 2.
std::size_t check(const Item& item, double scaleFactor)
{
    Checker checker(scaleFactor);
    Walk<Checker>(checker, scaleFactor).item(item);
    // The vocabulary's items are at most four levels deep (a tolerance's
    // datum target's display information's point).
    return std::holds_alternative<Node>(item) ? checker.depth() : 4;
}

} // namespace direct
} // namespace pmi
} // namespace zorv
