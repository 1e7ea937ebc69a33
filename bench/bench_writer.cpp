// SPDX-License-Identifier: Apache-2.0
// The writer benchmark.
//
//   writer/N                 (a) N annotations through ZORVMiXMLWriter
//   bare_dom/N               (b) the same document with bare Xerces DOM calls
//   save/N                   (c) ZORVMiXMLWriter::Save of that document
//   bare_serializer/N        DOMLSSerializer, pretty print, LocalFileFormatTarget
//   bare_serializer_fsync/N  the same, then fsync of the file
//   floor_fsync/N            the floor: one walk writing the same bytes with
//                            write(2), then fsync (Floor.cpp)
//   pugixml_fsync/N          pugixml's save_file of a copy of the tree, then
//                            fsync (Pugi.cpp; where pugixml is installed)
//   pair_build/N, pair_save/N  the same contenders taking turns: the ratios
//
// Before anything is timed, every size is checked: (a) saved with Save, (b)
// saved with the bare serializer, (a) saved with the bare serializer and (a)
// saved by the floor must be the same bytes, pugixml's file must differ from
// them only in the known ways (Files.cpp, requirePugixmlBytes), and (a) must
// make exactly as many heap allocations as (b); the program stops with an
// error otherwise.
//
// Own options (before Google Benchmark's):
//   --million (or ZORV_BENCH_MILLION=1)  adds 1,000,000 annotations
//   --sizes=N,N,...                      replaces the sizes
//   --group=all|build|save               which benchmarks to run (default all)
//   --skip-check                         no byte and allocation check
//   --out-dir=DIR                        where the files go (default .)
//   --stats-out=FILE                     writes the process's peak RSS there
//   --turns=K                            turns of the paired runs (default by size)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XercesVersion.hpp>

#include "AllocCounter.h"
#if ZORV_BENCH_PUGIXML
#include "Pugi.h"
#endif
#include "Workload.h"
#include "ZorvSupport.h"

XERCES_CPP_NAMESPACE_USE
using namespace zorv::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::vector<std::size_t> sizes{1000, 10000, 100000};
    std::string outDir = ".";
    bool build = true;
    bool save = true;
    bool check = true;
    std::string statsOut;
    int turns = 0;
};

std::wstring wide(const std::string& s) { return zorv::support::wideFromUtf8(s); }

std::string pathFor(const Options& o, const char* what, std::size_t n)
{
    return o.outDir + "/" + what + "_" + std::to_string(n) + ".xml";
}

DOMDocument* documentOf(ZORVMiXMLWriter& w) { return w.GetRootElement()->getOwnerDocument(); }

std::size_t countElements(const DOMElement* e)
{
    std::size_t n = 1;
    for (const DOMElement* c = e->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling())
        n += countElements(c);
    return n;
}

long fileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

double systemSeconds(const struct rusage& u)
{
    return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) * 1e-6;
}

// Per-run accounting shared by the benchmarks: time, heap, and what the
// kernel spent (mostly on page faults for fresh heap pages).
struct Tally {
    double seconds = 0;
    double kernelSeconds = 0;
    double pageFaults = 0;
    std::uint64_t allocations = 0;
    std::int64_t peak = 0;
    std::uint64_t iterations = 0;

    template <class F>
    void measure(benchmark::State& state, F&& work)
    {
        struct rusage u0 {
        }, u1{};
        ::getrusage(RUSAGE_SELF, &u0);
        const HeapStats before = heapStats();
        resetPeak();
        const auto t0 = Clock::now();
        work();
        const auto t1 = Clock::now();
        const HeapStats after = heapStats();
        ::getrusage(RUSAGE_SELF, &u1);
        const double dt = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(dt);
        seconds += dt;
        kernelSeconds += systemSeconds(u1) - systemSeconds(u0);
        pageFaults += static_cast<double>(u1.ru_minflt - u0.ru_minflt + u1.ru_majflt - u0.ru_majflt);
        allocations += after.allocations - before.allocations;
        peak = std::max(peak, after.peakBytes - before.liveBytes);
        ++iterations;
    }

