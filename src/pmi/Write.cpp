// SPDX-License-Identifier: Apache-2.0
// The typed API's writing. classicWriter(): every item goes through the
// classic writer's own operations, in the order of its members. save():
// the same bytes straight from the items (pmi/Direct.h), through the
// classic save's ways. Inputs are copied into local arrays: nothing is
// written back.
//
// Two things the classic operations cannot do are done on the DOM they
// return: a number read with a text of its own (Real::text) gets that text
// back at scale factor 1, and a Node is built element by element with its
// names as they are (the classic CreateChild forms without an attribute
// take names through the code page).

#include "Pmi.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/XMLChar.hpp>

#include "ElementShapes.h"
#include "Errors.h"
#include "PlatformShare.h"
#include "format/Vocabulary.h"
#include "pmi/Direct.h"
#include "pmi/Text.h"
#include "save/Serialize.h"

// Turns a Document into XML by two routes that must give the same bytes. classicWriter() has
// DomBuilder send each item to the write() overload for its type, which calls the classic writer,
// attaches the element if needed and then puts back number texts. save() checks the root and the
// items first, then passes a DocumentContent to saveContent(), which calls it back with the sink
// to stream into. What one route writes or refuses, the other has to match, so a change to an
// overload here needs its counterpart behind pmi/Direct.h.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {

namespace {

using detail::DomError;
namespace vocab = detail::vocab;

// Borrows the writer and the DOM the writer owns, so it must not be used after either is gone. The
// overloads without a parent write under the root; those with a parent write a part into the
// element they are given.
class DomBuilder {
public:
    // Texts are kept only at a scale of exactly 1: a text such as 25.40 spells the unscaled number
    // and would contradict the scaled values around it.
    DomBuilder(ZORVMiXMLWriter& w, double scale) : m_w(w), m_keepTexts(scale == 1.0)
    {
        m_root = w.GetRootElement();
        m_doc = m_root->getOwnerDocument();
    }

    void rootAttributes(const std::vector<Attribute>& attributes)
    {
        // Attributes are set in the order given, and a name that occurs twice, or that the root
        // already has, ends with the last value set.
        for (const Attribute& a : attributes)
            setAttribute(m_root, a);
    }

    void item(const Item& item)
    {
        // Overload resolution picks the write() for the alternative held. An alternative added to
        // Item needs a one-argument overload here, or this line does not compile.
        std::visit([this](const auto& x) { write(x); }, item);
    }

private:
    // ---- Texts and numbers ------------------------------------------------------

    static ZORVString text(const std::string& s, const char* what)
    {
        // The check must come first: c_str() passes no length, so a U+0000 inside the text would
        // cut it short without notice.
        requireUtf8(s, what);
        return ZORVString(s.c_str(), "UTF-8");
    }

    // Fills three consecutive doubles. Callers lay out several vectors by offset, so a + 3
    // receives elements 3 to 5 and a + 6 receives 6 to 8.
    static void put(const Vector3& v, double* array)
    {
        array[0] = v.x;
        array[1] = v.y;
        array[2] = v.z;
    }

    // A Real that is not a number counts even if its text is empty, because the double handed to
    // the classic writer cannot stand for it.
    static bool hasText(const Real& r) { return !r.text().empty() || !r.isNumber(); }
    static bool hasText(const Vector3& v) { return hasText(v.x) || hasText(v.y) || hasText(v.z); }

    // The last child of `parent` named `name`: the one just written.
    static DOMElement* lastChild(DOMElement* parent, const XMLCh* name)
    {
        // Searches from the end because siblings may share a name, as the leaders' points do. The
        // result is the element just written only if it is asked for before the next sibling of
        // that name is added.
        for (DOMElement* e = parent->getLastElementChild(); e != nullptr; e = e->getPreviousElementSibling())
            if (XMLString::equals(e->getTagName(), name))
                return e;
        // Not an error: patch() ignores a null element, so a child the writer did not produce is
        // passed over.
        return nullptr;
    }

