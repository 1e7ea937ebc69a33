// SPDX-License-Identifier: Apache-2.0
// The library's own serializer (PrettyXml.h).
//
// What Xerces' pretty printer writes for a document of elements and plain
// attributes, and so what this file writes:
//
//   <?xml version="1.0" encoding="UTF-8" standalone="no" ?>
//   <Root a="1">
//
//     <Child>
//       <Leaf b="x"/>
//     </Child>
//
//     <Other/>
//
//   </Root>
//
// Each start tag on a line of its own, indented two spaces a level, with one
// blank line more before each child of the root and before the root's end
// tag; an element without children as an empty-element tag; the file ends
// with a line feed. Attributes come in the order of the element's named node
// map, each as name="value" with &, < and " written as &amp;, &lt; and
// &quot; and tab, line feed and carriage return as &#x9;, &#xA; and &#xD;;
// everything else, > and ' included, is written as it is, in UTF-8.

#include "PrettyXml.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLString.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "save/DocumentDepth.h"
#include "unicode/Utf.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::detail {
namespace {

constexpr XMLCh kVersion10[] = u"1.0";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
constexpr char kSpaces[] = "                                                                "
                           "                                                                ";

// ---- What this file writes exactly ------------------------------------------------

// The declaration Xerces writes for a document that names no version but
// 1.0, no encoding and is not standalone.
bool hasDefaultDeclaration(const DOMDocument* doc)
{
    const XMLCh* version = doc->getXmlVersion();
    if (version != nullptr && *version != 0 && !XMLString::equals(version, kVersion10))
        return false;
    const XMLCh* encoding = doc->getInputEncoding();
    if (encoding != nullptr && *encoding != 0)
        return false;
    encoding = doc->getXmlEncoding();
    if (encoding != nullptr && *encoding != 0)
        return false;
    return !doc->getXmlStandalone();
}

// The path from the root to the node being visited. The DOM's
// getParentNode() costs a dynamic_cast a call, a sixth of all the work of a
// save; the first levels are kept here instead, deeper ones (no document of
// the writers' goes that deep) are asked of the DOM, so that the walk needs
// no memory that grows with the depth.
class Ancestors {
public:
    void push(const DOMNode* node)
    {
        if (m_depth < kKept)
            m_nodes[m_depth] = node;
        ++m_depth;
    }

    // The parent of `node`, the last pushed.
    const DOMNode* pop(const DOMNode* node)
    {
        --m_depth;
        return m_depth < kKept ? m_nodes[m_depth] : node->getParentNode();
    }

    std::size_t depth() const { return m_depth; }

private:
    static constexpr std::size_t kKept = 256;
    const DOMNode* m_nodes[kKept];
    std::size_t m_depth = 0;
};

// ---- Writing ---------------------------------------------------------------------

[[noreturn]] void throwNotXmlCharacter()
{
    throw DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::INVALID_CHARACTER_ERR,
                         XMLPlatformUtils::fgMemoryManager);
}

// What an ASCII unit of an attribute value becomes.
enum class Ascii : std::uint8_t { End, Plain, Escaped, NotXml };

struct AsciiTable {
    Ascii kind[128];
    constexpr AsciiTable() : kind()
    {
        for (int c = 0; c < 128; ++c)
            kind[c] = c < 0x20 ? Ascii::NotXml : Ascii::Plain;
        kind[0] = Ascii::End;
        constexpr char escaped[] = "\t\n\r&<\"";
        for (const char c : escaped)
            if (c != 0)
                kind[static_cast<unsigned char>(c)] = Ascii::Escaped;
    }
};
constexpr AsciiTable kAscii;

// UTF-8 into a buffer of fixed size, handed to the target whenever it is
// full and at the end. Handing the full buffer to a second thread that
// writes it while the walk fills another was measured on the benchmark's
// floor (the same bytes with write(2), then fsync; two CPUs): x1.11 at
// 10,000 annotations, x0.95 at 100,000 (the turns' p25-p75 0.85-1.33), no
// gain to pay for a thread per save.
class Output {
public:
    explicit Output(XMLFormatTarget& target) : m_target(target), m_storage(new Storage)
    {
        m_pos = m_storage->buffer;
        m_end = m_pos + kSize;
    }

    void finish() { drain(); }

    void put(char c)
    {
        if (m_pos == m_end)
            drain();
        *m_pos++ = static_cast<XMLByte>(c);
    }

