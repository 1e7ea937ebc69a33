// SPDX-License-Identifier: Apache-2.0
// The element shapes that every writer builds (value children, coordinate
// elements), named by the format's table (format/Vocabulary.h).
// Private to the library.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include "NullArgument.h"
#include "NumberText.h"
#include "TextConversion.h"
#include "ZORVString.h"
#include "format/Vocabulary.h"

namespace zorv {
namespace detail {

// The attribute names and words of the vocabulary (format/Vocabulary.h).
using vocab::kFalse;
using vocab::kName;
using vocab::kNull;
using vocab::kTrue;
using vocab::kValue;
using vocab::kVisibility;
using vocab::kX;
using vocab::kY;
using vocab::kZ;
constexpr XMLCh kEmpty[] = u"";
using pmi::Element;

// Gives `e`, which has no attribute of this name yet, the attribute
// name="value". The same node as setAttribute makes, with one name lookup
// fewer: setAttribute looks the name up among the element's attributes before
// creating the attribute and the map looks it up again when adding it.
inline void newAttribute(XERCES_CPP_NAMESPACE::DOMDocument* doc, XERCES_CPP_NAMESPACE::DOMElement* e, const XMLCh* name,
                         const XMLCh* value)
{
    XERCES_CPP_NAMESPACE::DOMAttr* a = doc->createAttribute(name);
    a->setValue(value);
    e->setAttributeNode(a);
}

// The name of a new element: the table's for an Element, or a name that the
// caller makes ("Field_<index>").
struct ElementName {
    constexpr ElementName(Element e) : text(vocab::name(e)) {} // NOLINT: implicit, either form names it
    constexpr ElementName(const XMLCh* t) : text(t) {}         // NOLINT
    const XMLCh* text;
};

// A new element appended as the last child of `parent`.
inline XERCES_CPP_NAMESPACE::DOMElement* child(XERCES_CPP_NAMESPACE::DOMDocument* doc, ElementName name,
                                               XERCES_CPP_NAMESPACE::DOMElement* parent)
{
    XERCES_CPP_NAMESPACE::DOMElement* e = doc->createElement(name.text);
    parent->appendChild(e);
    return e;
}

// A value child: a new last child of `parent` whose only attribute is "Value".
inline XERCES_CPP_NAMESPACE::DOMElement* valueChild(XERCES_CPP_NAMESPACE::DOMDocument* doc, ElementName name,
                                                    const XMLCh* value, XERCES_CPP_NAMESPACE::DOMElement* parent)
{
    XERCES_CPP_NAMESPACE::DOMElement* e = child(doc, name, parent);
    newAttribute(doc, e, kValue, value);
    return e;
}

// A value child holding the caller's text, or "NULL" when the text is empty.
inline XERCES_CPP_NAMESPACE::DOMElement* textOrNullChild(XERCES_CPP_NAMESPACE::DOMDocument* doc, ElementName name,
                                                         const ZORVString& text,
                                                         XERCES_CPP_NAMESPACE::DOMElement* parent)
{
    if (isEmpty(text))
        return valueChild(doc, name, kNull, parent);
    return valueChild(doc, name, Utf16Text(text).c_str(), parent);
}

// A coordinate element: a new last child of `parent` with "X", "Y", "Z" set,
// in that order, to the "%15.8f" texts of v[0..2] times `factor`.
inline XERCES_CPP_NAMESPACE::DOMElement* coordinateChild(XERCES_CPP_NAMESPACE::DOMDocument* doc, ElementName name,
                                                         const double* v, double factor,
                                                         XERCES_CPP_NAMESPACE::DOMElement* parent)
{
    XERCES_CPP_NAMESPACE::DOMElement* e = child(doc, name, parent);
    newAttribute(doc, e, kX, coord(v[0] * factor).c_str());
    newAttribute(doc, e, kY, coord(v[1] * factor).c_str());
    newAttribute(doc, e, kZ, coord(v[2] * factor).c_str());
    return e;
}

} // namespace detail
} // namespace zorv
