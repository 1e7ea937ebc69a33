// SPDX-License-Identifier: Apache-2.0
// Readers on many threads at once, with no writer alive to keep the XML
// platform up, and beside a thread that makes writers: the reader shares the
// platform's one life with the writers, so each read gives the whole part.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Pmi.h"
#include "TestSupport.h"

namespace {

namespace pmi = zorv::pmi;

constexpr std::size_t kItems = 60;

// A part of dimensions and texts, saved once (its writer gone before any
// reader starts).
const std::string& partFile()
{
    static const std::string path = [] {
        pmi::Document doc;
        for (std::size_t i = 0; i < kItems; ++i) {
            if (i % 2 == 0) {
                pmi::Dimension d;
                d.name = "D" + std::to_string(i);
                d.mainType = ZORVPMIDimensionMainType_Distance;
                d.subType = ZORVPMIDimensionType_LinearDistance;
                d.value = 0.001 * static_cast<double>(i);
                pmi::DisplayInformation info;
                info.leaders.push_back(pmi::Leader{{0.001, 0.002, 0}, {0.003, 0.004, 0}});
                d.presentation.emplace_back(info);
                doc.items.emplace_back(std::move(d));
            } else {
                doc.items.emplace_back(pmi::Text{"note \u00e9 " + std::to_string(i), {}});
            }
        }
        std::string file = zorv::test::tempPath("reader-threads-part.xml");
        pmi::save(doc, file, 1000);
        return file;
    }();
    return path;
}

// Reads the part `rounds` times; counts the reads that did not give it whole.
void readRounds(int rounds, std::atomic<int>& wrong, std::atomic<int>& done)
{
    const std::string bytes = zorv::test::readFile(partFile());
    for (int r = 0; r < rounds; ++r) {
        try {
            const pmi::Document d = r % 2 == 0 ? pmi::read(partFile()) : pmi::readMemory(bytes);
            if (d.items.size() != kItems || std::get<pmi::Dimension>(d.items[2]).name != "D2")
                ++wrong;
        } catch (const std::exception&) {
            ++wrong;
        }
        ++done;
    }
}

TEST(ReaderThreads, ManyReadersAndNoWriter)
{
    for (const int threads : {8, 2}) {
        partFile();
        std::atomic<int> wrong{0}, done{0};
        std::vector<std::thread> pool;
        pool.reserve(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(readRounds, 30, std::ref(wrong), std::ref(done));
        for (std::thread& t : pool)
            t.join();
        EXPECT_EQ(done.load(), threads * 30) << threads << " threads";
        EXPECT_EQ(wrong.load(), 0) << threads << " threads";
    }
}

TEST(ReaderThreads, ReaderBesideWritersComingAndGoing)
{
    partFile();
    std::atomic<bool> reading{true};
    std::atomic<int> writers{0};
    std::thread maker([&] {
        while (reading.load()) {
            ZORVMiXMLWriter w(1.0);
            ZORVMiXMLWriter::AppendChild(w.GetRootElement(), w.WriteTextInfo(L"t"));
            ++writers;
        }
    });
    std::atomic<int> wrong{0}, done{0};
    readRounds(60, wrong, done);
    reading = false;
    maker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(writers.load(), 0);
}

// A caller's own share keeps the platform up across reads and writers, and
// ends with it.
TEST(ReaderThreads, CallersShareOfThePlatform)
{
    std::atomic<int> wrong{0}, done{0};
    {
        pmi::XmlPlatform platform;
        std::thread t(readRounds, 10, std::ref(wrong), std::ref(done));
        readRounds(10, wrong, done);
        t.join();
    }
    readRounds(2, wrong, done);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
