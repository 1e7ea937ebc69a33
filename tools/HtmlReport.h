// SPDX-License-Identifier: Apache-2.0
// The picture of a PMI file: where its annotations sit, seen through each
// saved view's camera and through a default isometric view, written as a
// self-contained HTML page with one SVG per view.
#pragma once

#include <string>

#include "Report.h"
#include "ViewRecorder.h"

namespace zorv {
namespace check {

// Writes <directory>/<stem>.html and one <stem>-view<N>.svg per picture.
// Returns the HTML file's path; throws std::runtime_error when a file
// cannot be written.
std::string writeViewReport(const std::string& directory, const std::string& stem, const Report& report,
                            const ViewRecorder& recorder);

} // namespace check
} // namespace zorv