    void put(const char* s, std::size_t n)
    {
        while (n > 0) {
            if (m_pos == m_end)
                drain();
            const std::size_t part = n < static_cast<std::size_t>(m_end - m_pos) ? n : static_cast<std::size_t>(m_end - m_pos);
            std::memcpy(m_pos, s, part);
            m_pos += part;
            s += part;
            n -= part;
        }
    }

    // A few bytes known at compile time.
    template <std::size_t N>
    void put(const char (&text)[N])
    {
        if (static_cast<std::size_t>(m_end - m_pos) < N - 1)
            drain();
        std::memcpy(m_pos, text, N - 1);
        m_pos += N - 1;
    }

    // `lineFeeds` line feeds and the indentation of `depth`.
    void newLine(int lineFeeds, std::size_t depth)
    {
        const std::size_t spaces = 2 * depth;
        if (spaces <= 32) {  // a copy of fixed size, of which `spaces` count
            if (m_end - m_pos < 34)
                drain();
            m_pos[0] = '\n';
            m_pos[1] = '\n';
            m_pos += lineFeeds;
            std::memcpy(m_pos, kSpaces, 32);
            m_pos += spaces;
            return;
        }
        put("\n\n", static_cast<std::size_t>(lineFeeds));
        for (std::size_t left = spaces; left > 0;) {
            const std::size_t part = left < sizeof kSpaces - 1 ? left : sizeof kSpaces - 1;
            put(kSpaces, part);
            left -= part;
        }
    }

    // An element or attribute name; false, having written nothing, for one
    // that is not an XML 1.0 Name (whatever Xerces makes of it, this file
    // does not try). A valid name needs no escape and holds no unpaired
    // surrogate. The UTF-8 of the names met last is kept by the name's
    // address (the DOM keeps one copy of each name for its document), so
    // that most names are neither checked again nor encoded again, but one
    // copy.
    bool name(const XMLCh* s)
    {
        NameSlot& slot = m_storage->names[(reinterpret_cast<std::uintptr_t>(s) >> 4) % kNameSlots];
        if (slot.name == s && s != nullptr) {
            if (static_cast<std::size_t>(m_end - m_pos) < sizeof slot.bytes)
                drain();
            std::memcpy(m_pos, slot.bytes, sizeof slot.bytes);  // all of it: a copy of fixed size
            m_pos += slot.length;
            return true;
        }
        if (s == nullptr || !XMLChar1_0::isValidName(s))
            return false;
        XMLByte* const start = m_pos;
        const std::size_t drains = m_drains;
        encodeName(s);
        const std::size_t length = static_cast<std::size_t>(m_pos - start);
        if (m_drains == drains && length <= sizeof slot.bytes) {
            slot.name = s;
            slot.length = static_cast<std::uint8_t>(length);
            std::memcpy(slot.bytes, start, length);
        }
        return true;
    }

