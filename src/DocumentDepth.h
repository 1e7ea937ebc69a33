// SPDX-License-Identifier: Apache-2.0
// How deep a document may be for a save: the limit, the measurement and the
// refusal, shared by the library's own serializer (which does not recurse
// and enforces the limit as it walks) and the save (which measures a
// document before handing it to Xerces' serializer, which calls itself for
// every level of nesting, and runs that on a stack sized for its depth).
#pragma once

#include <cstddef>

#include <xercesc/dom/DOMNode.hpp>

namespace zorv {
namespace detail {

// The deepest document a save writes: the root element is level 1, each
// element under it one more. Far beyond any document the writers build (a
// few levels); it bounds the stack that Xerces' serializer is given.
constexpr std::size_t kMaxSaveDepth = 10000;

// The number of levels of nodes in the tree of `node` (an element without
// children is 1 deep, a document holding only its root element too: the
// document node itself is no level). Iterative, so any depth is measured
// safely, without allocating.
std::size_t documentDepth(const XERCES_CPP_NAMESPACE::DOMNode* node);

// Throws Xerces' DOMLSException (SERIALIZE_ERR) that is also a
// std::length_error whose what() names the limit and the depth of
// `document`, measured here.
[[noreturn]] void refuseTooDeep(const XERCES_CPP_NAMESPACE::DOMNode* document);

// Throws as refuseTooDeep for a document measured `depth` levels deep.
[[noreturn]] void refuseDepth(std::size_t depth);

// Throws as refuseTooDeep, saying that no stack for a document `depth`
// levels deep could be had.
[[noreturn]] void refuseWithoutStack(std::size_t depth);

// The depth of `document`; throws as refuseTooDeep when it is deeper than
// kMaxSaveDepth.
std::size_t requireSavableDepth(const XERCES_CPP_NAMESPACE::DOMNode* document);

} // namespace detail
} // namespace zorv
