// SPDX-License-Identifier: Apache-2.0
// The picture of a PMI file: where its annotations sit, seen through each
// saved view's camera and through a default isometric view, written as a
// self-contained HTML page with one SVG per view in it.
#pragma once

#include <string>

#include "Report.h"
#include "ViewRecorder.h"

namespace zorv {
namespace check {

// Writes <directory>/<stem>.html as it is drawn (see ReportFiles), each
// picture in it once. The pictures are not written as files of their own
// besides: only an SVG in the page shows its hover texts (one shown as an
// image does not), and a page that holds them stays one file to pass on.
// Returns true with the HTML file's path in `written`, or false with the
// reason in `error`.
bool writeViewReport(const std::string& directory, const std::string& stem, const Report& report,
                     const ViewRecorder& recorder, std::string& written, std::string& error);

} // namespace check
} // namespace zorv
