// SPDX-License-Identifier: Apache-2.0
#include "DocumentDepth.h"

#include <stdexcept>
#include <string>

#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>

#include "Errors.h"

// Measures how many levels of nodes a DOM tree has and refuses a document beyond the limit.
// requireSavableDepth returns the depth or throws; every refusal ends in a DepthError, which
// handlers can catch as DOMLSException or as std::length_error.
XERCES_CPP_NAMESPACE_USE

namespace {

// The refusal of a document too deep to save. Callers that handle the
// serializer's failures catch DOMLSException; what() says why.
class DepthError final : public DOMLSException, public std::length_error {
public:
    // Only std::length_error receives the text, and it keeps its own copy, so callers may pass a
    // temporary string.
    explicit DepthError(const std::string& text)
        : DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::SERIALIZE_ERR, zorv::detail::lastingMemory()),
          std::length_error(text)
    {
    }
};

} // namespace

std::size_t zorv::detail::documentDepth(const DOMNode* node)
{
    if (node == nullptr)
        return 0;
    // Depth-first walk over the child, sibling and parent links: no stack,
    // no heap. It never climbs above `node`.
    std::size_t level = node->getNodeType() == DOMNode::DOCUMENT_NODE ? 0 : 1;
    // From a document whose root has one child, level runs 0, 1, 2 and the result is 2; from that
    // root it runs 1, 2.
    std::size_t deepest = level;
    const DOMNode* at = node;
    for (;;) {
        if (const DOMNode* child = at->getFirstChild(); child != nullptr) {
            at = child;
            if (++level > deepest)
                deepest = level;
            continue;
        }
        // Testing `at != node` first keeps the siblings of `node` itself out of the walk.
        while (at != node && at->getNextSibling() == nullptr) {
            at = at->getParentNode();
            --level;
        }
        if (at == node)
            return deepest;
        // A sibling sits on the same level, so `level` stays unchanged.
        at = at->getNextSibling();
    }
}

void zorv::detail::refuseTooDeep(const DOMNode* document) { refuseDepth(documentDepth(document)); }

void zorv::detail::refuseDepth(std::size_t depth)
{
    throw DepthError("ZORVMiXMLWriter::Save: the document is " + std::to_string(depth) + " levels deep; at most " +
                     std::to_string(kMaxSaveDepth) + " can be saved");
}

void zorv::detail::refuseWithoutStack(std::size_t depth)
{
    throw DepthError("ZORVMiXMLWriter::Save: the document is " + std::to_string(depth) +
                     " levels deep, and no thread with the stack to save it could be started");
}

std::size_t zorv::detail::requireSavableDepth(const DOMNode* document)
{
    const std::size_t depth = documentDepth(document);
    // The limit is inclusive: 10000 levels pass, 10001 throw.
    if (depth > kMaxSaveDepth)
        refuseTooDeep(document);
    return depth;
}
