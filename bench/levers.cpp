// SPDX-License-Identifier: Apache-2.0
// Other ways to build the same DOM with Xerces' public API, for instruction
// counts under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect=levers_build bench_levers VARIANT ITEMS
//
// One item is a dimension-like subtree appended to the root: an element with
// ten value children and a "Display_Information" child holding three
// coordinate elements (15 elements, 19 attributes), its numbers varying with
// the item. Every variant must build the same document: the program prints
// an FNV-1a hash of the serialized bytes, which the caller compares with the
// baseline's.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "BarePrettyXml.h"

// Builds one synthetic document in a selectable way and prints a hash of its serialized bytes, so
// that instruction counts can be compared between ways known to give equal output. The variant's
// position in a table selects a case in the measured function, which runs one of two builders: one
// creates or shallow-clones each element, the other deep-clones a whole item. Main makes the
// document and its templates first, then calls the measured function, and serializes and hashes
// afterwards, so that only the build falls inside the counted call. Templates and prototype belong
// to the document they are used in and live until its release.
XERCES_CPP_NAMESPACE_USE

namespace {

// Initializing these from u"" literals compiles only where XMLCh is char16_t.
constexpr XMLCh kValue[] = u"Value";
constexpr XMLCh kX[] = u"X";
constexpr XMLCh kY[] = u"Y";
constexpr XMLCh kZ[] = u"Z";
constexpr XMLCh kItem[] = u"Dimension_Annotation";
constexpr XMLCh kInfo[] = u"Display_Information";
// The position is shared: name k goes with value[k], with templates[1 + k] and with the
// prototype's child k. Reordering it changes the document for every variant alike, but a new entry
// needs all the loops to 10 and the template indices changed.
const XMLCh* const kValueNames[10] = {u"Dimension_Type",     u"Dimension_SubType",  u"Dimension_Value",
                                      u"Dim_Tol_UpperLimit", u"Dim_Tol_LowerLimit", u"Dim_Tol_Precision",
                                      u"Tol_AlphaNum_Uval",  u"Tol_AlphaNum_Lval",  u"Note",
                                      u"Dimension_Validity"};
const XMLCh* const kCoordNames[3] = {u"Display_Point", u"Display_Plane_Normal", u"Primary_Direction"};

struct Text {
    XMLCh t[64];
};

// The values of item i: "%f" texts for the value children, "%15.8f" for the
// coordinates, as the writer formats them.
struct ItemValues {
    // The coordinates are stored flat, three per element: coord[3 * k], coord[3 * k + 1] and
    // coord[3 * k + 2] are X, Y and Z of coordinate element k.
    Text value[10];
    Text coord[9];
    explicit ItemValues(int i)
    {
        for (int k = 0; k < 10; ++k)
            format(value[k], (i * 10 + k) * 0.001, 6, 0);
        for (int k = 0; k < 9; ++k)
            format(coord[k], (i * 9 + k) * 0.123456789 - 100, 8, 15);
    }
    // Writes v right-aligned in width characters as terminated UTF-16. With precision 6 and width
    // 0, 0.023 becomes "0.023000"; with 8 and 15, -99.876543211 becomes "-99.87654321", 12
    // characters, after three spaces.
    static void format(Text& out, double v, int precision, int width)
    {
        char buf[48];
        // to_chars ignores the locale and writes no terminator, so the length comes from the
        // returned end pointer.
        const auto n = static_cast<std::size_t>(
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision).ptr - buf);
        // The comparison comes first because the subtraction is unsigned: with width 0 and eight
        // digits it would wrap to a huge pad.
        const std::size_t pad = n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - n : 0;
        for (std::size_t k = 0; k < pad; ++k)
            out.t[k] = u' ';
        for (std::size_t k = 0; k < n; ++k)
            out.t[pad + k] = static_cast<XMLCh>(buf[k]);
        out.t[pad + n] = 0;
    }
};

enum class Attr { SetAttribute, SetAttributeNS, AttributeNode };

// Callers pass a name that the element does not have yet, so the three ways end in the same
// attribute.
void setAttr(DOMDocument* doc, DOMElement* e, const XMLCh* name, const XMLCh* value, Attr how)
{
    switch (how) {
    case Attr::SetAttribute: e->setAttribute(name, value); break;
    case Attr::SetAttributeNS: e->setAttributeNS(nullptr, name, value); break;
    case Attr::AttributeNode: {
        // The attribute must come from the element's own document, since DOM refuses to attach a
        // node of another one.
        DOMAttr* a = doc->createAttribute(name);
        a->setValue(value);
        e->setAttributeNode(a);
        break;
    }
    }
}

