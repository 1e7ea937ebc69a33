// SPDX-License-Identifier: Apache-2.0
// Every kind of annotation that the format's table knows (pmi::kAnnotations)
// reaches the tool: in the document of every kind (EveryKind.h) each is
// counted under its kind and drawn with its label, from the reader's typed
// items and from elements it kept as they are. A kind added to the format
// without its place in the tool fails here.
#include <cstdint>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Checker.h"
#include "EveryKind.h"
#include "Report.h"
#include "TestSupport.h"
#include "ViewRecorder.h"

namespace {

namespace pmi = zorv::pmi;

// The reader's items with their places, as the check hands them on, without
// the schema (which refuses the attribute that keeps an item a Node).
class Recording final : public pmi::Sink {
public:
    explicit Recording(zorv::check::ViewRecorder& recorder) : m_recorder(recorder) {}
    bool wantsPlaces() const override { return true; }
    void element(const pmi::Place& place) override
    {
        if (place.depth == 2)
            m_places.clear();
        if (place.depth >= 2)
            m_places.add(place);
    }
    void item(pmi::Item&& item, std::uint64_t, std::uint64_t) override { m_recorder.item(item, m_places); }

private:
    zorv::check::ViewRecorder& m_recorder;
    zorv::check::Places m_places;
};

TEST(EveryKind, IsCountedUnderItsKind)
{
    zorv::check::Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    const std::string path = zorv::test::tempPath("every-kind.xml");
    zorv::test::writeFile(path, zorv::test::everyKindDocument());
    const zorv::check::Report r = zorv::check::checkFile(path, o);
    ASSERT_TRUE(r.valid());
    for (std::size_t k = 0; k < pmi::kAnnotationKinds; ++k)
        EXPECT_EQ(r.annotations[k], 1u) << zorv::check::annotationName(k);
}

TEST(EveryKind, IsDrawnWithItsLabelTypedOrKeptAsItIs)
{
    const std::string typed = zorv::test::everyKindDocument();
    // An attribute that the writers never write keeps every item a Node.
    const std::string kept = std::regex_replace(typed, std::regex("\n  <(\\w+)"), "\n  <$1 Vendor=\"1\"");
    for (const std::string* xml : {&typed, &kept}) {
        SCOPED_TRACE(xml == &typed ? "typed" : "kept as it is");
        zorv::check::ViewRecorder recorder;
        Recording sink(recorder);
        pmi::streamMemory(*xml, sink);
        for (const pmi::Element kind : pmi::kAnnotations) {
            bool labelled = false;
            for (const auto& m : recorder.marks())
                labelled = labelled || (m.kind == kind && (!m.label.empty() || !m.rows.empty()));
            EXPECT_TRUE(labelled) << pmi::info(kind).name << " is drawn without a label";
        }
    }
}

} // namespace
