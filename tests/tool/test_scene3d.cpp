// SPDX-License-Identifier: Apache-2.0
// The scene of the 3D page, read back as JSON: texts arrive whole and as
// data, findings sit on the annotation they concern, captures keep their
// clipping planes, and a file past the pictures' bound of elements is cut
// where the pictures cut it, with the count said.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Checker.h"
#include "Limits.h"
#include "Scene3d.h"
#include "TestSupport.h"
#include "ViewRecorder.h"

namespace {

nlohmann::json scene(const std::string& path, zorv::check::Report* report = nullptr)
{
    zorv::check::ViewRecorder recorder;
    zorv::check::Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    o.listener = &recorder;
    const zorv::check::Report r = zorv::check::checkFile(path, o);
    if (report != nullptr)
        *report = r;
    const std::string text = zorv::check::sceneJson(r, recorder);
    // Nothing in it could end or open markup inside a script element.
    EXPECT_EQ(text.find('<'), std::string::npos);
    return nlohmann::json::parse(text);
}

TEST(Scene3d, HostileTextsArriveWholeAsDataWithTheirFinding)
{
    const nlohmann::json j = scene(ZORV_HOSTILE_NAMES);
    ASSERT_EQ(j["marks"].size(), 1u);
    const nlohmann::json& m = j["marks"][0];
    EXPECT_EQ(m["label"].get<std::string>().rfind("<script>window.planted=1</script></title><img src=x", 0), 0u);
    EXPECT_NE(m["rec"].get<std::string>().find("Text = <script>window.planted=1</script></title>"), std::string::npos)
        << m["rec"];
    // The plane's normal of length 2: its finding on the text annotation.
    ASSERT_EQ(m["f"].size(), 1u);
    const nlohmann::json& f = j["scene"]["findings"][m["f"][0].get<std::size_t>()];
    EXPECT_EQ(f["kind"], "non-unit-vector");
    EXPECT_EQ(f["path"], "/Document/Text_Annotation[1]/Display_Information[1]/Display_Plane_Normal");
    // The capture's hostile names, whole, in its view's title and camera.
    const nlohmann::json& views = j["scene"]["views"];
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1]["title"], "Capture 1 \u201c</script><b id=\"planted\">bold</b>\u202E\u201d");
    EXPECT_EQ(views[1]["camera"], "</title><!--");
}

TEST(Scene3d, CapturesKeepTheirClippingPlanesAndCameras)
{
    const nlohmann::json j = scene(ZORV_TOOL_CLEAN);
    const nlohmann::json& views = j["scene"]["views"];
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0]["title"], "Default view (isometric)");
    EXPECT_TRUE(views[1]["clips"].empty());
    // "Section": two planes, the second's normal normalised, its camera's
    // directions normalised too.
    const nlohmann::json& clips = views[2]["clips"];
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0], nlohmann::json::array({0, 0, 0, 1, 0, 0}));
    EXPECT_NEAR(clips[1][3].get<double>(), 0.57735027, 1e-6);
    EXPECT_TRUE(views[2]["perspective"].get<bool>());
    EXPECT_EQ(views[2]["dir"], nlohmann::json::array({0, 0, -1}));
    EXPECT_EQ(views[2]["up"], nlohmann::json::array({0, 1, 0}));
    EXPECT_NEAR(views[2]["tan"].get<double>(), 0.41421356, 1e-8); // tan(45 / 2 degrees)
}

// 20,000 texts of four leaders each: some 160,000 elements as the pictures
// count them, past their bound of 100,000: the rest is left out and counted.
TEST(Scene3d, AFilePastThePicturesBoundIsCutThereAndSaysSo)
{
    const std::string path = zorv::test::tempPath("many.xml");
    std::string xml = "<Document>\n";
    // Coordinates as the writer formats them, which the schema asks for.
    auto c = [](double v) {
        char t[32];
        std::snprintf(t, sizeof t, "%15.8f", v);
        return std::string(t);
    };
    auto point = [&](const char* name, double x, double y) {
        return "<" + std::string(name) + " X=\"" + c(x) + "\" Y=\"" + c(y) + "\" Z=\"" + c(0) + "\"/>";
    };
    std::string leaders;
    for (int l = 1; l <= 4; ++l)
        leaders += point("Leader_Head_Point", 1, l) + point("Leader_Tail_Point", 0, 0);
    for (int i = 0; i < 20000; ++i)
        xml += "<Text_Annotation><Text Value=\"t\"/><Display_Information>" + point("Display_Point", i, 0) +
               "<Display_Plane_Normal X=\"" + c(0) + "\" Y=\"" + c(0) + "\" Z=\"" + c(1) +
               "\"/><Primary_Direction X=\"" + c(1) + "\" Y=\"" + c(0) + "\" Z=\"" + c(0) + "\"/>" + leaders +
               "</Display_Information></Text_Annotation>\n";
    zorv::test::writeFile(path, xml + "</Document>\n");
    const nlohmann::json j = scene(path);
    // Four leaders, the point, the label, and the values by their length
    // (all records of one length here: the paths' numbers aside, which
    // change it by a byte or two at most).
    ASSERT_FALSE(j["marks"].empty());
    const std::size_t hover = (j["marks"].back()["rec"].get<std::string>().size() + zorv::check::kHoverBytesPerElement -
                               1) /
                              zorv::check::kHoverBytesPerElement;
    const std::size_t fit = zorv::check::kMaxPictureElements / (6 + hover);
    EXPECT_EQ(j["marks"].size(), fit);
    EXPECT_EQ(j["scene"]["leftOut"], 20000 - fit);
    EXPECT_EQ(j["scene"]["maxElements"], zorv::check::kMaxPictureElements);
}

} // namespace
