// SPDX-License-Identifier: Apache-2.0
// The picture of the saved views: the projection on hand-computed cases, and
// the report of the sample part, whose SVGs are read back with Xerces and
// whose every drawn coordinate must lie inside the picture.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "PmiCheck.h"
#include "TestSupport.h"
#include "ViewReport.h"

namespace fs = std::filesystem;
using zorv::check::Camera;
using zorv::check::Vec3;

namespace {

// ---- The projection -------------------------------------------------------------

struct ProjectionCase {
    const char* name;
    Camera camera;
    Vec3 point;
    bool visible;
    double x, y;
};

void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.name; }

Camera camera(bool perspective, Vec3 origin, Vec3 direction, Vec3 up, double angle = 45, double zoom = 1)
{
    Camera c;
    c.perspective = perspective;
    c.origin = origin;
    c.target = {origin.x + direction.x, origin.y + direction.y, origin.z + direction.z};
    c.direction = direction;
    c.up = up;
    c.viewAngle = angle;
    c.zoom = zoom;
    return c;
}

const ProjectionCase kProjections[] = {
    // Looking down the Z axis with Y up: X stays to the right, Y up, and the
    // height does not matter.
    {"OrthographicDownZ", camera(false, {0, 0, 10}, {0, 0, -1}, {0, 1, 0}), {3, 4, -7}, true, 3, 4},
    // The writer scales the direction vectors: they are normalised.
    {"OrthographicScaledVectors", camera(false, {0, 0, 10}, {0, 0, -1000}, {0, 1000, 0}), {3, 4, 0}, true, 3, 4},
    // An up direction that is not perpendicular to the view is straightened.
    {"OrthographicSlantedUp", camera(false, {0, 0, 10}, {0, 0, -1}, {0, 1, 1}), {3, 4, 0}, true, 3, 4},
    {"OrthographicZoom", camera(false, {0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 0, 2), {3, 4, 0}, true, 6, 8},
    // Looking along +Z with Y up, -X is to the right; at a 90 degree view
    // angle the tangent of the half angle is 1: x = -2 / 4, y = 1 / 4.
    {"Perspective90", camera(true, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 90), {2, 1, 4}, true, -0.5, 0.25},
    {"Perspective90FromAnEye", camera(true, {1, 1, 1}, {0, 0, 2}, {0, 3, 0}, 90), {3, 2, 5}, true, -0.5, 0.25},
    // A 60 degree angle: the tangent of 30 degrees.
    {"Perspective60", camera(true, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 60), {0, 1, 1}, true, 0, 1 / std::tan(3.14159265358979323846 / 6)},
    {"BehindTheEye", camera(true, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 90), {1, 1, -1}, false, 0, 0},
    {"AtTheEyePlane", camera(true, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 90), {1, 1, 0}, false, 0, 0},
    // Behind does not exist for a parallel projection.
    {"OrthographicBehind", camera(false, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}), {1, 2, -5}, true, -1, 2},
};

class Projection : public testing::TestWithParam<ProjectionCase> {};

