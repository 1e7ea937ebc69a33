// Calls that cannot be carried out: a clear exception, and nothing written,
// not even into the caller's array.

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMException.hpp>

#include "TestSupport.h"
#include "ZORVMiXMLWriter.h"

using zt::Node;
using xercesc::DOMElement;

namespace {

// What a case is given: a writer at scale 2, an element already in the
// document, and an array of twelve values that every writer may read.
struct Arguments {
    ZORVMiXMLWriter& writer;
    DOMElement* element;
    double* array;
};

struct NullCase {
    std::string name;
    std::string operation;
    std::string argument;
    std::function<void(Arguments&)> call;
};
void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

class NullArgument : public testing::TestWithParam<NullCase> {};

TEST_P(NullArgument, ThrowsNamingOperationAndArgumentAndChangesNothing)
{
    const NullCase& c = GetParam();
    ZORVMiXMLWriter w(2.0);
    DOMElement* element = w.CreateChild(zt::Z("Owner"), w.GetRootElement());
    const std::vector<double> original = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<double> values = original;
    Arguments args{w, element, values.data()};

    try {
        c.call(args);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.operation), std::string::npos) << what;
        EXPECT_NE(what.find(c.argument), std::string::npos) << what;
    }

    EXPECT_EQ(values, original);
    EXPECT_EQ(zt::saveAndParse(w), Node("Document", {}, {Node("Owner")}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NullArgument,
    testing::Values(
        NullCase{"DisplayArray", "WritePMIDisplayInfo", "display",
                 [](Arguments& a) { a.writer.WritePMIDisplayInfo(nullptr, a.element); }},
        // The array is checked untouched too: the point must not be scaled
        // into it when nothing can be written.
        NullCase{"DisplayParent", "WritePMIDisplayInfo", "parent",
                 [](Arguments& a) { a.writer.WritePMIDisplayInfo(a.array, nullptr); }},
        NullCase{"LeaderArray", "WritePMILeaderInfo", "leader",
                 [](Arguments& a) {
                     DOMElement* reference = nullptr;
                     try {
                         a.writer.WritePMILeaderInfo(nullptr, reference, a.element);
                     } catch (...) {
                         EXPECT_EQ(reference, nullptr);
                         throw;
                     }
                 }},
        NullCase{"LeaderParentWithNullReference", "WritePMILeaderInfo", "parent",
                 [](Arguments& a) {
                     DOMElement* reference = nullptr;
                     try {
                         a.writer.WritePMILeaderInfo(a.array, reference, nullptr);
                     } catch (...) {
                         EXPECT_EQ(reference, nullptr);
                         throw;
                     }
                 }},
        NullCase{"ExtremitiesArray", "WriteDimensionExtremetiesInfo", "extremities",
                 [](Arguments& a) { a.writer.WriteDimensionExtremetiesInfo(nullptr, a.element); }},
        NullCase{"ExtremitiesParent", "WriteDimensionExtremetiesInfo", "parent",
                 [](Arguments& a) { a.writer.WriteDimensionExtremetiesInfo(a.array, nullptr); }},
        NullCase{"HiddenTextElement", "WriteCaptureHiddenTextInfo", "element",
                 [](Arguments& a) { a.writer.WriteCaptureHiddenTextInfo(nullptr, zt::Z("text")); }},
        NullCase{"ClippingPlaneParent", "WriteClippingPlaneInfo", "parent",
                 [](Arguments& a) { a.writer.WriteClippingPlaneInfo(nullptr, a.array); }},
        NullCase{"ClippingPlaneArray", "WriteClippingPlaneInfo", "plane",
                 [](Arguments& a) { a.writer.WriteClippingPlaneInfo(a.element, nullptr); }},
        NullCase{"CameraParent", "WriteCameraInfo", "parent",
                 [](Arguments& a) {
                     ZORVPMICameraType type = ZORVPMICameraType_Perspective;
                     double angle = 45, zoom = 1;
                     a.writer.WriteCameraInfo(zt::Z("cam"), type, a.array, angle, zoom, nullptr);
                 }}),
    [](const testing::TestParamInfo<NullCase>& i) { return i.param.name; });

// A parent of another writer's document makes the XML library refuse the
// append. The scaled point goes back into the caller's array only once the
// subtree is written, so a failed call can be repeated without scaling the
// point twice.
TEST(ForeignParent, FailedCallsLeaveTheCallersArray)
{
    ZORVMiXMLWriter w(2.0);
    ZORVMiXMLWriter other(1.0);
    DOMElement* foreign = other.GetRootElement();
    double display[9] = {1, 2, 3, 0, 0, 1, 1, 0, 0};
    double plane[6] = {1, 2, 3, 0, 0, 1};

    EXPECT_THROW(w.WritePMIDisplayInfo(display, foreign), xercesc::DOMException);
    EXPECT_THROW(w.WriteClippingPlaneInfo(foreign, plane), xercesc::DOMException);

    EXPECT_EQ(std::vector<double>(display, display + 9), (std::vector<double>{1, 2, 3, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(std::vector<double>(plane, plane + 6), (std::vector<double>{1, 2, 3, 0, 0, 1}));
    EXPECT_EQ(zt::saveAndParse(other), Node("Document"));
}

} // namespace