    void report(benchmark::State& state, std::size_t n) const
    {
        const double per = static_cast<double>(iterations) * static_cast<double>(n);
        state.counters["ns_per_ann"] = seconds * 1e9 / per;
        state.counters["kernel_ns_per_ann"] = kernelSeconds * 1e9 / per;
        state.counters["faults_per_ann"] = pageFaults / per;
        state.counters["allocs_per_ann"] = static_cast<double>(allocations) / per;
        state.counters["allocs_per_iter"] = static_cast<double>(allocations) / static_cast<double>(iterations);
        state.counters["peak_B_per_ann"] = static_cast<double>(peak) / static_cast<double>(n);
        state.counters["annotations"] = static_cast<double>(n);
    }
};

const Workload* g_workload = nullptr;
const BareBuilder* g_bare = nullptr;
Options g_options;

void writer(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Tally t;
    for (auto _ : state) {
        auto w = std::make_unique<ZORVMiXMLWriter>(kScaleFactor);
        t.measure(state, [&] { buildWithWriter(*w, *g_workload, n); });
        w.reset(); // the last writer releases its document
    }
    t.report(state, n);
}

void bareDom(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Tally t;
    for (auto _ : state) {
        DOMDocument* doc = newDocument();
        t.measure(state, [&] { g_bare->build(doc, n); });
        doc->release();
    }
    t.report(state, n);
}

// The document that the saving benchmarks write, built once per size: only
// one size is kept, so that a million annotations need one document only.
std::unique_ptr<ZORVMiXMLWriter> g_savedWriter;
std::size_t g_savedSize = 0;

#if ZORV_BENCH_PUGIXML
std::unique_ptr<PugiTree> g_pugiTree; // a copy of g_savedWriter's document
#endif

ZORVMiXMLWriter& savedWriter(std::size_t n)
{
    if (!g_savedWriter || g_savedSize != n) {
#if ZORV_BENCH_PUGIXML
        g_pugiTree.reset();
#endif
        g_savedWriter.reset();
        g_savedWriter = std::make_unique<ZORVMiXMLWriter>(kScaleFactor);
        buildWithWriter(*g_savedWriter, *g_workload, n);
        g_savedSize = n;
    }
    return *g_savedWriter;
}

void save(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ZORVMiXMLWriter& w = savedWriter(n);
    const std::wstring path = wide(pathFor(g_options, "save", n));
    Tally t;
    for (auto _ : state)
        t.measure(state, [&] { w.Save(path); });
    t.report(state, n);
}

#if ZORV_BENCH_PUGIXML
const PugiTree& pugiTree(std::size_t n)
{
    ZORVMiXMLWriter& w = savedWriter(n);
    if (!g_pugiTree)
        g_pugiTree = std::make_unique<PugiTree>(documentOf(w));
    return *g_pugiTree;
}

void pugixmlFsync(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const PugiTree& tree = pugiTree(n);
    const std::string path = pathFor(g_options, "pugixml", n);
    Tally t;
    for (auto _ : state)
        t.measure(state, [&] { tree.save(path); });
    t.report(state, n);
}
#endif

void floorFsync(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ZORVMiXMLWriter& w = savedWriter(n);
    const std::string path = pathFor(g_options, "floor", n);
    Tally t;
    for (auto _ : state)
        t.measure(state, [&] { floorSave(documentOf(w), path); });
    t.report(state, n);
}

void bareSerializer(benchmark::State& state, bool fsyncAfter)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ZORVMiXMLWriter& w = savedWriter(n);
    const std::string path = pathFor(g_options, fsyncAfter ? "bare_fsync" : "bare", n);
    Tally t;
    for (auto _ : state)
        t.measure(state, [&] { bareSerialize(documentOf(w), path, fsyncAfter); });
    t.report(state, n);
}

// ---- Paired runs: the ratios -------------------------------------------------
//
// On a shared machine the speed drifts by tens of percent between seconds; a
// ratio of two benchmarks run one after the other measures the drift as much
// as the code. Here the contenders take turns within one benchmark (in an
// order drawn at random each turn, from a fixed seed), each turn timed alone,
// and the ratio is the median of the per-turn ratios, with their 25th and
// 75th percentiles as its spread.

// The q-quantile of `v`, interpolated between the two nearest ranks.
double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

