// SPDX-License-Identifier: Apache-2.0
// One view of the recorded annotations drawn as an SVG document.
#pragma once

#include <string>

#include "Geometry.h"
#include "ViewRecorder.h"

namespace zorv {
namespace check {

// The colour and the legend's word of each annotation kind.
extern const char* const kKindColours[kAnnotationKinds];
extern const char* const kKindLabels[kAnnotationKinds];

// One view drawn as an SVG document of the given size; `caption` receives
// the picture's caption (the view, the camera, what was left out).
std::string drawView(const ViewRecorder& recorder, const std::string& title, const Camera& camera, double width,
                     double height, std::string& caption);

} // namespace check
} // namespace zorv
