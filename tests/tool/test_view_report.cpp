// SPDX-License-Identifier: Apache-2.0
// The picture of the saved views: the projection on hand-computed cases, and
// the report of the sample part, whose SVGs are read back with Xerces and
// whose every drawn coordinate must lie inside the picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Checker.h"
#include "Geometry.h"
#include "Scene3d.h"
#include "SvgView.h"
#include "TestSupport.h"
#include "ViewRecorder.h"
#include "ZorvSupport.h"

XERCES_CPP_NAMESPACE_USE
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
    {"Perspective60",
     camera(true, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 60),
     {0, 1, 1},
     true,
     0,
     1 / std::tan(3.14159265358979323846 / 6)},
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
                         [](const testing::TestParamInfo<ProjectionCase>& info) {
                             return std::string(info.param.name);
                         });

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
    std::size_t groups = 0, edgeOn = 0, triads = 0, frames = 0;
    std::vector<std::string> titles; // of the annotation groups
    std::string text;                // every text's content, one per line
    // Each leader's tail (x1, y1) lies on its group's display point.
    std::size_t leadersFromThePoint = 0;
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
    XMLPlatformUtils::Initialize();
    {
        XercesDOMParser parser;
        HandlerBase errors;
        parser.setErrorHandler(&errors);
        parser.setDoNamespaces(true);
        try {
            parser.parse(path.c_str());
        } catch (const SAXParseException& e) {
            ADD_FAILURE() << path << ":" << e.getLineNumber() << ": " << narrow(e.getMessage());
        }
        const DOMDocument* doc = parser.getDocument();
        const DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
        if (root == nullptr) {
            ADD_FAILURE() << path << ": no document";
        } else {
            EXPECT_EQ(narrow(root->getLocalName()), "svg");
            double x0 = 0, y0 = 0;
            EXPECT_EQ(std::sscanf(narrow(root->getAttribute(u"viewBox")).c_str(), "%lf %lf %lf %lf", &x0, &y0,
                                  &svg.width, &svg.height),
                      4);
            const DOMNodeList* all = doc->getElementsByTagName(u"*");
            for (XMLSize_t i = 0; i < all->getLength(); ++i) {
                const auto* e = static_cast<const DOMElement*>(all->item(i));
                const std::string name = narrow(e->getLocalName());
                if (name == "marker" || name == "path")
                    continue; // the arrowhead, in its own coordinates
                svg.circles += name == "circle" && narrow(e->getAttribute(u"class")) == "point";
                svg.frames += name == "rect";
                if (name == "text")
                    svg.text += zorv::test::utf8(e->getTextContent()) + "\n";
                if (name == "g") {
                    const std::string cls = narrow(e->getAttribute(u"class"));
                    if (cls == "triad") {
                        ++svg.triads;
                    } else {
                        ++svg.groups;
                        svg.edgeOn += cls.find("edge-on") != std::string::npos;
                        const DOMNodeList* t = e->getElementsByTagName(u"title");
                        svg.titles.push_back(t->getLength() > 0 ? zorv::test::utf8(t->item(0)->getTextContent()) : "");
                        const DOMNodeList* c = e->getElementsByTagName(u"circle");
                        const DOMNodeList* l = e->getElementsByTagName(u"line");
                        for (XMLSize_t k = 0; c->getLength() > 0 && k < l->getLength(); ++k) {
                            const auto* line = static_cast<const DOMElement*>(l->item(k));
                            const auto* point = static_cast<const DOMElement*>(c->item(0));
                            // Dimension lines, and the thin line back to a
                            // moved label, are not leaders.
                            if (line->hasAttribute(u"marker-start") || !line->hasAttribute(u"marker-end"))
                                continue;
                            svg.leadersFromThePoint += narrow(line->getAttribute(u"x1")) ==
                                                           narrow(point->getAttribute(u"cx")) &&
                                                       narrow(line->getAttribute(u"y1")) ==
                                                           narrow(point->getAttribute(u"cy"));
                        }
                    }
                }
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
    XMLPlatformUtils::Terminate();
    return svg;
}

// The pictures of a report's page, each written to a file of its own as an
// XML document, to be read back with Xerces: "<svg" to "</svg>".
std::vector<std::string> pagePictures(const std::string& html, const std::string& name)
{
    std::vector<std::string> files;
    for (std::size_t at = html.find("<svg "); at != std::string::npos; at = html.find("<svg ", at)) {
        const std::size_t end = html.find("</svg>", at);
        if (end == std::string::npos)
            break;
        const std::string path = zorv::test::tempPath(name + "-" + std::to_string(files.size()) + ".svg");
        zorv::test::writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + html.substr(at, end + 6 - at));
        files.push_back(path);
        at = end;
    }
    return files;
}

TEST(SampleReport, EverySvgIsXmlAndDrawsInsideItsViewBox)
{
    const std::string xml = zorv::test::tempPath("sample_part.xml");
    const std::string dir = zorv::test::tempPath("report");
    ASSERT_EQ(zorv::test::runProgram(ZORV_SAMPLE_PART_EXE, {xml}), 0);
    ASSERT_EQ(zorv::test::runProgram(ZORV_CHECK_EXE, {"--report", dir, xml}), 0);

    // The page, which holds every picture once, and the 3D page where this
    // build has it.
    std::vector<std::string> expected{"sample_part.html"};
    if (zorv::check::page3dBuilt())
        expected.insert(expected.begin(), "sample_part.3d.html");
    ASSERT_EQ(zorv::support::listDirectory(dir), expected);
    const std::string html = zorv::test::readFile(dir + "/sample_part.html");
    // The default view and the sample's three captures.
    const std::vector<std::string> svgs = pagePictures(html, "sample_part");
    std::size_t pictures = 0;
    for (; pictures < svgs.size(); ++pictures) {
        const std::string& path = svgs[pictures];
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
        // Every leader runs from the text, where its tail is, to the
        // feature, where the arrowhead is.
        EXPECT_EQ(svg.leadersFromThePoint, 23u);
        EXPECT_EQ(svg.triads, 1u);
        // Every annotation's record on hover, from its path in the file.
        ASSERT_EQ(svg.titles.size(), 24u);
        for (const std::string& t : svg.titles)
            EXPECT_EQ(t.rfind("/Document/", 0), 0u) << t;
        EXPECT_EQ(std::count_if(svg.titles.begin(), svg.titles.end(),
                                [](const std::string& t) {
                                    return t.rfind("/Document/Dimension_Annotation[1]\n", 0) == 0 &&
                                           t.find("Dimension_Value = 52.000000") != std::string::npos &&
                                           t.find("Leader_Tail_Point = (0, 45, 30)") != std::string::npos;
                                }),
                  1);
        // Labels as a drawing composes them.
        for (const char* label :
             {"\u230052", "\u2300120 \u00B10.2", "60 \u00B10.1", "3\u00B0 \u00B10.5\u00B0", "\u23E5", "\u23000.2 (M)",
              "\u23000.05 (M)", "A1", "\u221A Ra 0.8 \u00B5m, ground", "+0.030"})
            EXPECT_NE(svg.text.find(label), std::string::npos) << label << " not in:\n" << svg.text;
        EXPECT_GE(svg.frames, 9u); // the tolerances' cells
        if (pictures == 1)         // Front: what lies in the top plane is edge-on
            EXPECT_GE(svg.edgeOn, 10u);
        if (pictures == 0) // the isometric view sees every plane
            EXPECT_EQ(svg.edgeOn, 0u);
    }
    EXPECT_EQ(pictures, 4u);

    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("Default view (isometric)"), std::string::npos);
    EXPECT_NE(html.find("perspective camera"), std::string::npos);
    EXPECT_NE(html.find(
                  "Capture 1 \u201cFront\u201d: camera \u201cFront camera\u201d, orthographic camera, 24 annotations "
                  "drawn, 16 of them faded: their display plane is edge-on to this view"),
              std::string::npos);
    // Self-contained: nothing is fetched; the one link is to the 3D page.
    for (const char* ref : {"src=", "@import", "url(http"})
        EXPECT_EQ(html.find(ref), std::string::npos) << ref;
    const std::string::size_type link = html.find("href=");
    if (zorv::check::page3dBuilt()) {
        EXPECT_EQ(html.compare(link, 26, "href=\"sample_part.3d.html\""), 0);
        EXPECT_EQ(html.find("href=", link + 1), std::string::npos);
    } else {
        EXPECT_EQ(link, std::string::npos);
    }
}

