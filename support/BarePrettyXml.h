// SPDX-License-Identifier: Apache-2.0
// Xerces' own pretty printer, set up once for the programs that compare the
// library's bytes with it (the save tests, the fuzzer, the benchmark). The
// part of the helpers that needs Xerces (the zorv_support_xerces library).
#pragma once

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

namespace zorv {
namespace support {

// Writes `node` into `target` through a DOMLSSerializer with
// "format-pretty-print" set and every other parameter at its default, and
// returns what the serializer's write returned. The serializer's exceptions
// pass through; the serializer and its output are released either way.
bool writeBarePrettyXml(const XERCES_CPP_NAMESPACE::DOMNode* node, XERCES_CPP_NAMESPACE::XMLFormatTarget& target);

} // namespace support
} // namespace zorv
