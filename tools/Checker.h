// SPDX-License-Identifier: Apache-2.0
// The checking logic of zorv-pmi-check: validates a saved PMI file against
// the file schema with a streaming SAX2 reader, and hands the same reading
// on to the library's reader (zorv::pmi::Assembler), whose items, one child
// of the root at a time, give the counts and the findings (ItemChecks.h).
//
// The checker keeps counters, the item being read, and at most
// Options::maxFindings findings and Options::maxErrors error messages (all
// of them are counted): nothing per item that has been read. What
// grows with the file is Xerces' own: its validator keeps one pointer per
// child of each open element until that element's end tag, for the
// content-model check, which is about 14 bytes per annotation under the
// root (some 14 MB for a million annotations, whatever their size).
//
// Hostile input is refused before it costs much, by the reader's own checks
// of the bytes and of each start tag under the checker's limits
// (inputLimits()): a document type declaration ends the check where it
// starts (the writer never writes one, so no entity is ever expanded), as do
// nesting deeper than kMaxDepth elements, a value longer than
// kMaxValueLength characters, more attributes on an element or distinct
// names than Limits.h allows; and, of the checker's own, more namespaces
// than kMaxNamespaces (the reader's parse knows no namespaces). A NUL
// character or a byte that is not UTF-8 makes the file not well-formed where
// it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <vector>

#include <ZORVXercesUtils/Pmi.h>

#include "Limits.h"
#include "Report.h"

namespace zorv {
namespace check {

// The places of the elements of one item of the file (a child of the root
// and all within it), in document order, as the reader gave them.
class Places {
public:
    struct Entry {
        pmi::Element element;
        std::uint32_t path, pathLength; // in the paths' buffer
        std::uint64_t line, column;     // where the start tag ends
    };
    void clear()
    {
        m_entries.clear();
        m_paths.clear();
    }
    void add(const pmi::Place& place)
    {
        m_entries.push_back(Entry{place.element, static_cast<std::uint32_t>(m_paths.size()),
                                  static_cast<std::uint32_t>(place.path.size()), place.line, place.column});
        m_paths += place.path;
    }
    std::size_t size() const { return m_entries.size(); }
    const Entry& operator[](std::size_t i) const { return m_entries[i]; }
    std::string_view path(const Entry& e) const { return std::string_view(m_paths).substr(e.path, e.pathLength); }

private:
    std::vector<Entry> m_entries;
    std::string m_paths;
};

// Sees every item of the file that is read whole while the file is valid
// so far, for a caller that wants more than the counts (the picture of the
// views), with the places of its elements.
class ItemListener {
public:
    virtual ~ItemListener() = default;
    virtual void item(const pmi::Item& item, const Places& places) = 0;
};

struct Options {
    std::string schemaPath;        // the schema to validate against; required
    std::size_t maxFindings = 100; // findings kept for the report
    std::size_t maxErrors = 20;    // error messages kept for the report
    double unitTolerance = 1e-6;   // allowed deviation of a direction's length from 1
    // Called now and then while the file is read: bytes read so far, and the
    // file's size (0 when unknown, as for a pipe).
    std::function<void(std::uint64_t read, std::uint64_t total)> progress;
    ItemListener* listener = nullptr;
    // Standard input was closed when the program started: "-" cannot be
    // read (its descriptor has since been taken by /dev/null).
    bool standardInputClosed = false;
};

// Checks one file; "-" reads standard input. Never throws for a bad file or
// schema: those end in the report's status and errors.
Report checkFile(const std::string& file, const Options& options);

// The limits under which the checker's input passes the reader's checks of
// the bytes and of each start tag: the checker's own bounds (Limits.h), the
// reader's defaults for the rest. readMemory() with these refuses what
// checkFile() refuses in those checks, in the same words and at the same
// place.
pmi::Limits inputLimits();

} // namespace check
} // namespace zorv