double timed(const std::function<void()>& work)
{
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Times each contender once per iteration, in an order shuffled each turn.
// `setup` and `teardown` of each run are untimed.
struct Contender {
    const char* name;
    std::function<void()> setup;
    std::function<void()> work;
    std::function<void()> teardown;
};

void takeTurns(benchmark::State& state, std::size_t n, std::vector<Contender>& contenders)
{
    const std::size_t count = contenders.size();
    std::vector<std::vector<double>> times(count);
    std::vector<std::size_t> order(count);
    for (std::size_t c = 0; c < count; ++c)
        order[c] = c;
    std::mt19937_64 random(0x5eed0000u + n);
    std::size_t turn = 0;
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), random);
        double total = 0;
        for (const std::size_t which : order) {
            Contender& c = contenders[which];
            if (c.setup)
                c.setup();
            const double t = timed(c.work);
            if (c.teardown)
                c.teardown();
            times[which].push_back(t);
            total += t;
        }
        state.SetIterationTime(total);
        ++turn;
    }
    const double perAnnotation = 1e9 / static_cast<double>(n);
    for (std::size_t c = 0; c < count; ++c)
        state.counters[std::string(contenders[c].name) + "_ns_per_ann"] = median(times[c]) * perAnnotation;
    for (std::size_t c = 1; c < count; ++c) {
        std::vector<double> ratios;
        for (std::size_t k = 0; k < times[0].size(); ++k)
            ratios.push_back(times[0][k] / times[c][k]);
        const std::string name = std::string("ratio_") + contenders[0].name + "_" + contenders[c].name;
        state.counters[name] = median(ratios);
        state.counters[name + "_p25"] = quantile(ratios, 0.25);
        state.counters[name + "_p75"] = quantile(ratios, 0.75);
    }
    state.counters["annotations"] = static_cast<double>(n);
    state.counters["turns"] = static_cast<double>(turn);
}

void pairBuild(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<ZORVMiXMLWriter> w;
    DOMDocument* doc = nullptr;
    std::vector<Contender> contenders{
        {"writer", [&] { w = std::make_unique<ZORVMiXMLWriter>(kScaleFactor); },
         [&] { buildWithWriter(*w, *g_workload, n); }, [&] { w.reset(); }},
        {"bare_dom", [&] { doc = newDocument(); }, [&] { g_bare->build(doc, n); }, [&] { doc->release(); }},
    };
    takeTurns(state, n, contenders);
}

void pairSave(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ZORVMiXMLWriter& w = savedWriter(n);
    const std::wstring savePath = wide(pathFor(g_options, "save", n));
    const std::string barePath = pathFor(g_options, "bare", n);
    const std::string fsyncPath = pathFor(g_options, "bare_fsync", n);
    const std::string floorPath = pathFor(g_options, "floor", n);
    std::vector<Contender> contenders{
        {"save", nullptr, [&] { w.Save(savePath); }, nullptr},
        {"bare_serializer", nullptr, [&] { bareSerialize(documentOf(w), barePath, false); }, nullptr},
        {"bare_serializer_fsync", nullptr, [&] { bareSerialize(documentOf(w), fsyncPath, true); }, nullptr},
        {"floor_fsync", nullptr, [&] { floorSave(documentOf(w), floorPath); }, nullptr},
    };
#if ZORV_BENCH_PUGIXML
    const PugiTree& tree = pugiTree(n);
    const std::string pugixmlPath = pathFor(g_options, "pugixml", n);
    contenders.push_back({"pugixml_fsync", nullptr, [&] { tree.save(pugixmlPath); }, nullptr});
#endif
    takeTurns(state, n, contenders);
}

// Turns per size: enough for a stable median, about the same time per size.
benchmark::IterationCount turnsFor(std::size_t n)
{
    if (g_options.turns > 0)
        return g_options.turns;
    if (n <= 1000)
        return 60;
    if (n <= 10000)
        return 40;
    if (n <= 100000)
        return 15;
    return 3;
}