// A perspective camera with annotations behind its eye leaves them out and
// says so; a file without captures still gets the default view.
TEST(SampleReport, PointsBehindTheEyeAreCountedInTheCaption)
{
    zorv::check::ViewRecorder recorder;
    zorv::check::Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    o.listener = &recorder;
    const std::string path = zorv::test::tempPath("behind.xml");
    const char* point = R"(<Text_Annotation><Text Value="%s"/><Display_Information>
<Display_Point X="%s" Y="     0.00000000" Z="     0.00000000"/>
<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000"/>
<Primary_Direction X="     1.00000000" Y="     0.00000000" Z="     0.00000000"/>
</Display_Information></Text_Annotation>)";
    char a[1024], b[1024];
    std::snprintf(a, sizeof a, point, "front", "     5.00000000");
    std::snprintf(b, sizeof b, point, "back", "    -5.00000000");
    zorv::test::writeFile(path, std::string("<Document>") + a + b + "</Document>");
    const zorv::check::Report r = zorv::check::checkFile(path, o);
    ASSERT_TRUE(r.valid());
    ASSERT_EQ(recorder.marks().size(), 2u);
    EXPECT_TRUE(recorder.views().empty());

    std::string caption;
    const Camera eye = camera(true, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 60);
    const std::string svg = zorv::check::drawView(recorder, {"Looking along X", "", eye}, 400, 300, caption);
    EXPECT_NE(svg.find(">front<"), std::string::npos);
    EXPECT_EQ(svg.find(">back<"), std::string::npos);
    EXPECT_NE(caption.find("1 point behind the eye"), std::string::npos) << caption;
    EXPECT_NE(caption.find("1 annotation drawn"), std::string::npos) << caption;
}

