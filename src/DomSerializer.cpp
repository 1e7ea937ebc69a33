// The library's own serializer (DomSerializer.h).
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

#include "DomSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLString.hpp>

XERCES_CPP_NAMESPACE_USE

namespace zorv::detail {
namespace {

constexpr XMLCh kVersion10[] = u"1.0";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
constexpr char kSpaces[] = "                                                                "
                           "                                                                ";

// ---- Proving that the document is one this file writes exactly ------------------

// Element and attribute names that passed XML 1.0's Name production, by
// address: the DOM keeps one copy of each name for its document, so a few
// hundred slots spare checking the same name again for every element.
class CheckedNames {
public:
    bool valid(const XMLCh* name)
    {
        const std::size_t slot = (reinterpret_cast<std::uintptr_t>(name) >> 4) % kSlots;
        if (name != nullptr && m_slots[slot] == name)
            return true;
        if (name == nullptr || !XMLChar1_0::isValidName(name))
            return false;
        m_slots[slot] = name;
        return true;
    }

private:
    static constexpr std::size_t kSlots = 509;
    const XMLCh* m_slots[kSlots] = {};
};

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

// An element in no namespace, with a valid name, whose attributes are in no
// namespace either, given by the caller (not defaults) and hold nothing but
// text. Xerces' serializer declares namespaces only once it has met a node
// bound to one; without any, an element made with createElementNS and no
// namespace (the document element of createDocument) is written as any
// other.
bool isPlainElement(const DOMNode* element, CheckedNames& names)
{
    const XMLCh* uri = element->getNamespaceURI();
    if ((uri != nullptr && *uri != 0) || !names.valid(element->getNodeName()))
        return false;
    const DOMNamedNodeMap* attributes = element->getAttributes();
    const XMLSize_t count = attributes->getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
        const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
        if (attribute->getNamespaceURI() != nullptr || !attribute->getSpecified() ||
            !names.valid(attribute->getNodeName()))
            return false;
        for (const DOMNode* part = attribute->getFirstChild(); part != nullptr; part = part->getNextSibling())
            if (part->getNodeType() != DOMNode::TEXT_NODE)
                return false;
    }
    return true;
}

// Whether every node under `root` is a plain element.
bool holdsOnlyPlainElements(const DOMElement* root)
{
    CheckedNames names;
    const DOMNode* node = root;
    for (;;) {
        if (!isPlainElement(node, names))
            return false;
        if (const DOMNode* child = node->getFirstChild()) {
            if (child->getNodeType() != DOMNode::ELEMENT_NODE)
                return false;
            node = child;
            continue;
        }
        for (;;) {
            if (node == root)
                return true;
            if (const DOMNode* next = node->getNextSibling()) {
                if (next->getNodeType() != DOMNode::ELEMENT_NODE)
                    return false;
                node = next;
                break;
            }
            node = node->getParentNode();
        }
    }
}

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
        kind['\t'] = kind['\n'] = kind['\r'] = Ascii::Escaped;
        kind['&'] = kind['<'] = kind['"'] = Ascii::Escaped;
    }
};
constexpr AsciiTable kAscii;

