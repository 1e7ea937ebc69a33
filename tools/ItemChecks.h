// SPDX-License-Identifier: Apache-2.0
// The counts and the findings of a check, from what the library's reader
// makes of the file: the counts from each element's place as its start tag
// is read, the findings from each item (a child of the root) once it has
// been read whole, walked in document order so that they come in the order
// of the elements they are about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include <ZORVXercesUtils/Pmi.h>

#include "Checker.h"
#include "Report.h"

namespace zorv {
namespace check {

class ItemChecks final : public pmi::Sink {
public:
    ItemChecks(Report& report, const Options& options) : m_report(report), m_options(options) {}

    bool wantsPlaces() const override { return true; }
    void element(const pmi::Place& place) override;
    void item(pmi::Item&& item, std::uint64_t line, std::uint64_t column) override;

private:
    class Walk;
    Report& m_report;
    const Options& m_options;
    Places m_places;                                        // of the item being read
    std::unordered_map<std::size_t, std::uint64_t> m_names; // annotation names' hashes and lines
};

} // namespace check
} // namespace zorv