// Fresh nodes: the writer's way and its variations.
void buildFresh(DOMDocument* doc, int items, Attr how, bool attributesFirst, bool appendItemLast,
                DOMElement* const* templates)
{
    DOMElement* root = doc->getDocumentElement();
    // With templates, the name is ignored and the index alone decides the element, so both
    // arguments must agree at every call: 0 is the item, 1 to 10 the value children, 11 the
    // information element, 12 to 14 the coordinates.
    auto make = [&](const XMLCh* name, int templateIndex) {
        return templates != nullptr ? static_cast<DOMElement*>(templates[templateIndex]->cloneNode(false))
                                    : doc->createElement(name);
    };
    for (int i = 0; i < items; ++i) {
        const ItemValues v(i);
        DOMElement* item = make(kItem, 0);
        if (!appendItemLast)
            root->appendChild(item);
        for (int k = 0; k < 10; ++k) {
            DOMElement* e = make(kValueNames[k], 1 + k);
            // This choice covers the value children only; the coordinate elements below are
            // appended before their attributes in every case.
            if (attributesFirst) {
                setAttr(doc, e, kValue, v.value[k].t, how);
                item->appendChild(e);
            } else {
                item->appendChild(e);
                setAttr(doc, e, kValue, v.value[k].t, how);
            }
        }
        DOMElement* info = make(kInfo, 11);
        item->appendChild(info);
        for (int k = 0; k < 3; ++k) {
            DOMElement* c = make(kCoordNames[k], 12 + k);
            info->appendChild(c);
            setAttr(doc, c, kX, v.coord[3 * k].t, how);
            setAttr(doc, c, kY, v.coord[3 * k + 1].t, how);
            setAttr(doc, c, kZ, v.coord[3 * k + 2].t, how);
        }
        if (appendItemLast)
            root->appendChild(item);
    }
}

// A prebuilt item, deep-cloned per item; its values then changed either on
// the attributes' text nodes or with DOMAttr::setValue.
void buildCloned(DOMDocument* doc, int items, DOMElement* prototype, bool onTextNodes)
{
    DOMElement* root = doc->getDocumentElement();
    // The text-node way needs an existing first child under the attribute, which the prototype's
    // "0" values provide.
    auto set = [&](DOMElement* e, const XMLCh* name, const XMLCh* value) {
        DOMAttr* a = e->getAttributeNode(name);
        if (onTextNodes)
            a->getFirstChild()->setNodeValue(value);
        else
            a->setValue(value);
    };
    for (int i = 0; i < items; ++i) {
        const ItemValues v(i);
        auto* item = static_cast<DOMElement*>(prototype->cloneNode(true));
        root->appendChild(item);
        // The walk relies on the prototype's child order: after ten steps e has moved past the
        // value children and stands on the information element, whose children are visited next.
        DOMElement* e = item->getFirstElementChild();
        for (int k = 0; k < 10; ++k, e = e->getNextElementSibling())
            set(e, kValue, v.value[k].t);
        DOMElement* c = e->getFirstElementChild();
        for (int k = 0; k < 3; ++k, c = c->getNextElementSibling()) {
            set(c, kX, v.coord[3 * k].t);
            set(c, kY, v.coord[3 * k + 1].t);
            set(c, kZ, v.coord[3 * k + 2].t);
        }
    }
}

// The document comes with its root element, which both builders fetch with getDocumentElement. The
// caller must release it, and Xerces must be initialized before the call.
DOMDocument* newDocument()
{
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    return impl->createDocument(nullptr, u"Document", nullptr, XMLPlatformUtils::fgMemoryManager);
}

// Templates made before the measured part, in the document they serve.
struct Prepared {
    // The pointers are not owned here: the nodes go with the document, so a Prepared must not be
    // used after the release. The elements stay without attributes, as a shallow clone would copy
    // them.
    DOMElement* templates[15];
    DOMElement* prototype;
    explicit Prepared(DOMDocument* doc)
    {
        templates[0] = doc->createElement(kItem);
        for (int k = 0; k < 10; ++k)
            templates[1 + k] = doc->createElement(kValueNames[k]);
        templates[11] = doc->createElement(kInfo);
        for (int k = 0; k < 3; ++k)
            templates[12 + k] = doc->createElement(kCoordNames[k]);
        // The prototype: a detached item built once, never saved.
        DOMDocument* scratch = doc;
        // Same order and shape as an item of buildFresh, because buildCloned finds the elements by
        // position and the attributes by name.
        prototype = scratch->createElement(kItem);
        for (int k = 0; k < 10; ++k) {
            DOMElement* e = scratch->createElement(kValueNames[k]);
            prototype->appendChild(e);
            // The placeholder is not empty, so that the attribute gets a text node that a deep
            // clone copies and buildCloned can overwrite.
            e->setAttribute(kValue, u"0");
        }
        DOMElement* info = scratch->createElement(kInfo);
        prototype->appendChild(info);
        for (int k = 0; k < 3; ++k) {
            DOMElement* c = scratch->createElement(kCoordNames[k]);
            info->appendChild(c);
            c->setAttribute(kX, u"0");
            c->setAttribute(kY, u"0");
            c->setAttribute(kZ, u"0");
        }
    }
};

struct Variant {
    const char* name;
    const char* what;
};

