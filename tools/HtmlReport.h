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

// Writes <directory>/<stem>.html and one <stem>-view<N>.svg per picture,
// all or none (see ReportFiles). Returns true with the HTML file's path in
// `written`, or false with the reason in `error`.
bool writeViewReport(const std::string& directory, const std::string& stem, const Report& report,
                     const ViewRecorder& recorder, std::string& written, std::string& error);

} // namespace check
} // namespace zorv
