// SPDX-License-Identifier: Apache-2.0
// One view of the recorded annotations drawn as an SVG document: each
// annotation with its composed label, leaders and dimension lines, its
// record as hover text, faded when its display plane is seen edge-on; an
// axis triad in the corner.
#pragma once

#include <cstdint>
#include <string>

#include "Geometry.h"
#include "ViewRecorder.h"

namespace zorv {
namespace check {

// The colour and the legend's word of each kind of annotation, by
// pmi::annotationIndex(): kAnnotationKinds of each.
extern const char* const kKindColours[];
extern const char* const kKindLabels[];

// An annotation whose display plane makes less than this sine with the line
// of sight (about 10 degrees) is seen edge-on: drawn faded.
constexpr double kEdgeOnSine = 0.1736;

struct Picture {
    std::string title;      // "Capture 1 “Front”"
    std::string cameraName; // empty when the file gives none
    Camera camera;
};

// What a drawing left out or faded, for tests and the caption.
struct DrawnCounts {
    std::uint64_t drawn = 0;  // annotations with something drawn
    std::uint64_t edgeOn = 0; // of them, faded
    std::uint64_t points = 0; // points behind the eye or not finite, left out
};

// One view drawn as an SVG document of the given size; `caption` receives
// the picture's caption (the view, the camera's name and kind, what was
// faded or left out).
std::string drawView(const ViewRecorder& recorder, const Picture& picture, double width, double height,
                     std::string& caption, DrawnCounts* counts = nullptr);

} // namespace check
} // namespace zorv
