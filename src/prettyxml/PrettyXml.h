// SPDX-License-Identifier: Apache-2.0
// The library's own serializer for the documents that Save writes.
//
// Xerces' DOMLSSerializer formats one character at a time through virtual
// calls; this one walks the DOM once, checking each node as it writes it, in
// UTF-8 into a buffer of fixed size that it hands to the target in large
// chunks. The bytes are those of DOMLSSerializer with "format-pretty-print"
// set and every other parameter at its default (UTF-8, LF, two spaces a
// level, a blank line around each of the root's children).
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

namespace zorv::detail {

// Writes `doc` into `target` exactly as Xerces' pretty printer would, and
// returns true.
//
// Returns false ("declined") when the document holds anything but elements
// and their plain attributes (text, comments, CDATA sections, processing
// instructions, a document type, entity references, names bound to
// namespaces, names that are not XML 1.0 Names, default attributes, a
// declaration other than the default one): the caller then serializes it
// with Xerces. The check is made as the walk meets each node, so a declined
// document may already have put a prefix of its bytes into `target`; the
// caller must throw that away and start Xerces on an empty target.
//
// Throws DOMLSException SERIALIZE_ERR, as Xerces does, at a value holding a
// character that XML 1.0 cannot carry, once the element holding it is found
// to be otherwise plain (Xerces writes in document order and raises there
// too, whatever comes after); what was written before stays in the target.
// Throws the save's depth error (DocumentDepth.h) on reaching an element
// deeper than kMaxSaveDepth. Exceptions of the target's pass through.
//
// The walk does not recurse: it keeps the path from the root in a stack of
// fixed size and asks the DOM for the parents deeper than it, so the depth
// of the document costs no memory; the output takes a buffer of fixed size,
// not a copy of the file.
bool writePrettyXml(const XERCES_CPP_NAMESPACE::DOMDocument* doc, XERCES_CPP_NAMESPACE::XMLFormatTarget& target);

// The serializer's failure at a character XML 1.0 cannot carry: the
// DOMLSException (SERIALIZE_ERR) Xerces raises there.
[[noreturn]] void throwNotXmlCharacter();

} // namespace zorv::detail