// Points near the largest double, and points that differ only in their
// last digits, are drawn inside the picture, and counted as drawn only when
// they are.
TEST(SampleReport, FarAndCloseTogetherPointsStayInsideThePicture)
{
    const char* point = R"(<Text_Annotation><Text Value="%s"/><Display_Information>
<Display_Point X="%s" Y="%s" Z="     0.00000000"/>
<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000"/>
<Primary_Direction X="     1.00000000" Y="     0.00000000" Z="     0.00000000"/>
</Display_Information></Text_Annotation>)";
    const std::string huge = "15" + std::string(307, '0') + ".00000000";
    const struct {
        const char* name;
        std::string a, b;
    } cases[] = {
        {"NearTheLargestDouble", huge, "-" + huge},
        {"CloseTogether", "100000000000000000.00000000", "100000000000000016.00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zorv::check::ViewRecorder recorder;
        zorv::check::Options o;
        o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
        o.listener = &recorder;
        std::vector<char> a(2048), b(2048);
        std::snprintf(a.data(), a.size(), point, "a", c.a.c_str(), c.a.c_str());
        std::snprintf(b.data(), b.size(), point, "b", c.b.c_str(), c.b.c_str());
        const std::string path = zorv::test::tempPath(std::string("far-") + c.name + ".xml");
        zorv::test::writeFile(path, std::string("<Document>") + a.data() + b.data() + "</Document>");
        ASSERT_TRUE(zorv::check::checkFile(path, o).valid());
        for (const Camera& cam : {zorv::check::isometricCamera(), camera(false, {0, 0, 10}, {0, 0, -1}, {0, 1, 0})}) {
            std::string caption;
            zorv::check::DrawnCounts counts;
            const std::string svg = zorv::check::drawView(recorder, {"far", "", cam}, 800, 500, caption, &counts);
            const std::string file = zorv::test::tempPath("far.svg");
            zorv::test::writeFile(file, svg);
            const Svg read = readSvg(file);
            EXPECT_TRUE(read.outside.empty()) << read.outside[0];
            EXPECT_EQ(read.circles, 2u);
            EXPECT_EQ(counts.drawn, 2u);
            EXPECT_NE(caption.find("2 annotations drawn"), std::string::npos) << caption;
            EXPECT_EQ(svg.find("inf"), std::string::npos);
            EXPECT_EQ(svg.find("nan"), std::string::npos);
        }
    }
}

