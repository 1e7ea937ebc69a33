// SPDX-License-Identifier: Apache-2.0
// Writers on many threads at once: each thread builds, saves and destroys
// writers of its own while another thread starts and stops the platform with
// empty writers. Every file must come out whole, byte for byte the file that
// the same writer gives on one thread; the typed API the same.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Pmi.h"
#include "TestSupport.h"

XERCES_CPP_NAMESPACE_USE

namespace {

constexpr int kThreads = 8;
constexpr int kWritersPerThread = 40;
constexpr int kAnnotations = 200;
constexpr int kVariants = 4; // distinct documents, so that files cannot stand in for one another

// A document of several annotation kinds, different for each variant.
void writeDocument(ZORVMiXMLWriter& w, int variant)
{
    DOMElement* root = w.GetRootElement();
    for (int i = 0; i < kAnnotations; ++i) {
        const double v = variant + i / 1000.0;
        const std::wstring name = L"A" + std::to_wstring(variant) + L"-" + std::to_wstring(i);
        switch (i % 5) {
        case 0: {
            DOMElement* dim = w.WriteDimensionInfo(name.c_str(), false, ZORVPMIDimensionMainType_Diameter,
                                                   ZORVPMIDimensionType_Diameter, v, 0.1, -0.1, 2, L"+0.1", L"-0.1",
                                                   L"\u00d8 note", 1);
            ZORVMiXMLWriter::AppendChild(root, dim);
            double display[9] = {v, 1, 2, 0, 0, 1, 1, 0, 0};
            DOMElement* info = w.WritePMIDisplayInfo(display, dim);
            double leader[6] = {v, 0, 0, 1, 1, 1};
            w.WritePMILeaderInfo(leader, info, dim);
            double line[6] = {0, 0, 0, v, 0, 0};
            w.WriteDimensionExtremetiesInfo(line, dim);
            break;
        }
        case 1:
            ZORVMiXMLWriter::AppendChild(
                root, w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Position, ZORVPMIToleranceValueType_Diameter, v,
                                                  0, 0, 0, ZORVPMIToleranceModifier_MaximumMaterial,
                                                  ZORVPMIToleranceModifier_None, 0, 0, false, name.c_str(), 1));
            break;
        case 2: ZORVMiXMLWriter::AppendChild(root, w.WriteTextInfo(name.c_str())); break;
        case 3: {
            DOMElement* roughness = w.CreateRoughnessElement();
            ZORVMiXMLWriter::AppendChild(root, roughness);
            DOMElement* parent = roughness;
            const int count = 2;
            w.WriteNumberOfFieldsInRoughness(parent, count);
            for (int f = 0; f < count; ++f)
                w.WriteRoughnessFieldInfo(parent, f, name.c_str());
            w.WriteRoughnessFooterInfo(parent, ZORVPMIRoughnessApplicabilityType_BasicSurface,
                                       ZORVPMIRoughnessObtentionType_MachiningMandatory, v);
            break;
        }
        default: {
            DOMElement* capture = w.WriteCaptureInfo(name.c_str(), false, i == 4, L"");
            ZORVMiXMLWriter::AppendChild(root, capture);
            ZORVPMICameraType type = ZORVPMICameraType_Perspective;
            double camera[12] = {v, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
            double angle = 30, zoom = 1;
            w.WriteCameraInfo(name.c_str(), type, camera, angle, zoom, capture);
            double plane[6] = {v, 0, 0, 1, 0, 0};
            w.WriteClippingPlaneInfo(capture, plane);
            break;
        }
        }
    }
}

TEST(Threads, WritersOnManyThreadsSaveWholeFiles)
{
    // The expected bytes of each variant, written on this thread alone; and
    // read back once with a real parser, so that they are a real document.
    std::vector<std::string> expected;
    for (int variant = 0; variant < kVariants; ++variant) {
        ZORVMiXMLWriter w(25.4);
        writeDocument(w, variant);
        const std::string path = zorv::test::tempPath("expected-" + std::to_string(variant) + ".xml");
        w.Save(zorv::test::wide(path));
        EXPECT_EQ(zorv::test::parseFile(path).children.size(), size_t(kAnnotations));
        expected.push_back(zorv::test::readFile(path));
    }

    std::atomic<bool> done{false};
    std::atomic<long> churned{0};
    // Starts and stops the platform as often as it can meanwhile: the writers'
    // construction, saving and destruction must not be disturbed by it.
    std::thread churn([&] {
        while (!done.load()) {
            ZORVMiXMLWriter empty(1.0);
            churned.fetch_add(1);
        }
    });

    std::vector<std::thread> workers;
    workers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < kWritersPerThread; ++i) {
                ZORVMiXMLWriter w(25.4);
                writeDocument(w, (t + i) % kVariants);
                w.Save(
                    zorv::test::wide(zorv::test::tempPath("t" + std::to_string(t) + "-" + std::to_string(i) + ".xml")));
                if (i % 8 == 3) {
                    // Copies and assignments across the thread's own writers.
                    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
                    ZORVMiXMLWriter copy(w);
                    ZORVMiXMLWriter other(1.0);
                    other = copy;
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    done.store(true);
    churn.join();
    EXPECT_GT(churned.load(), 0);

    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWritersPerThread; ++i) {
            const std::string path = zorv::test::tempPath("t" + std::to_string(t) + "-" + std::to_string(i) + ".xml");
            ASSERT_EQ(zorv::test::readFile(path), expected[static_cast<size_t>((t + i) % kVariants)]) << path;
        }
}

} // namespace

namespace {

// The typed API's save and streaming writer on many threads at once, while
// classic writers start and stop the platform: each file is the one the same
// document gives on one thread, and one writer abandoned midway on each
// thread leaves its old file as it was.
TEST(Threads, TypedSavesAndStreamingWritersOnManyThreads)
{
    std::vector<zorv::pmi::Document> documents(kVariants);
    std::vector<std::string> expected;
    for (int variant = 0; variant < kVariants; ++variant) {
        for (int i = 0; i < kAnnotations; ++i)
            documents[variant].items.emplace_back(
                zorv::pmi::Text{"text " + std::to_string(variant) + "-" + std::to_string(i) + " &<\"", {}});
        const std::string path = zorv::test::tempPath("typed-expected-" + std::to_string(variant) + ".xml");
        zorv::pmi::save(documents[variant], path, 25.4);
        expected.push_back(zorv::test::readFile(path));
    }
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done.load())
            ZORVMiXMLWriter empty(1.0);
    });
    std::vector<std::thread> workers;
    workers.reserve(kThreads);
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kWritersPerThread / 4; ++i) {
                const int variant = (t + i) % kVariants;
                const std::string stem = zorv::test::tempPath("typed-t" + std::to_string(t) + "-" + std::to_string(i));
                zorv::pmi::save(documents[variant], stem + ".xml", 25.4);
                {
                    zorv::pmi::Writer w(stem + "-stream.xml", 25.4);
                    for (const zorv::pmi::Item& item : documents[variant].items)
                        w.add(item);
                    w.commit();
                }
                {
                    zorv::pmi::Writer abandoned(stem + ".xml", 25.4);
                    abandoned.add(documents[0].items[0]);
                }
                if (zorv::test::readFile(stem + ".xml") != expected[variant] ||
                    zorv::test::readFile(stem + "-stream.xml") != expected[variant])
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    done = true;
    churn.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
