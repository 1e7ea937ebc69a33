// SPDX-License-Identifier: Apache-2.0
// Where the labels of a picture go so that none overprints another: each
// beside its point where there is room, else moved to the nearest free
// place, to be drawn with a thin line back to its point.
#pragma once

#include <cstddef>
#include <vector>

#include "Limits.h"

namespace zorv {
namespace check {

// A label: its anchor (the display point), its size, and its corner of
// smallest x and y where it goes when nothing is in the way.
struct LabelBox {
    double anchorX = 0, anchorY = 0; // the display point
    double width = 0, height = 0;
    double x = 0, y = 0;  // in: the preferred corner (smallest x and y); out: where it goes
    bool moved = false;   // out: away from its point, drawn with a line back to it
    bool crowded = false; // out: no free place within reach: left where it wanted to be
};

struct LayoutCounts {
    std::size_t moved = 0, crowded = 0;
};

// Lays out `boxes` in order, the first keeping its preferred place. A box
// takes, of the places that overlap no box placed before it and lie inside
// [minX, maxX] x [minY, maxY], the first of: its preferred place, the three
// other corners around its anchor (not counted as moved), then places
// further out, nearest first, up to `reach` box heights away (moved). A box
// with no free place within reach, or once `maxTries` places have been
// tried in all, keeps its preferred place and is crowded; later boxes may
// overprint it. `gap` is the space between a box and its anchor. Placed
// boxes are found through a grid, so a place costs a look at its
// neighbours only.
//
// A picture tries kLayoutTriesPerElement places for each element it may
// draw, so that the work of laying out a page's labels is shared out among
// its pictures as their elements are (Limits.h), rather than growing with
// their number: a picture of its own tries 2,000,000 places at most, each
// of 65 pictures of one page some 120,000.
constexpr std::size_t kLayoutTriesPerElement = 20;
constexpr std::size_t kMaxLayoutTries = kLayoutTriesPerElement * kMaxPictureElements;
LayoutCounts layOutLabels(std::vector<LabelBox>& boxes, double gap, double minX, double minY, double maxX, double maxY,
                          int reach = 12, std::size_t maxTries = kMaxLayoutTries);

} // namespace check
} // namespace zorv
