// SPDX-License-Identifier: Apache-2.0
// The checking logic of zorv-pmi-check: validates a saved PMI file against
// the file schema with a streaming SAX2 reader and gathers counts and
// findings on the way.
//
// The checker keeps counters, the path of the element being read, and at
// most Options::maxFindings findings and Options::maxErrors error messages
// (all of them are counted): nothing per element that has been read. What
// grows with the file is Xerces' own: its validator keeps one pointer per
// child of each open element until that element's end tag, for the
// content-model check, which is about 14 bytes per annotation under the
// root (some 14 MB for a million annotations, whatever their size).
//
// Hostile input is refused before it costs much: a document type
// declaration ends the check where it starts (the writer never writes one,
// so no entity is ever expanded), as do nesting deeper than kMaxDepth
// elements, a run of text longer than kMaxValueLength characters, and more
// attributes on an element, distinct names or namespaces than Limits.h
// allows. A NUL character or a byte that is not UTF-8 makes the file not
// well-formed where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

#include "Limits.h"
#include "Report.h"
#include "Vocabulary.h"

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
XERCES_CPP_NAMESPACE_END

namespace zorv {
namespace check {

// Sees every element as it is read, for a caller that wants more than the
// counts (the picture of the views): its entry in the vocabulary, its name,
// its path in the file (as findings give it) and its attributes. Called
// only while the file is valid so far and not refused.
class ElementListener {
public:
    virtual ~ElementListener() = default;
    virtual void startElement(const Entry& entry, std::u16string_view name, std::string_view path,
                              const XERCES_CPP_NAMESPACE::Attributes& attributes) = 0;
    virtual void endElement() = 0;
};

struct Options {
    std::string schemaPath;        // the schema to validate against; required
    std::size_t maxFindings = 100; // findings kept for the report
    std::size_t maxErrors = 20;    // error messages kept for the report
    double unitTolerance = 1e-6;   // allowed deviation of a direction's length from 1
    // Called now and then while the file is read: bytes read so far, and the
    // file's size (0 when unknown, as for a pipe).
    std::function<void(std::uint64_t read, std::uint64_t total)> progress;
    ElementListener* listener = nullptr;
    // Standard input was closed when the program started: "-" cannot be
    // read (its descriptor has since been taken by /dev/null).
    bool standardInputClosed = false;
};

// Checks one file; "-" reads standard input. Never throws for a bad file or
// schema: those end in the report's status and errors.
Report checkFile(const std::string& file, const Options& options);

} // namespace check
} // namespace zorv