TEST_P(Projection, MatchesTheHandComputedPoint)
{
    const ProjectionCase& c = GetParam();
    double x = 99, y = 99;
    ASSERT_EQ(zorv::check::project(c.camera, c.point, x, y), c.visible);
    if (c.visible) {
        EXPECT_NEAR(x, c.x, 1e-12);
        EXPECT_NEAR(y, c.y, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Projection, testing::ValuesIn(kProjections),
                         [](const testing::TestParamInfo<ProjectionCase>& info) { return std::string(info.param.name); });

TEST(Projection, IsometricLooksAlongTheDiagonalWithZUp)
{
    const Camera iso = zorv::check::isometricCamera();
    double x0, y0, x1, y1, x2, y2;
    ASSERT_TRUE(zorv::check::project(iso, {0, 0, 0}, x0, y0));
    // A point along the view direction lands where the origin does.
    ASSERT_TRUE(zorv::check::project(iso, {-1, -1, -1}, x1, y1));
    EXPECT_NEAR(x1, x0, 1e-12);
    EXPECT_NEAR(y1, y0, 1e-12);
    // Z points straight up in the picture.
    ASSERT_TRUE(zorv::check::project(iso, {0, 0, 1}, x2, y2));
    EXPECT_NEAR(x2, x0, 1e-12);
    EXPECT_GT(y2, y0);
}

// ---- The sample part's report -------------------------------------------------------

struct Svg {
    double width = 0, height = 0;
    std::vector<std::string> outside; // drawn coordinates outside the viewBox
    std::size_t circles = 0, lines = 0, arrowLines = 0, doubleArrowLines = 0, texts = 0;
};

std::string narrow(const XMLCh* s)
{
    std::string out;
    for (; s != nullptr && *s != 0; ++s)
        out += static_cast<char>(*s < 0x80 ? *s : '?');
    return out;
}

// Reads an SVG with Xerces (a parse error fails the test) and checks every
// drawn coordinate against the viewBox.
Svg readSvg(const std::string& path)
{
    Svg svg;
    xercesc::XMLPlatformUtils::Initialize();
    {
        xercesc::XercesDOMParser parser;
        xercesc::HandlerBase errors;
        parser.setErrorHandler(&errors);
        parser.setDoNamespaces(true);
        try {
            parser.parse(path.c_str());
        } catch (const xercesc::SAXParseException& e) {
            ADD_FAILURE() << path << ":" << e.getLineNumber() << ": " << narrow(e.getMessage());
        }
        const xercesc::DOMDocument* doc = parser.getDocument();
        const xercesc::DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
        if (root == nullptr) {
            ADD_FAILURE() << path << ": no document";
        } else {
            EXPECT_EQ(narrow(root->getLocalName()), "svg");
            double x0 = 0, y0 = 0;
            EXPECT_EQ(std::sscanf(narrow(root->getAttribute(u"viewBox")).c_str(), "%lf %lf %lf %lf", &x0, &y0, &svg.width,
                                  &svg.height),
                      4);
            const xercesc::DOMNodeList* all = doc->getElementsByTagName(u"*");
            for (XMLSize_t i = 0; i < all->getLength(); ++i) {
                const auto* e = static_cast<const xercesc::DOMElement*>(all->item(i));
                const std::string name = narrow(e->getLocalName());
                if (name == "marker" || name == "path")
                    continue; // the arrowhead, in its own coordinates
                svg.circles += name == "circle";
                svg.texts += name == "text";
                if (name == "line") {
                    ++svg.lines;
                    const bool start = e->hasAttribute(u"marker-start"), end = e->hasAttribute(u"marker-end");
                    svg.arrowLines += end && !start;
                    svg.doubleArrowLines += end && start;
                }
                for (const char16_t* a : {u"x", u"y", u"cx", u"cy", u"x1", u"y1", u"x2", u"y2"}) {
                    if (!e->hasAttribute(a))
                        continue;
                    const double v = std::atof(narrow(e->getAttribute(a)).c_str());
                    const bool horizontal = a[0] == u'x' || a[1] == u'x';
                    const double limit = horizontal ? x0 + svg.width : y0 + svg.height;
                    if (!(v >= (horizontal ? x0 : y0) && v <= limit))
                        svg.outside.push_back(name + " " + narrow(a) + "=" + narrow(e->getAttribute(a)));
                }
            }
        }
    }
    xercesc::XMLPlatformUtils::Terminate();
    return svg;
}

TEST(SampleReport, EverySvgIsXmlAndDrawsInsideItsViewBox)
{
    const std::string xml = zt::tempPath("sample_part.xml");
    const std::string dir = zt::tempPath("report");
    ASSERT_EQ(zt::runProgram(ZORV_SAMPLE_PART_EXE, {xml}), 0);
    ASSERT_EQ(zt::runProgram(ZORV_CHECK_EXE, {"--report", dir, xml}), 0);

    // The default view and the sample's three captures.
    ASSERT_TRUE(fs::exists(dir + "/sample_part.html"));
    std::size_t pictures = 0;
    for (; fs::exists(dir + "/sample_part-view" + std::to_string(pictures) + ".svg"); ++pictures) {
        const std::string path = dir + "/sample_part-view" + std::to_string(pictures) + ".svg";
        SCOPED_TRACE(path);
        const Svg svg = readSvg(path);
        EXPECT_GT(svg.width, 0);
        EXPECT_TRUE(svg.outside.empty()) << svg.outside.size() << " outside, first: " << svg.outside[0];
        // Every annotation has a display point, and all of them are in front
        // of every camera of the sample: 24 points, 23 leaders with one
        // arrowhead, 12 dimension lines with two.
        EXPECT_EQ(svg.circles, 24u);
        EXPECT_EQ(svg.arrowLines, 23u);
        EXPECT_EQ(svg.doubleArrowLines, 12u);
        EXPECT_GE(svg.texts, 20u);
    }
    EXPECT_EQ(pictures, 4u);

    const std::string html = zt::readFile(dir + "/sample_part.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("Default view (isometric)"), std::string::npos);
    EXPECT_NE(html.find("perspective camera"), std::string::npos);
    // Self-contained: nothing is fetched.
    for (const char* ref : {"src=", "href=", "@import", "url(http"})
        EXPECT_EQ(html.find(ref), std::string::npos) << ref;
}

// A perspective camera with annotations behind its eye leaves them out and
// says so; a file without captures still gets the default view.
TEST(SampleReport, PointsBehindTheEyeAreCountedInTheCaption)
{
    zorv::check::ViewRecorder recorder;
    zorv::check::Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    o.listener = &recorder;
    const std::string path = zt::tempPath("behind.xml");
    const char* point = R"(<Text_Annotation><Text Value="%s"/><Display_Information>
<Display_Point X="%s" Y="     0.00000000" Z="     0.00000000"/>
<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000"/>
<Primary_Direction X="     1.00000000" Y="     0.00000000" Z="     0.00000000"/>
</Display_Information></Text_Annotation>)";
    char a[1024], b[1024];
    std::snprintf(a, sizeof a, point, "front", "     5.00000000");
    std::snprintf(b, sizeof b, point, "back", "    -5.00000000");
    zt::writeFile(path, std::string("<Document>") + a + b + "</Document>");
    const zorv::check::Report r = zorv::check::checkFile(path, o);
    ASSERT_TRUE(r.valid());
    ASSERT_EQ(recorder.marks().size(), 2u);
    EXPECT_TRUE(recorder.views().empty());

    std::string caption;
    const Camera eye = camera(true, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 60);
    const std::string svg = zorv::check::drawView(recorder, "Looking along X", eye, 400, 300, caption);
    EXPECT_NE(svg.find(">front<"), std::string::npos);
    EXPECT_EQ(svg.find(">back<"), std::string::npos);
    EXPECT_NE(caption.find("1 point behind the eye"), std::string::npos) << caption;
    EXPECT_NE(caption.find("1 annotation drawn"), std::string::npos) << caption;
}

} // namespace
