// SPDX-License-Identifier: Apache-2.0
// The element and attribute primitives that callers and every writer use.

#include "ZORVMiXMLWriter.h"

#include <stdexcept>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>

#include "ElementShapes.h"
#include "TextConversion.h"

XERCES_CPP_NAMESPACE_USE

using namespace zorv::detail;

void zorv::detail::throwNull(const char* operation, const char* argument)
{
    throw std::invalid_argument(std::string("ZORVMiXMLWriter::") + operation + ": " + argument + " is null");
}

DOMElement* ZORVMiXMLWriter::CreateElement(const ZORVString& name)
{
    const CodePage n(name);
    return m_document->createElement(n.c_str());
}

DOMElement* ZORVMiXMLWriter::CreateChild(const ZORVString& name, DOMElement* parent)
{
    requireNonNull(parent, "CreateChild", "parent");
    const CodePage n(name);
    return child(m_document, n.c_str(), parent);
}

DOMElement* ZORVMiXMLWriter::CreateChild(const ZORVString& name, const ZORVString& attributeName,
                                         const ZORVString& attributeValue, DOMElement* parent)
{
    requireNonNull(parent, "CreateChild", "parent");
    // The attribute name is checked before the element is made, so that a bad
    // one leaves no half-built element behind in the caller's document.
    const Utf16 attrName(attributeName);
    if (!XMLChar1_0::isValidName(attrName.c_str()))
        throw DOMException(DOMException::INVALID_CHARACTER_ERR, 0, XMLPlatformUtils::fgMemoryManager);
    DOMElement* e = child(m_document, Utf16(name).c_str(), parent);
    e->setAttribute(attrName.c_str(), Utf16(attributeValue).c_str());
    return e;
}

DOMElement* ZORVMiXMLWriter::CreateChild(const ZORVString& name, const ZORVString& value, DOMElement* parent)
{
    requireNonNull(parent, "CreateChild", "parent");
    DOMElement* e = child(m_document, Utf16(name).c_str(), parent);
    e->setAttribute(kValue, Utf16(value).c_str());
    return e;
}

void ZORVMiXMLWriter::AppendChild(DOMElement* parent, DOMElement* child)
{
    if (parent == nullptr || child == nullptr)
        return;
    // Xerces looks for the child among the parent's ancestors from the
    // parent's parent up, so an element appended to itself would become its
    // own child and leave the document; and the root moved under an element
    // would leave a document with no element, which saves as no XML at all.
    // Both are refused as the DOM refuses any other cycle.
    if (child == parent || child == child->getOwnerDocument()->getDocumentElement())
        throw DOMException(DOMException::HIERARCHY_REQUEST_ERR, 0, XMLPlatformUtils::fgMemoryManager);
    parent->appendChild(child);
}

void ZORVMiXMLWriter::DOMElement_SetAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value)
{
    if (element == nullptr)
        return;
    const Utf16 n(name);
    element->setAttribute(n.c_str(), Utf16(value).c_str());
}

void ZORVMiXMLWriter::SetElementAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value)
{
    DOMElement_SetAttribute(element, name, value);
}