    // Replaces the attribute value the classic writer formatted from the double. The text is
    // checked before utf16(), which would turn malformed bytes into U+FFFD instead of refusing
    // them.
    void patch(DOMElement* e, const XMLCh* attribute, const Real& r) const
    {
        if (e != nullptr && m_keepTexts && hasText(r)) {
            requireUtf8(r.text(), "a number's text");
            e->setAttribute(attribute, utf16(r.text()).c_str());
        }
    }
    void patchValue(DOMElement* parent, Element child, const Real& r)
    {
        // Tested here as well as in patch(), so that numbers without a text cost no search through
        // the children.
        if (m_keepTexts && hasText(r))
            patch(lastChild(parent, vocab::name(child)), vocab::kValue, r);
    }
    void patchPoint(DOMElement* parent, Element child, const Vector3& v)
    {
        // One coordinate with a text is enough to go on. With a text on x only, patch() replaces x
        // and leaves y and z as the writer formatted them.
        if (!m_keepTexts || !hasText(v))
            return;
        DOMElement* e = lastChild(parent, vocab::name(child));
        patch(e, vocab::kX, v.x);
        patch(e, vocab::kY, v.y);
        patch(e, vocab::kZ, v.z);
    }

    void setAttribute(DOMElement* e, const Attribute& a)
    {
        requireUtf8(a.name, "an attribute name");
        requireUtf8(a.value, "an attribute value");
        const std::u16string name = utf16(a.name);
        // Validity is tested on the UTF-16 form, the one the DOM receives, and before
        // setAttribute(), so a refused name leaves the element unchanged.
        if (!XMLChar1_0::isValidName(name.c_str()))
            detail::throwInvalidName("zorv::pmi::save", "attribute name", name.c_str());
        e->setAttribute(name.c_str(), utf16(a.value).c_str());
    }

    // ---- Presentation ---------------------------------------------------------------

    void write(DOMElement* parent, const DisplayInformation& d)
    {
        // Stays null without a placement. The first leader then passes null along with the parent,
        // and the element returned is carried on to the following leaders.
        DOMElement* info = nullptr;
        if (d.placement) {
            const Placement& p = *d.placement;
            double a[9];
            put(p.point, a);
            put(p.planeNormal, a + 3);
            put(p.primaryDirection, a + 6);
            info = m_w.WritePMIDisplayInfo(a, parent);
            patchPoint(info, Element::DisplayPoint, p.point);
            patchPoint(info, Element::DisplayPlaneNormal, p.planeNormal);
            patchPoint(info, Element::PrimaryDirection, p.primaryDirection);
        } else if (d.leaders.empty()) {
            // Nothing the classic operations write is empty; the primitive is.
            info = m_w.CreateChild(ZORVString(L"Display_Information"), parent);
            return;
        }
        for (const Leader& l : d.leaders) {
            double a[6];
            put(l.head, a);
            put(l.tail, a + 3);
            info = m_w.WritePMILeaderInfo(a, info, parent);
            // Patched inside the loop: after a second leader is written, lastChild() would find
            // that one's points and the first leader's texts would be lost.
            patchPoint(info, Element::LeaderHeadPoint, l.head);
            patchPoint(info, Element::LeaderTailPoint, l.tail);
        }
    }

    void write(DOMElement* parent, const DimensionLine& l)
    {
        double a[6];
        put(l.start, a);
        put(l.end, a + 3);
        DOMElement* e = m_w.WriteDimensionExtremetiesInfo(a, parent);
        patchPoint(e, Element::StartExtremity, l.start);
        patchPoint(e, Element::EndExtremity, l.end);
    }

    void writeDisplays(DOMElement* parent, const std::vector<DisplayInformation>& displays)
    {
        for (const DisplayInformation& d : displays)
            write(parent, d);
    }