// UTF-8 into a buffer of fixed size, handed to the target whenever it is
// full and at the end.
class Output {
public:
    explicit Output(XMLFormatTarget& target) : m_target(target), m_buffer(new XMLByte[kSize])
    {
        m_pos = m_buffer.get();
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

    // `lineFeeds` line feeds and the indentation of `depth`.
    void newLine(int lineFeeds, std::size_t depth)
    {
        put("\n\n", static_cast<std::size_t>(lineFeeds));
        for (std::size_t spaces = 2 * depth; spaces > 0;) {
            const std::size_t part = spaces < sizeof kSpaces - 1 ? spaces : sizeof kSpaces - 1;
            put(kSpaces, part);
            spaces -= part;
        }
    }

    // A name the proof pass found valid: no escapes, no unpaired surrogate.
    void name(const XMLCh* s)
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

    // An attribute value, escaped; throws at a character XML 1.0 cannot
    // carry.
    void value(const XMLCh* s)
    {
        for (;;) {
            XMLByte* p = m_pos;
            XMLByte* const stop = m_end - 6;  // room for the longest: &quot;
            while (p < stop) {
                const XMLCh c = *s;
                if (c >= 0x80) {
                    p = encodeNonAscii(s, p);
                    continue;
                }
                switch (kAscii.kind[c]) {
                case Ascii::Plain:
                    *p++ = static_cast<XMLByte>(c);
                    ++s;
                    continue;
                case Ascii::Escaped:
                    p = escape(c, p);
                    ++s;
                    continue;
                case Ascii::End:
                    m_pos = p;
                    return;
                case Ascii::NotXml:
                    throwNotXmlCharacter();
                }
            }
            m_pos = p;
            drain();
        }
    }

private:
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
    static XMLByte* encodeNonAscii(const XMLCh*& s, XMLByte* p)
    {
        const XMLCh c = *s;
        if (c < 0x800) {
            *p++ = static_cast<XMLByte>(0xC0 | (c >> 6));
            *p++ = static_cast<XMLByte>(0x80 | (c & 0x3F));
            ++s;
            return p;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            const XMLCh low = s[1];
            if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF)
                throwNotXmlCharacter();
            const std::uint32_t v = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) + (low - 0xDC00u);
            *p++ = static_cast<XMLByte>(0xF0 | (v >> 18));
            *p++ = static_cast<XMLByte>(0x80 | ((v >> 12) & 0x3F));
            *p++ = static_cast<XMLByte>(0x80 | ((v >> 6) & 0x3F));
            *p++ = static_cast<XMLByte>(0x80 | (v & 0x3F));
            s += 2;
            return p;
        }
        if (c >= 0xFFFE)
            throwNotXmlCharacter();
        *p++ = static_cast<XMLByte>(0xE0 | (c >> 12));
        *p++ = static_cast<XMLByte>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<XMLByte>(0x80 | (c & 0x3F));
        ++s;
        return p;
    }

    void drain()
    {
        const XMLByte* start = m_buffer.get();
        if (m_pos != start)
            m_target.writeChars(start, static_cast<XMLSize_t>(m_pos - start), nullptr);
        m_pos = m_buffer.get();
    }

    // Larger than the file target's own buffer, so that it writes each chunk
    // straight to the file instead of copying it.
    static constexpr std::size_t kSize = 256 * 1024;

    XMLFormatTarget& m_target;
    std::unique_ptr<XMLByte[]> m_buffer;
    XMLByte* m_pos;
    XMLByte* m_end;
};

void writeStartTag(Output& out, const DOMNode* element, std::size_t depth)
{
    out.newLine(depth == 1 ? 2 : 1, depth);  // a blank line before each of the root's children
    out.put('<');
    out.name(element->getNodeName());
    const DOMNamedNodeMap* attributes = element->getAttributes();
    const XMLSize_t count = attributes->getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
        const DOMNode* attribute = attributes->item(i);
        out.put(' ');
        out.name(attribute->getNodeName());
        out.put("=\"", 2);
        for (const DOMNode* part = attribute->getFirstChild(); part != nullptr; part = part->getNextSibling())
            out.value(part->getNodeValue());
        out.put('"');
    }
}

void writeEndTag(Output& out, const DOMNode* element, std::size_t depth)
{
    out.newLine(depth == 0 ? 2 : 1, depth);  // and one before the root's end tag
    out.put("</", 2);
    out.name(element->getNodeName());
    out.put('>');
}

} // namespace

bool writePrettyXml(const DOMDocument* doc, XMLFormatTarget& target)
{
    if (doc == nullptr)
        return false;
    const DOMElement* root = doc->getDocumentElement();
    if (root == nullptr || doc->getFirstChild() != root || root->getNextSibling() != nullptr ||
        !hasDefaultDeclaration(doc) || !holdsOnlyPlainElements(root))
        return false;

    Output out(target);
    out.put(kDeclaration, sizeof kDeclaration - 1);
    const DOMNode* node = root;
    std::size_t depth = 0;
    for (;;) {
        writeStartTag(out, node, depth);
        if (const DOMNode* child = node->getFirstChild()) {
            out.put('>');
            node = child;
            ++depth;
            continue;
        }
        out.put("/>", 2);
        for (;;) {
            if (node == root) {
                out.put('\n');
                out.finish();
                return true;
            }
            if (const DOMNode* next = node->getNextSibling()) {
                node = next;
                break;
            }
            node = node->getParentNode();
            --depth;
            writeEndTag(out, node, depth);
        }
    }
}

} // namespace zorv::detail