    // An attribute value of `length` units, escaped (a zero unit ends it
    // too). False at a character XML 1.0 cannot carry, having written part
    // of the value: the caller decides whether that raises.
    bool value(const XMLCh* s, std::size_t length)
    {
        const XMLCh* const last = s + length;
        for (;;) {
            XMLByte* p = m_pos;
            XMLByte* const stop = m_end - 8;  // room for eight bytes at once, and for &quot;
            while (p < stop) {
#if defined(__SSE2__)
                // Eight units a turn while eight are left; at the first unit
                // that is not plain ASCII the units below take over.
                // Measured on the benchmark's workload, whose values are
                // mostly numbers of 8 to 20 characters: at 1,000 annotations
                // Save's instructions 11.1 M -> 10.4 M (-6%), the walk's own
                // 9.3 M -> 8.4 M; in time (five processes of each build,
                // taking turns on a shared machine), Save / floor + fsync
                // x0.92 at 10,000 and x0.88 at 100,000 annotations, Save /
                // pugixml + fsync x1.00 and x0.97, each process 0.80-1.10.
                // Reading the last few units as an overlapping block of
                // eight gained nothing (10.41 M -> 10.43 M).
                if (last - s >= 8) {
                    const unsigned plain = copyPlainAscii8(s, p);
                    p += plain;
                    s += plain;
                    if (plain == 8)
                        continue;
                }
#endif
                // Runs of plain ASCII, up to four characters a turn; a
                // character is read only once the one before it was not the
                // end.
                if (isPlain(s[0])) {
                    p[0] = static_cast<XMLByte>(s[0]);
                    if (isPlain(s[1])) {
                        p[1] = static_cast<XMLByte>(s[1]);
                        if (isPlain(s[2])) {
                            p[2] = static_cast<XMLByte>(s[2]);
                            if (isPlain(s[3])) {
                                p[3] = static_cast<XMLByte>(s[3]);
                                p += 4;
                                s += 4;
                                continue;
                            }
                            p += 3;
                            s += 3;
                            continue;
                        }
                        p += 2;
                        s += 2;
                        continue;
                    }
                    ++p;
                    ++s;
                    continue;
                }
                const XMLCh c = *s;
                if (c >= 0x80) {
                    XMLByte* const next = encodeNonAscii(s, p);
                    if (next == nullptr) {
                        m_pos = p;
                        return false;
                    }
                    p = next;
                    continue;
                }
                switch (kAscii.kind[c]) {
                case Ascii::Escaped:
                    p = escape(c, p);
                    ++s;
                    continue;
                case Ascii::End:
                    m_pos = p;
                    return true;
                case Ascii::Plain:  // taken above
                case Ascii::NotXml:
                    m_pos = p;
                    return false;
                }
            }
            m_pos = p;
            drain();
        }
    }

private:
    static bool isPlain(XMLCh c) { return c < 0x80 && kAscii.kind[c] == Ascii::Plain; }

#if defined(__SSE2__)
    // Writes the eight units at `s` narrowed to bytes at `p` and returns how
    // many of them, from the first, are plain (0x20 to 0x7F but &, < and ");
    // only those bytes count.
    static unsigned copyPlainAscii8(const XMLCh* s, XMLByte* p)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // 0x20..0x7F moved to the bottom of the signed range, where one
        // comparison finds them.
        const __m128i moved = _mm_add_epi16(v, _mm_set1_epi16(static_cast<short>(0x8000 - 0x20)));
        const __m128i printable = _mm_cmplt_epi16(moved, _mm_set1_epi16(static_cast<short>(0x8000 - 0x20 + 0x80)));
        const __m128i escaped = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('&')),
                                                          _mm_cmpeq_epi16(v, _mm_set1_epi16('<'))),
                                             _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
        const __m128i plain = _mm_andnot_si128(escaped, printable);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(plain));  // two bits a unit
        return mask == 0xFFFF ? 8 : static_cast<unsigned>(__builtin_ctz(~mask)) / 2;
    }
#endif

    void encodeName(const XMLCh* s)
    {
        for (;;) {
            XMLByte* p = m_pos;
            XMLByte* const stop = m_end - 4;
            while (p < stop) {
                const XMLCh c = *s;
                if (c >= 0x80) {
                    p = encodeNonAscii(s, p);
                } else if (c != 0) {
                    *p++ = static_cast<XMLByte>(c);
                    ++s;
                } else {
                    m_pos = p;
                    return;
                }
            }
            m_pos = p;
            drain();
        }
    }

    static XMLByte* copy(XMLByte* p, const char* text, std::size_t n)
    {
        std::memcpy(p, text, n);
        return p + n;
    }

    static XMLByte* escape(XMLCh c, XMLByte* p)
    {
        switch (c) {
        case '&': return copy(p, "&amp;", 5);
        case '<': return copy(p, "&lt;", 4);
        case '"': return copy(p, "&quot;", 6);
        case '\t': return copy(p, "&#x9;", 5);
        case '\n': return copy(p, "&#xA;", 5);
        default: return copy(p, "&#xD;", 5);
        }
    }

    // One character from U+0080 up, at most 4 bytes; advances `s` past it.
    // Null, with `s` where it was, for a character XML 1.0 cannot carry (an
    // unpaired surrogate, U+FFFE, U+FFFF).
    static XMLByte* encodeNonAscii(const XMLCh*& s, XMLByte* p)
    {
        const char32_t c = *s;
        if (!utf::isSurrogate(c) && c < 0xFFFE) {
            ++s;
            return p + utf::putUtf8(c, p);
        }
        const char32_t low = s[1];
        if (!utf::isHighSurrogate(c) || !utf::isLowSurrogate(low))
            return nullptr;
        s += 2;
        return p + utf::putUtf8(utf::combineSurrogates(c, low), p);
    }

    void drain()
    {
        const XMLByte* start = m_storage->buffer;
        if (m_pos != start)
            m_target.writeChars(start, static_cast<XMLSize_t>(m_pos - start), nullptr);
        m_pos = m_storage->buffer;
        ++m_drains;
    }

    // Larger than the file target's own buffer, so that it writes each chunk
    // straight to the file instead of copying it.
    static constexpr std::size_t kSize = std::size_t{256} * 1024;
    static constexpr std::size_t kNameSlots = 256;

    struct NameSlot {
        const XMLCh* name = nullptr;
        std::uint8_t length = 0;
        XMLByte bytes[48];
    };
    struct Storage {
        XMLByte buffer[kSize];
        NameSlot names[kNameSlots];
    };

    XMLFormatTarget& m_target;
    std::unique_ptr<Storage> m_storage;
    XMLByte* m_pos;
    XMLByte* m_end;
    std::size_t m_drains = 0;
};

