// SPDX-License-Identifier: Apache-2.0
#include "Report.h"

#include <ZORVXercesUtils/Pmi.h>

namespace zorv {
namespace check {

namespace {

// Turns a Report into names, totals and an exit status. The table is read by position, so its
// strings must stand in the order of FindingKind; exitStatus() looks at the status first, then at
// valid(), then at the sum of findingCounts.
constexpr const char* kKindNames[kFindingKinds] = {"non-unit-vector",        "non-finite-value",
                                                   "capture-without-camera", "annotation-without-display",
                                                   "angle-scaled-as-length", "camera-up-not-perpendicular",
                                                   "camera-missing-vector",  "zero-length-leader",
                                                   "duplicate-name"};

} // namespace

const char* kindName(FindingKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
// Each name of the table is a whole string.
const char* annotationName(std::size_t kind) { return pmi::info(pmi::kAnnotations[kind]).name.data(); }

std::uint64_t Report::annotationTotal() const
{
    std::uint64_t n = 0;
    for (std::uint64_t c : annotations)
        n += c;
    return n;
}

std::uint64_t Report::findingTotal() const
{
    std::uint64_t n = 0;
    for (std::uint64_t c : findingCounts)
        n += c;
    return n;
}

int exitStatus(const Report& report)
{
    // The status is tested before valid(), which is false for any status but Checked: the other
    // way round, an empty file would give 2 and not 3.
    if (report.status != Status::Checked)
        return 3;
    if (!report.valid())
        return 2;
    return report.findingTotal() > 0 ? 1 : 0;
}

} // namespace check
} // namespace zorv
