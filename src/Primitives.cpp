// SPDX-License-Identifier: Apache-2.0
// The element and attribute primitives that callers and every writer use.

#include "ZORVMiXMLWriter.h"

#include <stdexcept>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>

#include "ElementShapes.h"
#include "Errors.h"
#include "TextConversion.h"

XERCES_CPP_NAMESPACE_USE

using namespace zorv::detail;

void zorv::detail::throwNull(const char* operation, const char* argument)
{
    throw std::invalid_argument(std::string("ZORVMiXMLWriter::") + operation + ": " + argument + " is null");
}

namespace {

// Xerces checks names too, but says only which rule failed; checking first
// lets the message name the operation and the name.
inline void requireName(const XMLCh* name, const char* operation, const char* what)
{
    if (!XMLChar1_0::isValidName(name))
        throwInvalidName(operation, what, name);
}

} // namespace

DOMElement* ZORVMiXMLWriter::CreateElement(const ZORVString& name)
{
    constexpr const char* op = "ZORVMiXMLWriter::CreateElement";
    return guarded(op, [&] {
        const CodePage n(name);
        requireName(n.c_str(), op, "element name");
        return m_document->createElement(n.c_str());
    });
}

DOMElement* ZORVMiXMLWriter::CreateChild(const ZORVString& name, DOMElement* parent)
{
    constexpr const char* op = "ZORVMiXMLWriter::CreateChild";
    requireNonNull(parent, "CreateChild", "parent");
    return guarded(op, [&] {
        const CodePage n(name);
        requireName(n.c_str(), op, "element name");
        return child(m_document, n.c_str(), parent);
    });
}

DOMElement* ZORVMiXMLWriter::CreateChild(const ZORVString& name, const ZORVString& attributeName,
                                         const ZORVString& attributeValue, DOMElement* parent)
{
    constexpr const char* op = "ZORVMiXMLWriter::CreateChild";
    requireNonNull(parent, "CreateChild", "parent");
    return guarded(op, [&] {
        // Both names are checked before the element is made, so that a bad
        // one leaves no half-built element behind in the caller's document.
        const Utf16 elementName(name);
        requireName(elementName.c_str(), op, "element name");
        const Utf16 attrName(attributeName);
        requireName(attrName.c_str(), op, "attribute name");
        DOMElement* e = child(m_document, elementName.c_str(), parent);
        e->setAttribute(attrName.c_str(), Utf16(attributeValue).c_str());
        return e;
    });
}

DOMElement* ZORVMiXMLWriter::CreateChild(const ZORVString& name, const ZORVString& value, DOMElement* parent)
{
    constexpr const char* op = "ZORVMiXMLWriter::CreateChild";
    requireNonNull(parent, "CreateChild", "parent");
    return guarded(op, [&] {
        const Utf16 elementName(name);
        requireName(elementName.c_str(), op, "element name");
        DOMElement* e = child(m_document, elementName.c_str(), parent);
        e->setAttribute(kValue, Utf16(value).c_str());
        return e;
    });
}

void ZORVMiXMLWriter::AppendChild(DOMElement* parent, DOMElement* child)
{
    if (parent == nullptr || child == nullptr)
        return;
    guarded("ZORVMiXMLWriter::AppendChild", [&] {
        // Xerces looks for the child among the parent's ancestors from the
        // parent's parent up, so an element appended to itself would become
        // its own child and leave the document; and the root moved under an
        // element would leave a document with no element, which saves as no
        // XML at all. Both are refused as the DOM refuses any other cycle.
        // The root test comes first: another document's root is refused for
        // being a root, before its document is looked at.
        if (child == parent)
            throw DomError(DOMException::HIERARCHY_REQUEST_ERR,
                           "ZORVMiXMLWriter::AppendChild: an element cannot be appended under itself "
                           "(HIERARCHY_REQUEST_ERR)");
        if (child == child->getOwnerDocument()->getDocumentElement())
            throw DomError(DOMException::HIERARCHY_REQUEST_ERR,
                           "ZORVMiXMLWriter::AppendChild: the root element cannot be appended anywhere "
                           "(HIERARCHY_REQUEST_ERR)");
        parent->appendChild(child);
    });
}

void ZORVMiXMLWriter::DOMElement_SetAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value)
{
    if (element == nullptr)
        return;
    constexpr const char* op = "ZORVMiXMLWriter::DOMElement_SetAttribute";
    guarded(op, [&] {
        const Utf16 n(name);
        requireName(n.c_str(), op, "attribute name");
        element->setAttribute(n.c_str(), Utf16(value).c_str());
    });
}

void ZORVMiXMLWriter::SetElementAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value)
{
    DOMElement_SetAttribute(element, name, value);
}