// The start tag of `element`, but for its closing bracket. False, for the
// caller to decline the document, at an element or attribute bound to a
// namespace (Xerces' serializer declares namespaces once it meets a node
// bound to one; without any, an element made with createElementNS and no
// namespace, as the document element of createDocument, is written as any
// other), a name that is not an XML 1.0 Name, an attribute that is a default
// rather than given, or a value that holds anything but text. Throws
// SERIALIZE_ERR, as Xerces does, at a value holding a character that XML 1.0
// cannot carry, but only once every attribute of the element has been found
// plain: were one of them anything else, the document is Xerces' to write
// and its outcome Xerces' alone.
bool writeStartTag(Output& out, const DOMNode* element, std::size_t depth)
{
    const XMLCh* uri = element->getNamespaceURI();
    if (uri != nullptr && *uri != 0)
        return false;
    out.newLine(depth == 1 ? 2 : 1, depth);  // a blank line before each of the root's children
    out.put('<');
    if (!out.name(element->getNodeName()))
        return false;
    bool unwritable = false;
    const DOMNamedNodeMap* attributes = element->getAttributes();
    const XMLSize_t count = attributes->getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
        const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
        if (attribute->getNamespaceURI() != nullptr || !attribute->getSpecified())
            return false;
        out.put(' ');
        if (!out.name(attribute->getNodeName()))
            return false;
        out.put("=\"");
        for (const DOMNode* part = attribute->getFirstChild(); part != nullptr; part = part->getNextSibling()) {
            if (part->getNodeType() != DOMNode::TEXT_NODE)
                return false;
            // Past an unwritable character the rest is only looked at.
            if (!unwritable) {
                const auto* text = static_cast<const DOMText*>(part);
                unwritable = !out.value(text->getNodeValue(), text->getLength());
            }
        }
        out.put('"');
    }
    if (unwritable)
        throwNotXmlCharacter();
    return true;
}

void writeEndTag(Output& out, const DOMNode* element, std::size_t depth)
{
    out.newLine(depth == 0 ? 2 : 1, depth);  // and one before the root's end tag
    out.put("</");
    (void)out.name(element->getNodeName());  // valid: its start tag was written
    out.put('>');
}

} // namespace

bool writePrettyXml(const DOMDocument* doc, XMLFormatTarget& target)
{
    if (doc == nullptr)
        return false;
    const DOMElement* root = doc->getDocumentElement();
    if (root == nullptr || doc->getFirstChild() != root || root->getNextSibling() != nullptr ||
        !hasDefaultDeclaration(doc))
        return false;

    // One walk, checking each node as it comes: the first that this file
    // cannot write exactly ends it.
    Output out(target);
    out.put(kDeclaration, sizeof kDeclaration - 1);
    const DOMNode* node = root;
    Ancestors ancestors;
    for (;;) {
        if (!writeStartTag(out, node, ancestors.depth()))
            return false;
        if (const DOMNode* child = node->getFirstChild()) {
            if (child->getNodeType() != DOMNode::ELEMENT_NODE)
                return false;
            // The depth limit, as the walk reaches it: the child's level.
            if (ancestors.depth() + 2 > kMaxSaveDepth)
                refuseTooDeep(doc);
            out.put('>');
            ancestors.push(node);
            node = child;
            continue;
        }
        out.put("/>");
        for (;;) {
            if (node == root) {
                out.put('\n');
                out.finish();
                return true;
            }
            if (const DOMNode* next = node->getNextSibling()) {
                if (next->getNodeType() != DOMNode::ELEMENT_NODE)
                    return false;
                node = next;
                break;
            }
            node = ancestors.pop(node);
            writeEndTag(out, node, ancestors.depth());
        }
    }
}

} // namespace zorv::detail