// (a), (b), the two serializations and the floor of one size must give the
// same bytes; pugixml's, the same but for the known differences.
void checkSameBytes(std::size_t n)
{
    const std::string a = pathFor(g_options, "check_writer_save", n);
    const std::string b = pathFor(g_options, "check_bare_dom", n);
    const std::string c = pathFor(g_options, "check_writer_bare_serializer", n);
    const std::string f = pathFor(g_options, "check_writer_floor", n);
    const std::string p = pathFor(g_options, "check_writer_pugixml", n);
    bool pugixml = false;
    std::size_t elements = 0;
    std::uint64_t writerAllocations = 0, bareAllocations = 0;
    {
        ZORVMiXMLWriter w(kScaleFactor);
        const std::uint64_t before = heapStats().allocations;
        buildWithWriter(w, *g_workload, n);
        writerAllocations = heapStats().allocations - before;
        w.Save(wide(a));
        bareSerialize(documentOf(w), c);
        floorSave(documentOf(w), f);
#if ZORV_BENCH_PUGIXML
        PugiTree(documentOf(w)).save(p);
        pugixml = true;
#endif
        elements = countElements(w.GetRootElement()) - 1;
    }
    {
        DOMDocument* doc = newDocument();
        const std::uint64_t before = heapStats().allocations;
        g_bare->build(doc, n);
        bareAllocations = heapStats().allocations - before;
        bareSerialize(doc, b);
        doc->release();
    }
    requireSameBytes(a, b, "writer (a) and bare DOM (b)");
    requireSameBytes(a, c, "Save and the bare serializer");
    requireSameBytes(a, f, "Save and the floor");
    if (pugixml) {
        const PugixmlDifference d = requirePugixmlBytes(a, p);
        const std::string text = "empty-element tags written \" />\" " + std::to_string(d.emptyTags) +
                                 "; blank lines left out " + std::to_string(d.blankLines) +
                                 "; declarations ending \"?>\" for \" ?>\" " + std::to_string(d.declarations) +
                                 "; \">\" in values written \"&gt;\" " + std::to_string(d.greaterThans) +
                                 "; tab, line feed, carriage return in values as decimal references " +
                                 std::to_string(d.controls) + "; nothing else";
        std::fprintf(stderr, "check %zu annotations: pugixml's bytes differ from Save's in: %s\n", n, text.c_str());
        benchmark::AddCustomContext("pugixml_difference_" + std::to_string(n), text);
        benchmark::AddCustomContext("pugixml_bytes_" + std::to_string(n), std::to_string(fileSize(p)));
    }
    if (writerAllocations != bareAllocations)
        throw std::runtime_error("the writer made " + std::to_string(writerAllocations) + " heap allocations for " +
                                 std::to_string(n) + " annotations, the bare DOM build " +
                                 std::to_string(bareAllocations) + ": the writer allocates on its own");
    const long bytes = fileSize(a);
    const double perElement = static_cast<double>(elements) / static_cast<double>(n);
    const double perByte = static_cast<double>(bytes) / static_cast<double>(n);
    std::fprintf(stderr,
                 "check %zu annotations: identical bytes (%ld bytes; %.2f elements, %.1f bytes per annotation); "
                 "heap allocations writer %llu = bare %llu\n",
                 n, bytes, perElement, perByte, static_cast<unsigned long long>(writerAllocations),
                 static_cast<unsigned long long>(bareAllocations));
    benchmark::AddCustomContext("elements_per_annotation_" + std::to_string(n), std::to_string(perElement));
    benchmark::AddCustomContext("bytes_per_annotation_" + std::to_string(n), std::to_string(perByte));
    benchmark::AddCustomContext("check_" + std::to_string(n), "identical bytes; heap allocations writer " +
                                                                  std::to_string(writerAllocations) + " = bare " +
                                                                  std::to_string(bareAllocations));
    for (const std::string* path : {&a, &b, &c, &f, &p})
        std::remove(path->c_str());
}