    // ---- Annotations ----------------------------------------------------------------

    void write(const Dimension& d)
    {
        DOMElement* e = m_w.WriteDimensionInfo(text(d.name, "a dimension's name"), d.hidden, d.mainType, d.subType,
                                               d.value, d.upperLimit, d.lowerLimit, d.precision,
                                               text(d.upperText, "a dimension's upper text"),
                                               text(d.lowerText, "a dimension's lower text"),
                                               text(d.note, "a dimension's note"), d.validity);
        // WriteDimensionInfo() takes no parent, so its element has to be attached here. The calls
        // that receive a parent, such as WriteDatumTargetInfo(), are not followed by an
        // AppendChild().
        ZORVMiXMLWriter::AppendChild(m_root, e);
        patchValue(e, Element::DimensionValue, d.value);
        patchValue(e, Element::DimTolUpperLimit, d.upperLimit);
        patchValue(e, Element::DimTolLowerLimit, d.lowerLimit);
        patchValue(e, Element::DimTolPrecision, d.precision);
        // The parts follow the values in the order they are listed; the type of each part selects
        // the overload that writes it under this element.
        for (const auto& part : d.presentation)
            std::visit([&](const auto& p) { write(e, p); }, part);
    }

    DOMElement* write(DOMElement* parent, const DatumTarget& t)
    {
        // Left unset when a position is absent. The same condition that skips put() passes null
        // below, so the unset array is not handed over.
        double p1[3], p2[3];
        if (t.position1)
            put(*t.position1, p1);
        if (t.position2)
            put(*t.position2, p2);
        DOMElement* e = m_w.WriteDatumTargetInfo(t.type, text(t.note, "a datum target's note"),
                                                 text(t.name, "a datum target's name"), t.position1 ? p1 : nullptr,
                                                 t.position2 ? p2 : nullptr, parent);
        if (t.position1)
            patchPoint(e, Element::OrientationPosition1, *t.position1);
        if (t.position2)
            patchPoint(e, Element::OrientationPosition2, *t.position2);
        writeDisplays(e, t.displays);
        return e;
    }
    void write(const DatumTarget& t) { write(m_root, t); }

    void write(const GeometricTolerance& t)
    {
        // Kept in a local because the call receives a bare pointer into it. An empty note is
        // passed as null rather than as an empty text.
        const std::wstring note = wide(t.note, "a tolerance's note");
        DOMElement* e = m_w.WriteGeomtolAttributeInfo(t.type, t.valueType, t.magnitude, t.refinement, t.rateUnit1,
                                                      t.rateUnit2, t.modifier1, t.modifier2, t.projectedMagnitude,
                                                      t.profileShift, t.allAround,
                                                      note.empty() ? nullptr : note.c_str(), t.semantic ? 1 : 0);
        ZORVMiXMLWriter::AppendChild(m_root, e);
        patchValue(e, Element::ToleranceMagnitude, t.magnitude);
        patchValue(e, Element::ToleranceRefinement, t.refinement);
        patchValue(e, Element::RateUnit1, t.rateUnit1);
        patchValue(e, Element::RateUnit2, t.rateUnit2);
        patchValue(e, Element::ProjectedMagnitude, t.projectedMagnitude);
        patchValue(e, Element::ProfileShift, t.profileShift);
        for (const CompositeTolerance& c : t.composites) {
            // Each composite adds children with the same names under the one tolerance element, so
            // its texts are patched before the next composite is written.
            m_w.WriteCompositeGeomtolInfo(true, c.valueType, c.magnitude, c.rateUnit1, c.rateUnit2, c.modifier, e);
            patchValue(e, Element::CompTolMagnitude, c.magnitude);
            patchValue(e, Element::CompRateUnit1, c.rateUnit1);
            patchValue(e, Element::CompRateUnit2, c.rateUnit2);
        }
        // The braces drop what write() returns: the overload for DatumTarget gives its element and
        // others give nothing, while std::visit needs one return type for all alternatives.
        for (const auto& part : t.attached)
            std::visit([&](const auto& p) { write(e, p); }, part);
    }

