// SPDX-License-Identifier: Apache-2.0
// The 3D view of a PMI file: one self-contained HTML page that draws the
// recorded annotations with WebGL (three.js, embedded when the tool is
// built), the saved views as camera buttons, findings and values on click.
// Every text of the file reaches the page as JSON data and is drawn as
// text; the page's policy allows no network.
#pragma once

#include <string>

#include "Report.h"
#include "ViewRecorder.h"
#include "XmlText.h"

namespace zorv {
namespace check {

// The Content-Security-Policy of the HTML report: nothing loaded, no
// script, the inline styles of its pictures.
extern const char* const kReportPolicy;

// Whether this build holds the 3D page (three.js was found when it was
// built); when not, `page3dMissing` says why, for the report.
bool page3dBuilt();
extern const char* const kPage3dMissing;

// A file name as a relative URL that names it whatever its bytes.
std::string relativeUrl(const std::string& name);

// The scene as the page reads it: the annotations, leaders, dimension
// lines, the views with their cameras and clipping planes, the findings,
// and the default view's label layout: {"marks": [...], "scene": {...}}.
// JSON with every '<' written as \u003c, so that it can stand inside a
// script element; written annotation by annotation.
void writeScene(TextWriter& out, const Report& report, const ViewRecorder& recorder);
std::string sceneJson(const Report& report, const ViewRecorder& recorder);

// The whole page, written as it is made; `reportName` is the file name of
// the HTML report it links back to. Writes nothing when the page is not
// built.
void writePage3d(TextWriter& out, const Report& report, const ViewRecorder& recorder, const std::string& reportName);

} // namespace check
} // namespace zorv
