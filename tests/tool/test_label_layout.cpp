// SPDX-License-Identifier: Apache-2.0
// The layout of labels: none overprints another where there is room, a
// label moves only when it must, stays inside its bounds, and the sample
// part's pictures and its 3D page's default view place every label free.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Checker.h"
#include "LabelLayout.h"
#include "Scene3d.h"
#include "SvgView.h"
#include "TestSupport.h"
#include "ViewRecorder.h"

using zorv::check::LabelBox;
using zorv::check::layOutLabels;

namespace {

LabelBox box(double ax, double ay, double w = 40, double h = 18)
{
    LabelBox b;
    b.anchorX = ax, b.anchorY = ay, b.width = w, b.height = h;
    b.x = ax + 6, b.y = ay + 6; // above and to the right, as the pictures want it
    return b;
}

bool overlap(const LabelBox& a, const LabelBox& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct LayoutCase {
    const char* name;
    std::vector<LabelBox> boxes;
    double minX, minY, maxX, maxY;
    std::size_t moved, crowded; // expected
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

std::vector<LabelBox> pile(std::size_t n, double x, double y) { return std::vector<LabelBox>(n, box(x, y)); }

std::vector<LabelBox> row(std::size_t n, double spacing)
{
    std::vector<LabelBox> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(box(static_cast<double>(i) * spacing, 0));
    return out;
}

const LayoutCase kLayouts[] = {
    // Far apart: every label where it wants to be.
    {"apart", row(5, 100), -1000, -1000, 1000, 1000, 0, 0},
    // Two at one point: the second takes the mirrored corner, beside its
    // point still, and is not counted as moved.
    {"two_at_one_point", pile(2, 0, 0), -1000, -1000, 1000, 1000, 0, 0},
    // Twelve at one point: four corners, then eight moved further out.
    {"twelve_at_one_point", pile(12, 0, 0), -1000, -1000, 1000, 1000, 8, 0},
    // Against the picture's edge: the corners beyond it are not taken.
    {"edge", pile(3, 0, 0), 0, 0, 1000, 1000, 2, 0},
    // No room at all: the first fits, the rest overprint, and say so.
    {"no_room", pile(4, 0, 0), 0, 0, 50, 30, 0, 3},
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, NoLabelOverprintsAnotherWhereThereIsRoom)
{
    const LayoutCase& c = GetParam();
    std::vector<LabelBox> boxes = c.boxes;
    const auto n = layOutLabels(boxes, 6, c.minX, c.minY, c.maxX, c.maxY);
    EXPECT_EQ(n.moved, c.moved);
    EXPECT_EQ(n.crowded, c.crowded);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const LabelBox& b = boxes[i];
        if (b.crowded) {
            // Left where it wanted to be.
            EXPECT_EQ(b.x, c.boxes[i].x);
            EXPECT_EQ(b.y, c.boxes[i].y);
            continue;
        }
        if (i == 0 || !b.moved) {
            // Beside its point: a corner touches the gap around it.
            EXPECT_NEAR(std::fabs(b.x - b.anchorX) < std::fabs(b.x + b.width - b.anchorX) ? b.x - b.anchorX
                                                                                          : b.anchorX - b.x - b.width,
                        6, 1e-9)
                << i;
        }
        EXPECT_GE(b.x, c.minX) << i;
        EXPECT_GE(b.y, c.minY) << i;
        EXPECT_LE(b.x + b.width, c.maxX) << i;
        EXPECT_LE(b.y + b.height, c.maxY) << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(!boxes[j].crowded && overlap(b, boxes[j])) << i << " overprints " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Layout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// Labels without a size or a place take no part, and a crowd far larger
// than the places tried ends within the bound of tries, every label either
// free or said to be crowded.
TEST(Layout, DegenerateBoxesAndHugeCrowdsStayBounded)
{
    std::vector<LabelBox> boxes = pile(3, 0, 0);
    boxes[1].height = 0;
    boxes[2].x = std::nan("");
    auto n = layOutLabels(boxes, 6, -1e9, -1e9, 1e9, 1e9);
    EXPECT_EQ(n.moved + n.crowded, 0u);

    boxes = pile(20000, 0, 0);
    n = layOutLabels(boxes, 6, -400, -250, 400, 250);
    std::size_t free = 0;
    for (const LabelBox& b : boxes)
        free += !b.crowded;
    EXPECT_EQ(free + n.crowded, boxes.size());
    EXPECT_GT(free, 100u);    // the picture holds a few hundred
    EXPECT_GT(n.crowded, 0u); // and not twenty thousand
}

// The sample part: every picture of the report places every label free,
// moving some in the default view, which overprinted about a dozen before.
TEST(SampleLayout, EveryPictureOfTheSamplePartPlacesEveryLabelFree)
{
    const std::string xml = zorv::test::tempPath("sample_part.xml");
    ASSERT_EQ(zorv::test::runProgram(ZORV_SAMPLE_PART_EXE, {xml}), 0);
    zorv::check::ViewRecorder recorder;
    zorv::check::Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    o.listener = &recorder;
    const zorv::check::Report r = zorv::check::checkFile(xml, o);
    ASSERT_TRUE(r.valid());
    ASSERT_EQ(recorder.views().size(), 3u);

    std::vector<zorv::check::Picture> pictures{{"Default", "", zorv::check::isometricCamera()}};
    for (const auto& v : recorder.views())
        pictures.push_back({v.name, v.cameraName, v.camera});
    for (const zorv::check::Picture& picture : pictures) {
        SCOPED_TRACE(picture.title);
        std::string caption;
        zorv::check::DrawnCounts n;
        const std::string svg = zorv::check::drawView(recorder, picture, 800, 500, caption, &n);
        EXPECT_EQ(n.drawn, 24u);
        EXPECT_EQ(n.crowded, 0u);
        // Each moved label's thin line, and the caption's count of them.
        std::size_t lines = 0;
        for (auto at = svg.find("class=\"moved\""); at != std::string::npos; at = svg.find("class=\"moved\"", at + 1))
            ++lines;
        EXPECT_EQ(lines, n.moved);
        if (n.moved > 0) {
            EXPECT_NE(caption.find(std::to_string(n.moved) + (n.moved == 1 ? " label moved" : " labels moved")),
                      std::string::npos)
                << caption;
        }
    }

    // The 3D page's default view: its labels, laid out in their planes, are
    // all free.
    const std::string scene = zorv::check::sceneJson(r, recorder);
    EXPECT_NE(scene.find("\"crowded\":0"), std::string::npos);
    EXPECT_EQ(scene.find('<'), std::string::npos);
}

} // namespace