// The index in this table is the case number in levers_build, and main tests for 5 as well, so
// entries must keep their places.
const Variant kVariants[] = {
    {"baseline", "createElement, appendChild, then setAttribute (the writer's and the bare build's way)"},
    {"attributes_first", "setAttribute before appendChild"},
    {"attribute_node", "createAttribute + DOMAttr::setValue + setAttributeNode"},
    {"attribute_ns", "setAttributeNS with no namespace"},
    {"item_appended_last", "the whole item built detached, appended to the root at the end"},
    {"no_error_checking", "DOMDocument::setStrictErrorChecking(false)"},
    {"shallow_clone", "cloneNode(false) of a template element instead of createElement"},
    {"deep_clone_text", "cloneNode(true) of a prebuilt item, values set on the attributes' text nodes"},
    {"deep_clone_setvalue", "cloneNode(true) of a prebuilt item, values set with DOMAttr::setValue"},
};

} // namespace

// C linkage gives the plain symbol name that the callgrind option matches, and noinline keeps a
// real call to toggle on. Prepared has internal linkage, so it is passed as a void pointer.
extern "C" __attribute__((noinline)) void levers_build(int variant, DOMDocument* doc, int items, const void* prepared)
{
    const auto* p = static_cast<const Prepared*>(prepared);
    switch (variant) {
    case 0: buildFresh(doc, items, Attr::SetAttribute, false, false, nullptr); break;
    case 1: buildFresh(doc, items, Attr::SetAttribute, true, false, nullptr); break;
    case 2: buildFresh(doc, items, Attr::AttributeNode, false, false, nullptr); break;
    case 3: buildFresh(doc, items, Attr::SetAttributeNS, false, false, nullptr); break;
    case 4: buildFresh(doc, items, Attr::SetAttribute, false, true, nullptr); break;
    // The same call as the baseline; what differs is the document, on which main has already
    // switched strict error checking off.
    case 5: buildFresh(doc, items, Attr::SetAttribute, false, false, nullptr); break;
    case 6: buildFresh(doc, items, Attr::SetAttribute, false, false, p->templates); break;
    case 7: buildCloned(doc, items, p->prototype, true); break;
    case 8: buildCloned(doc, items, p->prototype, false); break;
    default: break;
    }
    // Emits no instruction, but the compiler must assume that memory is read and written here, and
    // the builder's call cannot become a tail jump out of the counted function.
    __asm__ volatile("" ::: "memory");
}

int main(int argc, char** argv)
{
    const int count = static_cast<int>(sizeof kVariants / sizeof kVariants[0]);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Variant& v : kVariants)
            std::printf("%s\t%s\n", v.name, v.what);
        return 0;
    }
    int variant = -1;
    // With any other argument count the loop does not run, variant stays -1 and the usage text
    // follows.
    for (int k = 0; argc == 3 && k < count; ++k)
        if (std::strcmp(argv[1], kVariants[k].name) == 0)
            variant = k;
    if (variant < 0) {
        std::fprintf(stderr, "usage: %s --list | VARIANT ITEMS\n", argv[0]);
        return 2;
    }
    // Text that is not a number gives 0; zero or negative counts build no items, and the hash is
    // then that of the bare root.
    const int items = std::atoi(argv[2]);
    XMLPlatformUtils::Initialize();
    std::uint64_t hash = 1469598103934665603ull;
    {
        for (int pass = 0; pass < 2; ++pass) { // the first pass warms up, the second is measured
            // Each pass has its own document, so no warm-up item reaches the hashed output.
            DOMDocument* doc = newDocument();
            if (variant == 5)
                doc->setStrictErrorChecking(false);
            // Made for every variant, outside levers_build, so the cost of the templates is not
            // counted.
            const Prepared prepared(doc);
            if (pass == 0) {
                // The builders are called directly, not through levers_build, so collection stays
                // off. Together the calls run both cloning depths and the three ways of setting an
                // attribute.
                buildFresh(doc, 20, Attr::SetAttribute, false, false, nullptr);
                buildCloned(doc, 2, prepared.prototype, true);
                buildCloned(doc, 2, prepared.prototype, false);
                buildFresh(doc, 2, Attr::AttributeNode, false, false, prepared.templates);
                buildFresh(doc, 2, Attr::SetAttributeNS, false, false, nullptr);
            } else {
                levers_build(variant, doc, items, &prepared);
                MemBufFormatTarget target;
                zorv::support::writeBarePrettyXml(doc, target);
                // The buffer belongs to target and is valid only while target lives, hence the
                // hashing inside this block.
                const XMLByte* bytes = target.getRawBuffer();
                // Each step depends on the hash so far, so the order of the bytes counts too; the
                // product wraps modulo 2^64.
                for (XMLSize_t k = 0; k < target.getLen(); ++k)
                    hash = (hash ^ bytes[k]) * 1099511628211ull;
            }
            doc->release();
        }
    }
    // Documents and the format target use Xerces' memory manager, so all of them must be gone
    // before this call.
    XMLPlatformUtils::Terminate();
    std::printf("%016llx\n", static_cast<unsigned long long>(hash));
    return 0;
}