    void write(const Roughness& r)
    {
        DOMElement* e = m_w.CreateRoughnessElement();
        ZORVMiXMLWriter::AppendChild(m_root, e);
        // Written only if given; the count is taken as it stands, not derived from the number of
        // fields.
        if (r.fieldCount)
            m_w.WriteNumberOfFieldsInRoughness(e, *r.fieldCount);
        for (const RoughnessField& f : r.fields)
            m_w.WriteRoughnessFieldInfo(e, f.index, text(f.text, "a roughness field"));
        for (const RoughnessFooter& f : r.footers) {
            m_w.WriteRoughnessFooterInfo(e, f.applicability, f.obtention, f.scale);
            patchValue(e, Element::ScaleFactor, f.scale);
        }
        writeDisplays(e, r.displays);
    }

    void write(const Text& t)
    {
        DOMElement* e = m_w.WriteTextInfo(text(t.text, "a text"));
        ZORVMiXMLWriter::AppendChild(m_root, e);
        writeDisplays(e, t.displays);
    }

    void write(const FlagNote& t)
    {
        DOMElement* e = m_w.WriteFlagNoteInfo(text(t.text, "a flag note"));
        ZORVMiXMLWriter::AppendChild(m_root, e);
        writeDisplays(e, t.displays);
    }

    // ---- Views --------------------------------------------------------------------------

    void write(DOMElement* capture, const Camera& c)
    {
        // The call gets these copies, so nothing it does to its arguments can reach the const
        // Camera; the patches below read the Camera itself.
        ZORVPMICameraType type = c.type;
        double angle = c.viewAngle;
        double zoom = c.zoom;
        double a[12];
        // Holds four vectors in the order origin, target, view direction and its normal, at
        // offsets 0, 3, 6 and 9. Without vectors it stays unset and null is passed instead.
        if (c.vectors) {
            put(c.vectors->origin, a);
            put(c.vectors->target, a + 3);
            put(c.vectors->viewDirection, a + 6);
            put(c.vectors->viewDirectionNormal, a + 9);
        }
        DOMElement* e = m_w.WriteCameraInfo(text(c.name, "a camera's name"), type, c.vectors ? a : nullptr, angle, zoom,
                                            capture);
        patchValue(e, Element::ViewAngle, c.viewAngle);
        patchValue(e, Element::Zoom, c.zoom);
        if (c.vectors) {
            patchPoint(e, Element::Origin, c.vectors->origin);
            patchPoint(e, Element::TargetPosition, c.vectors->target);
            patchPoint(e, Element::ViewDirection, c.vectors->viewDirection);
            patchPoint(e, Element::ViewDirectionNormal, c.vectors->viewDirectionNormal);
        }
    }

    void write(DOMElement* capture, const ClippingPlane& p)
    {
        double a[6];
        put(p.origin, a);
        put(p.normal, a + 3);
        m_w.WriteClippingPlaneInfo(capture, a);
        // The element is looked up again in the capture. Taking the last one matters when a
        // capture has several clipping planes.
        DOMElement* e = lastChild(capture, vocab::name(Element::ClippingPlaneInformation));
        patchPoint(e, Element::ClippingPlaneOrigin, p.origin);
        patchPoint(e, Element::ClippingPlaneNormal, p.normal);
    }

    void write(const Capture& c)
    {
        // The hidden texts are not passed here: the loop below adds them one at a time, in order.
        DOMElement* e = m_w.WriteCaptureInfo(text(c.name, "a capture's name"), c.hidden, c.current, ZORVString());
        ZORVMiXMLWriter::AppendChild(m_root, e);
        for (const std::string& h : c.hiddenTexts)
            m_w.WriteCaptureHiddenTextInfo(e, text(h, "a capture's hidden text"));
        for (const auto& view : c.views)
            std::visit([&](const auto& v) { write(e, v); }, view);
    }

