// SPDX-License-Identifier: Apache-2.0
#include "LabelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace zorv {
namespace check {

namespace {

// The boxes placed so far, in square cells: a box is listed in every cell
// it touches, so that a candidate meets only its neighbours.
class Grid {
public:
    // The grid keeps a reference to the caller's vector and stores only indices, so the vector
    // must outlive it and must not be resized meanwhile. The cell size must be finite and above
    // zero, since coordinates are divided by it.
    Grid(const std::vector<LabelBox>& boxes, double cell) : m_boxes(boxes), m_cell(cell) {}

    bool free(double x, double y, double w, double h) const
    {
        bool clear = true;
        cells(x, y, w, h, [&](std::uint64_t key) {
            const auto it = m_cells.find(key);
            if (it == m_cells.end())
                return true;
            for (const std::size_t i : it->second) {
                const LabelBox& b = m_boxes[i];
                // Strict comparisons let boxes share an edge: one spanning 0 to 40 in x does not
                // block one starting at 40.
                if (x < b.x + b.width && b.x < x + w && y < b.y + b.height && b.y < y + h) {
                    clear = false;
                    return false;
                }
            }
            return true;
        });
        return clear;
    }

    // Call this only once the box has its final x and y: the cells are worked out here, and a
    // later move would leave the box listed under the old ones.
    void add(std::size_t i)
    {
        const LabelBox& b = m_boxes[i];
        cells(b.x, b.y, b.width, b.height, [&](std::uint64_t key) {
            m_cells[key].push_back(i);
            return true;
        });
    }

private:
    // Calls f with the key of each touched cell until f returns false. Rounding down keeps
    // negative coordinates right: with cells of 80, a box from -10 to 30 touches columns -1 and 0.
    template <class F>
    void cells(double x, double y, double w, double h, F f) const
    {
        const auto x0 = static_cast<std::int64_t>(std::floor(x / m_cell));
        const auto x1 = static_cast<std::int64_t>(std::floor((x + w) / m_cell));
        const auto y0 = static_cast<std::int64_t>(std::floor(y / m_cell));
        const auto y1 = static_cast<std::int64_t>(std::floor((y + h) / m_cell));
        // The column fills the key's upper half and the row its lower; narrowing the row to 32
        // bits first stops a negative one from overwriting the column.
        for (std::int64_t cy = y0; cy <= y1; ++cy)
            for (std::int64_t cx = x0; cx <= x1; ++cx)
                if (!f((static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy)))
                    return;
    }

    const std::vector<LabelBox>& m_boxes;
    double m_cell;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_cells;
};

} // namespace

LayoutCounts layOutLabels(std::vector<LabelBox>& boxes, double gap, double minX, double minY, double maxX, double maxY,
                          int reach, std::size_t maxTries)
{
    LayoutCounts n;
    double cell = 0;
    std::size_t sized = 0;
    for (const LabelBox& b : boxes)
        if (std::isfinite(b.width) && std::isfinite(b.height) && b.height > 0) {
            cell += std::max(b.width, b.height);
            ++sized;
        }
    if (sized == 0)
        return n;
    // Twice the average longer side, so a box of average size touches at most two cells each way:
    // boxes 30 and 50 wide and 10 high give 80.
    cell = 2 * cell / static_cast<double>(sized);
    if (!(cell > 0) || !std::isfinite(cell))
        return n;

    // The spots further out, nearest first: steps of a box's height in y
    // and of half its width in x, so that rows of labels pack.
    struct Step {
        int i, j;
        double d;
    };
    std::vector<Step> steps;
    for (int i = -reach; i <= reach; ++i)
        for (int j = -reach; j <= reach; ++j)
            if (i != 0 || j != 0)
                steps.push_back({i, j, std::hypot(i * 2.0, j * 1.0)});
    // A stable sort keeps ties in loop order, so equal input gives equal layouts. Half a width
    // counts as two heights: (0, -1) comes first at distance 1, while (-1, 0) and (0, -2) tie at
    // 2.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.d < b.d; });

    Grid grid(boxes, cell);
    std::size_t tries = 0;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        LabelBox& b = boxes[k];
        b.moved = b.crowded = false;
        // Such a box gets neither flag and never enters the grid, so it blocks no other.
        if (!(b.height > 0) || !std::isfinite(b.width) || !std::isfinite(b.x) || !std::isfinite(b.y))
            continue;
        // Tries add up over all boxes, and places outside the bounds count too. The bounds are
        // tested first, which spares the grid lookup.
        auto fits = [&](double x, double y) {
            ++tries;
            return x >= minX && y >= minY && x + b.width <= maxX && y + b.height <= maxY &&
                   grid.free(x, y, b.width, b.height);
        };
        const double px = b.x, py = b.y;
        // The corners around the anchor: the preferred one, then mirrored.
        const double left = b.anchorX - gap - b.width, right = b.anchorX + gap;
        const double below = b.anchorY - gap - b.height, above = b.anchorY + gap;
        // With the anchor at 100, a gap of 5 and a width of 30, a preferred x of 105 mirrors to
        // 65.
        const double mx = px >= b.anchorX ? left : right;
        const double my = py >= b.anchorY ? below : above;
        const double near[4][2] = {{px, py}, {mx, py}, {px, my}, {mx, my}};
        bool placed = false;
        for (const auto& c : near)
            if (fits(c[0], c[1])) {
                b.x = c[0], b.y = c[1];
                placed = true;
                break;
            }
        if (!placed)
            for (const Step& s : steps) {
                if (tries >= maxTries)
                    break;
                const double x = px + s.i * b.width / 2, y = py + s.j * b.height;
                if (fits(x, y)) {
                    b.x = x, b.y = y;
                    b.moved = placed = true;
                    ++n.moved;
                    break;
                }
            }
        if (placed) {
            grid.add(k);
        } else {
            b.crowded = true;
            ++n.crowded;
        }
    }
    return n;
}

} // namespace check
} // namespace zorv
