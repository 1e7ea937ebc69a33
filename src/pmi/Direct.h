// SPDX-License-Identifier: Apache-2.0
// The typed API's own writing: the bytes of a Document's items straight from
// the items, without a DOM, exactly those that classicWriter() and
// ZORVMiXMLWriter::Save write for them. It writes through the library's own
// serializer's pieces (prettyxml/: the buffer, the names checked and encoded
// once, the escaping of values) and its number texts (NumberText.h).
//
// Each item is first checked whole (check()), as classicWriter() checks it
// while it builds, with its messages: texts not UTF-8, names that are not
// XML names. What the check passes, the writer writes; it throws only for a
// character XML 1.0 cannot carry (DOMLSException, as the serializer does),
// for the depth limit and for its target's errors.
// Private to the library.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/framework/XMLFormatter.hpp>

#include "Pmi.h"

namespace zorv {
namespace pmi {
namespace direct {

// Checks `attributes` of the root, or throws as classicWriter() would.
void checkRoot(const std::vector<Attribute>& attributes);
// Checks `item` for a save at `scaleFactor`, or throws as classicWriter()
// would; returns its depth (an item without children is 1).
std::size_t check(const Item& item, double scaleFactor);

// Writes a document into a format target: begin(), item() for each item,
// end(). Its memory is fixed (the buffer and the name cache), whatever the
// number of items; a Node takes what its nesting needs.
class ItemWriter {
public:
    ItemWriter(XERCES_CPP_NAMESPACE::XMLFormatTarget& target, double scaleFactor);
    ~ItemWriter();
    ItemWriter(const ItemWriter&) = delete;
    ItemWriter& operator=(const ItemWriter&) = delete;

    // The declaration and the root's start tag with its attributes (checked).
    void begin(const std::vector<Attribute>& rootAttributes);
    // One checked item; `documentDepth` is what a refusal for the depth
    // limit names.
    void item(const Item& item, std::size_t documentDepth);
    // The root's end and the last line feed; everything handed to the target.
    void end();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace direct
} // namespace pmi
} // namespace zorv