std::vector<std::size_t> parseSizes(const char* text)
{
    std::vector<std::size_t> sizes;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 10);
        if (end == p || v == 0)
            throw std::invalid_argument(std::string("bad --sizes list: ") + text);
        sizes.push_back(static_cast<std::size_t>(v));
        p = *end == ',' ? end + 1 : end;
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv)
{
    bool million = false;
    if (const char* env = std::getenv("ZORV_BENCH_MILLION"))
        million = env[0] != '\0' && std::strcmp(env, "0") != 0;
    std::vector<char*> rest{argv[0]};
    try {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--million") == 0)
                million = true;
            else if (std::strncmp(argv[i], "--sizes=", 8) == 0)
                g_options.sizes = parseSizes(argv[i] + 8);
            else if (std::strncmp(argv[i], "--out-dir=", 10) == 0)
                g_options.outDir = argv[i] + 10;
            else if (std::strncmp(argv[i], "--stats-out=", 12) == 0)
                g_options.statsOut = argv[i] + 12;
            else if (std::strncmp(argv[i], "--turns=", 8) == 0)
                g_options.turns = std::atoi(argv[i] + 8);
            else if (std::strcmp(argv[i], "--skip-check") == 0)
                g_options.check = false;
            else if (std::strncmp(argv[i], "--group=", 8) == 0) {
                const std::string g = argv[i] + 8;
                if (g != "all" && g != "build" && g != "save")
                    throw std::invalid_argument("--group is all, build or save, not " + g);
                g_options.build = g != "save";
                g_options.save = g != "build";
            } else
                rest.push_back(argv[i]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (million)
        g_options.sizes.push_back(1000000);
    int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);

    // Held for the whole run, so that writers coming and going never stop
    // the platform.
    XMLPlatformUtils::Initialize();
    int status = 0;
    try {
        const Workload workload;
        const BareBuilder bare(workload);
        g_workload = &workload;
        g_bare = &bare;

        benchmark::Initialize(&restCount, rest.data());
        if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
            return 2;

        std::string mixText;
        for (const MixEntry& m : mix())
            mixText += (mixText.empty() ? "" : "; ") + std::to_string(m.perCycle) + " \u00d7 " + m.label;
        benchmark::AddCustomContext("mix", mixText);
        benchmark::AddCustomContext("scale_factor", std::to_string(kScaleFactor));
        benchmark::AddCustomContext("xerces", XERCES_FULLVERSIONDOT);
        benchmark::AddCustomContext("hardware_threads", std::to_string(std::thread::hardware_concurrency()));

        if (g_options.check) {
            for (std::size_t n : g_options.sizes)
                checkSameBytes(n);
        } else if (g_options.build) {
            // The check also warms the heap up; without it, one untimed build
            // of each, so that the first timed one does not pay for fresh pages.
            for (std::size_t n : g_options.sizes) {
                {
                    ZORVMiXMLWriter w(kScaleFactor);
                    buildWithWriter(w, *g_workload, n);
                }
                DOMDocument* doc = newDocument();
                g_bare->build(doc, n);
                doc->release();
            }
        }

        for (std::size_t n : g_options.sizes) {
            const auto arg = static_cast<std::int64_t>(n);
            auto add = [&](const char* name, auto fn) {
                benchmark::RegisterBenchmark(name, fn)->Arg(arg)->UseManualTime()->Unit(benchmark::kMillisecond);
            };
            auto addTurns = [&](const char* name, void (*fn)(benchmark::State&)) {
                benchmark::RegisterBenchmark(name, fn)
                    ->Arg(arg)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(turnsFor(n))
                    ->Repetitions(1);
            };
            if (g_options.build) {
                add("writer", writer);
                add("bare_dom", bareDom);
                addTurns("pair_build", pairBuild);
            }
            if (g_options.save) {
                add("save", save);
                add("bare_serializer", [](benchmark::State& s) { bareSerializer(s, false); });
                add("bare_serializer_fsync", [](benchmark::State& s) { bareSerializer(s, true); });
                add("floor_fsync", floorFsync);
#if ZORV_BENCH_PUGIXML
                add("pugixml_fsync", pugixmlFsync);
#endif
                addTurns("pair_save", pairSave);
            }
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
#if ZORV_BENCH_PUGIXML
        g_pugiTree.reset();
#endif
        g_savedWriter.reset();
        if (!g_options.statsOut.empty()) {
            struct rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            FILE* f = std::fopen(g_options.statsOut.c_str(), "w");
            if (f == nullptr)
                throw std::runtime_error("cannot write " + g_options.statsOut);
            std::fprintf(f, "{\"maxrss_kib\": %ld}\n", usage.ru_maxrss);
            std::fclose(f);
        }
        for (std::size_t n : g_options.sizes)
            for (const char* what : {"save", "bare", "bare_fsync", "floor", "pugixml"})
                std::remove(pathFor(g_options, what, n).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 1;
    } catch (const XMLException& e) {
        char* text = XMLString::transcode(e.getMessage());
        std::fprintf(stderr, "benchmark failed: %s\n", text);
        XMLString::release(&text);
        status = 1;
    } catch (const DOMException& e) {
        char* text = XMLString::transcode(e.getMessage());
        std::fprintf(stderr, "benchmark failed: %s\n", text);
        XMLString::release(&text);
        status = 1;
    }
    XMLPlatformUtils::Terminate();
    return status;
}