// Hands a file's items to a recorder with their places, as the check does,
// but from the reader alone: no schema refuses what the file holds.
class Recording final : public zorv::pmi::Sink {
public:
    explicit Recording(zorv::check::ViewRecorder& recorder) : m_recorder(recorder) {}
    bool wantsPlaces() const override { return true; }
    void element(const zorv::pmi::Place& place) override
    {
        if (place.depth == 2)
            m_places.clear();
        if (place.depth >= 2)
            m_places.add(place);
    }
    void item(zorv::pmi::Item&& item, std::uint64_t, std::uint64_t) override { m_recorder.item(item, m_places); }

private:
    zorv::check::ViewRecorder& m_recorder;
    zorv::check::Places m_places;
};

// A capture's picture is drawn through its camera only when the camera
// gives all four vectors; with three of them it is drawn isometric, as a
// capture without a camera is. The schema refuses a camera of three, so
// the clean sample's second camera loses one on the way to the reader.
TEST(SampleReport, ACameraWithoutAllFourVectorsIsNotDrawnThrough)
{
    const std::string clean = zorv::test::readFile(ZORV_TOOL_CLEAN);
    const std::size_t section = clean.find("<Capture Name=\"Section\"");
    ASSERT_NE(section, std::string::npos);
    for (const std::string missing : {"", "Origin", "TargetPosition", "ViewDirection", "ViewDirectionNormal"}) {
        SCOPED_TRACE(missing.empty() ? "all four" : missing);
        std::string xml = clean;
        if (!missing.empty()) {
            const std::size_t at = xml.find("<" + missing + " ", section);
            ASSERT_NE(at, std::string::npos);
            xml.erase(at, xml.find("/>", at) + 2 - at);
        }
        zorv::check::ViewRecorder recorder;
        Recording sink(recorder);
        zorv::pmi::streamMemory(xml, sink);
        ASSERT_EQ(recorder.views().size(), 2u);
        EXPECT_FALSE(recorder.views()[0].hasCamera) << "the first capture's camera has no vectors";
        EXPECT_EQ(recorder.views()[1].hasCamera, missing.empty());
    }
}

// Names from the file stay text in the SVG's titles and captions: the
// SVG parses, and its title holds them as they were.
TEST(SampleReport, CaptureAndCameraNamesAreEscaped)
{
    const std::string xml = zorv::test::tempPath("names.xml");
    const std::string dir = zorv::test::tempPath("names-report");
    std::string text = zorv::test::readFile(ZORV_TOOL_CLEAN);
    text.replace(text.find("Name=\"Section\""), 14, "Name=\"&lt;b&gt;&amp;x\"");
    text.replace(text.find("<Name Value=\"NULL\"/>", text.find("&lt;b&gt;")), 20, "<Name Value=\"&lt;i&gt;&amp;y\"/>");
    zorv::test::writeFile(xml, text);
    const int raw = std::system(
        (std::string("'") + ZORV_CHECK_EXE + "' --report '" + dir + "' '" + xml + "' >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const std::string html = zorv::test::readFile(dir + "/names.html");
    const std::vector<std::string> svgs = pagePictures(html, "names");
    ASSERT_EQ(svgs.size(), 3u);
    const std::string svg = zorv::test::readFile(svgs[2]);
    EXPECT_NE(svg.find("<title>Capture 2 \u201c&lt;b&gt;&amp;x\u201d</title>"), std::string::npos)
        << svg.substr(0, 600);
    readSvg(svgs[2]); // parses
    EXPECT_NE(html.find("camera \u201c&lt;i&gt;&amp;y\u201d"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
}

// The README's example draws its leader as the report does: from the text
// to the feature.
TEST(SampleReport, TheReadmeExampleLeaderRunsFromTheTextToTheFeature)
{
    const std::string xml = zorv::test::tempPath("usage.xml");
    const std::string dir = zorv::test::tempPath("usage-report");
    ASSERT_EQ(std::system((std::string("'") + ZORV_USAGE_EXE + "' '" + xml + "' >/dev/null").c_str()), 0);
    ASSERT_EQ(
        std::system(
            (std::string("'") + ZORV_CHECK_EXE + "' --report '" + dir + "' '" + xml + "' >/dev/null 2>&1").c_str()),
        0);
    const std::vector<std::string> svgs = pagePictures(zorv::test::readFile(dir + "/usage.html"), "usage");
    ASSERT_EQ(svgs.size(), 2u);
    const Svg svg = readSvg(svgs[1]);
    EXPECT_EQ(svg.arrowLines, 1u);
    EXPECT_EQ(svg.leadersFromThePoint, 1u);
}

} // namespace
