// SPDX-License-Identifier: Apache-2.0
// How deep a document may be for a save. Xerces' serializer calls itself once
// for every level of nesting, so a document deep enough overflows the stack
// in the middle of writing it: every serializer of this library measures the
// document first, without recursion, and refuses one deeper than the limit.
#pragma once

#include <cstddef>

#include <xercesc/dom/DOMNode.hpp>

namespace zorv {
namespace detail {

// The deepest document a save writes: the root element is level 1, each
// element under it one more. Measured with Debian's Xerces 3.2, its
// serializer takes about 137 bytes of stack a level (a 1 MB thread stack
// overflows past about 7,600 levels), so the default 8 MB stack of a main
// thread overflows at about 61,000. 10,000 (1.4 MB of stack) keeps a margin
// of six there and still fits a thread with a 2 MB stack, and is far beyond
// any document the writers build (a few levels).
constexpr std::size_t kMaxSaveDepth = 10000;

// The number of levels of nodes in the tree of `node` (an element without
// children is 1 deep, a document holding only its root element too: the
// document node itself is no level). Iterative, so any depth is measured
// safely, without allocating.
std::size_t documentDepth(const XERCES_CPP_NAMESPACE::DOMNode* node);

// Throws, before anything is written, when `document` is deeper than
// kMaxSaveDepth: Xerces' DOMLSException (SERIALIZE_ERR) that is also a
// std::length_error whose what() names the limit and the depth found.
void requireSavableDepth(const XERCES_CPP_NAMESPACE::DOMNode* document);

} // namespace detail
} // namespace zorv
