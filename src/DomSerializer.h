// SPDX-License-Identifier: Apache-2.0
// The library's own serializer for the documents that Save writes.
//
// Xerces' DOMLSSerializer formats one character at a time through virtual
// calls; this one walks the DOM once to make sure the document holds nothing
// but what it knows how to write, then walks it again writing UTF-8 into a
// buffer of fixed size that it hands to the target in large chunks. The
// bytes are those of DOMLSSerializer with "format-pretty-print" set and every
// other parameter at its default (UTF-8, LF, two spaces a level, a blank
// line around each of the root's children).
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

namespace zorv::detail {

// Writes `doc` into `target` exactly as Xerces' pretty printer would, and
// returns true. Returns false, having written nothing, when the document
// holds anything but elements and their plain attributes (text, comments,
// CDATA sections, processing instructions, a document type, entity
// references, names bound to namespaces, a declaration other than the
// default one): the caller then serializes it with Xerces. Throws
// DOMLSException SERIALIZE_ERR, as Xerces does, at a value holding a
// character that XML 1.0 cannot carry; what was written before it stays in
// the target. Neither walk recurses: they keep the path from the root in a
// stack of fixed size and ask the DOM for the parents deeper than it, so the
// depth of the document costs no memory; the output takes a buffer of fixed
// size, not a copy of the file.
bool writePrettyXml(const XERCES_CPP_NAMESPACE::DOMDocument* doc, XERCES_CPP_NAMESPACE::XMLFormatTarget& target);

} // namespace zorv::detail
