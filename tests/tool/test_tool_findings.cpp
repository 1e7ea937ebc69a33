// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check's checking unit on the clean sample and on variants with one
// fault each.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Checker.h"
#include "ReportOutput.h"
#include "TestSupport.h"
#include "ToolCases.h"
#include "ToolTest.h"

using namespace zorv::test::tool;

namespace {

// ---- The clean sample ---------------------------------------------------------

TEST(CheckClean, IsValidWithoutFindingsAndCountsEverything)
{
    const Report r = checkFile(kClean, options());
    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.findingTotal(), 0u) << allFindings(r);
    EXPECT_EQ(exitStatus(r), 0);

    // Three dimensions, a tolerance with a datum target inside it, a datum
    // target, a roughness, a text and a flag note.
    const std::array<std::uint64_t, zorv::check::kAnnotationKinds> annotations = {3, 1, 2, 1, 1, 1};
    EXPECT_EQ(r.annotations, annotations);
    EXPECT_EQ(r.annotationTotal(), 9u);
    EXPECT_EQ(r.displayInformations, 9u);
    EXPECT_EQ(r.leaders, 5u);
    EXPECT_EQ(r.dimensionLines, 3u);
    EXPECT_EQ(r.captures, 2u);
    EXPECT_EQ(r.cameras, 2u);
    EXPECT_EQ(r.clippingPlanes, 2u);
}


// ---- One fault each -------------------------------------------------------------

class CheckFault : public testing::TestWithParam<FaultCase> {};

TEST_P(CheckFault, IsTheOneFindingWithItsPath)
{
    const FaultCase& c = GetParam();
    const Report r = checkFile(writeSample(c.name, c.mutate(cleanText())), options());
    ASSERT_TRUE(r.valid()) << allErrors(r);
    ASSERT_EQ(r.findingTotal(), 1u) << allFindings(r);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].kind, c.kind);
    EXPECT_EQ(r.findingCounts[static_cast<std::size_t>(c.kind)], 1u);
    EXPECT_EQ(r.findings[0].path, c.path);
    EXPECT_NE(r.findings[0].message.find(c.message), std::string::npos) << r.findings[0].message;
    EXPECT_EQ(exitStatus(r), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckFault, testing::ValuesIn(kFaults), zorv::test::ByName());

// What is not a fault: the "%15.8f" rounding of unit vectors (the sample's
// 0.70710678 and 0.57735027 components), a deviation inside the tolerance,
// and the camera's vectors, which the writer scales.
TEST(CheckTolerance, AcceptsRoundingAndScaledCameraVectors)
{
    const std::string within = replaced(
        cleanText(), R"(<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000000")",
        R"(<Display_Plane_Normal X="     0.00000000" Y="     0.00000000" Z="     1.00000050")");
    const Report r = checkFile(writeSample("within-tolerance", within), options());
    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.findingTotal(), 0u) << allFindings(r);
}

TEST(CheckFindings, AreCountedInFullButListedUpToTheLimit)
{
    // Ten text annotations without display information.
    std::string text = "<Document>";
    for (int i = 0; i < 10; ++i)
        text += R"(<Text_Annotation><Text Value="t"/></Text_Annotation>)";
    text += "</Document>";
    Options o = options();
    o.maxFindings = 3;
    const Report r = checkFile(writeSample("ten-findings", text), o);
    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.findingTotal(), 10u);
    ASSERT_EQ(r.findings.size(), 3u);
    EXPECT_EQ(r.findings[2].path, "/Document/Text_Annotation[3]");
    EXPECT_NE(zorv::check::textReport(r).find("7 more findings not listed"), std::string::npos);
}


} // namespace
