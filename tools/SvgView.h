// SPDX-License-Identifier: Apache-2.0
// One view of the recorded annotations drawn as an SVG document: each
// annotation with its composed label, leaders and dimension lines, its
// record as hover text, faded when its display plane is seen edge-on; an
// axis triad in the corner.
#pragma once

#include <cstdint>
#include <string>

#include "Geometry.h"
#include "Limits.h"
#include "ViewRecorder.h"
#include "XmlText.h"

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
    std::string arrowId = "arrow"; // the arrowhead's id, unique in a page of several pictures
};

// What a drawing left out or faded, for tests and the caption.
struct DrawnCounts {
    std::uint64_t drawn = 0;   // annotations with something drawn
    std::uint64_t edgeOn = 0;  // of them, faded
    std::uint64_t points = 0;  // points behind the eye or not finite, left out
    std::uint64_t leftOut = 0; // annotations left out: past the picture's bound of elements
    std::uint64_t moved = 0;   // labels moved away from their point so as not to overprint
    std::uint64_t crowded = 0; // labels that found no free place and overprint
};

// A label's size in a picture's units (its font is 12 units high).
void labelSize(const ViewRecorder::Mark& m, double& width, double& height);

// One view drawn as an SVG document of the given size, written to `out` as
// it is drawn; `caption` receives the picture's caption (the view, the
// camera's name and kind, what was faded or left out). At most
// `maxElements` elements are drawn: in file order, an annotation that
// would pass the bound is left out whole, and counted.
void drawView(const ViewRecorder& recorder, const Picture& picture, double width, double height, TextWriter& out,
              std::string& caption, DrawnCounts* counts = nullptr, std::size_t maxElements = kMaxPictureElements);
// The same, returned as a string.
std::string drawView(const ViewRecorder& recorder, const Picture& picture, double width, double height,
                     std::string& caption, DrawnCounts* counts = nullptr,
                     std::size_t maxElements = kMaxPictureElements);

} // namespace check
} // namespace zorv
