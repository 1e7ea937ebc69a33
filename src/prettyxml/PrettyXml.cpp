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
// map, each as name="value", in UTF-8.
//
// The walk is this file's; what it writes goes through three small units in
// prettyxml/: the buffer (OutputBuffer.h), the names checked and encoded
// once (NameCache.h), and the escaping of values (Escaping.h).

#include "prettyxml/PrettyXml.h"

#include <cstddef>
#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLString.hpp>

#include "DocumentDepth.h"
#include "prettyxml/Escaping.h"
#include "prettyxml/NameCache.h"
#include "prettyxml/OutputBuffer.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::detail {
namespace {

constexpr XMLCh kVersion10[] = u"1.0";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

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

// The memory of the walk's output, in one heap block: the buffer and the
// name cache.
struct OutputMemory {
    OutputBuffer::Bytes bytes;
    NameCache::Slots names;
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
bool writeStartTag(OutputBuffer& out, NameCache& names, const DOMNode* element, std::size_t depth)
{
    const XMLCh* uri = element->getNamespaceURI();
    if (uri != nullptr && *uri != 0)
        return false;
    out.newLine(depth == 1 ? 2 : 1, depth); // a blank line before each of the root's children
    out.put('<');
    if (!names.write(out, element->getNodeName()))
        return false;
    bool unwritable = false;
    const DOMNamedNodeMap* attributes = element->getAttributes();
    const XMLSize_t count = attributes->getLength();
    for (XMLSize_t i = 0; i < count; ++i) {
        const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
        if (attribute->getNamespaceURI() != nullptr || !attribute->getSpecified())
            return false;
        out.put(' ');
        if (!names.write(out, attribute->getNodeName()))
            return false;
        out.put("=\"");
        for (const DOMNode* part = attribute->getFirstChild(); part != nullptr; part = part->getNextSibling()) {
            if (part->getNodeType() != DOMNode::TEXT_NODE)
                return false;
            // Past an unwritable character the rest is only looked at.
            if (!unwritable) {
                const auto* text = static_cast<const DOMText*>(part);
                unwritable = !Escaping::writeValue(out, text->getNodeValue(), text->getLength());
            }
        }
        out.put('"');
    }
    if (unwritable)
        throwNotXmlCharacter();
    return true;
}

void writeEndTag(OutputBuffer& out, NameCache& names, const DOMNode* element, std::size_t depth)
{
    out.newLine(depth == 0 ? 2 : 1, depth); // and one before the root's end tag
    out.put("</");
    (void)names.write(out, element->getNodeName()); // valid: its start tag was written
    out.put('>');
}

} // namespace

void throwNotXmlCharacter()
{
    throw DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::INVALID_CHARACTER_ERR,
                         XMLPlatformUtils::fgMemoryManager);
}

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
    const std::unique_ptr<OutputMemory> memory(new OutputMemory); // the bytes left uninitialised
    OutputBuffer out(target, memory->bytes);
    NameCache names(memory->names);
    out.put(kDeclaration, sizeof kDeclaration - 1);
    const DOMNode* node = root;
    Ancestors ancestors;
    for (;;) {
        if (!writeStartTag(out, names, node, ancestors.depth()))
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
            writeEndTag(out, names, node, ancestors.depth());
        }
    }
}

} // namespace zorv::detail