    // ---- Nodes ----------------------------------------------------------------------------

    void write(const Node& n) { write(m_root, n); }

    void write(DOMElement* parent, const Node& n)
    {
        // Each level of children runs inside its parent's guarded() call, so the nesting of the
        // Node is also the nesting of the calls.
        detail::guarded("zorv::pmi::save", [&] {
            requireUtf8(n.name, "an element name");
            const std::u16string name = utf16(n.name);
            if (!XMLChar1_0::isValidName(name.c_str()))
                detail::throwInvalidName("zorv::pmi::save", "element name", name.c_str());
            DOMElement* e = m_doc->createElement(name.c_str());
            for (const Attribute& a : n.attributes)
                setAttribute(e, a);
            // Attached only after its name and attributes have passed, so an element refused for
            // these never enters the tree. Children follow, each appended in order.
            parent->appendChild(e);
            for (const Node& c : n.children)
                write(e, c);
        });
    }

    ZORVMiXMLWriter& m_w;
    bool m_keepTexts;
    DOMElement* m_root = nullptr;
    DOMDocument* m_doc = nullptr;
};

// A save's bytes straight from the document.
class DocumentContent final : public zorv::save::ContentWriter {
public:
    // Keeps a reference, so the Document must outlive the save and stay unchanged during it. The
    // depth is the whole document's, found by save() beforehand.
    DocumentContent(const Document& document, double scale, std::size_t depth)
        : m_document(document), m_scale(scale), m_depth(depth)
    {
    }

    // Changes nothing in the object and builds a new target and writer on each call, so a save
    // that asks for its content a second time gets the whole document again.
    void write(zorv::save::TemporarySink& sink, const std::string& path) const override
    {
        // Declared before the writer, which refers to it, so it is destroyed after the writer.
        zorv::save::CheckedTarget target(sink, path, zorv::save::OnWriteError::Throw);
        direct::ItemWriter writer(target, m_scale);
        writer.begin(m_document.rootAttributes);
        for (const Item& item : m_document.items)
            writer.item(item, m_depth);
        writer.end();
        // The flush precedes the check so that a failure on the last buffered bytes is also seen.
        target.flush();
        target.check();
    }

private:
    const Document& m_document;
    double m_scale;
    std::size_t m_depth;
};

} // namespace

ZORVMiXMLWriter classicWriter(const Document& document, double scaleFactor)
{
    // The writer and the builder must get the same scale: one scales the numbers, the other
    // decides whether their texts may replace them.
    ZORVMiXMLWriter writer(scaleFactor);
    DomBuilder w(writer, scaleFactor);
    w.rootAttributes(document.rootAttributes);
    for (const Item& item : document.items)
        w.item(item);
    return writer;
}

void save(const Document& document, const std::string& utf8Path, double scaleFactor)
{
    // Declared first so that it is released last, after the checks and the save have finished.
    const zorv::detail::PlatformShare platform;
    // What the build of classicWriter() would refuse, refused first.
    direct::checkRoot(document.rootAttributes);
    // The root alone counts 1. An item without children adds 1, giving 2; a Node with a child that
    // has a child of its own checks as 3, giving 4. The deepest item decides.
    std::size_t depth = 1;
    // Every item is checked before saveContent() starts, so a refusal, even of the last item,
    // comes before any byte is written.
    for (const Item& item : document.items)
        depth = std::max(depth, 1 + direct::check(item, scaleFactor));
    const DocumentContent content(document, scaleFactor, depth);
    // The classic save's operation, so that its errors read the same.
    zorv::save::saveContent(content, utf8Path, "ZORVMiXMLWriter::Save");
}

} // namespace pmi
} // namespace zorv
