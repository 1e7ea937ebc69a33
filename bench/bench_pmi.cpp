// SPDX-License-Identifier: Apache-2.0
// The typed API and the reader against their baselines, in one run, taking
// turns so that the machine's drift hits both sides alike:
//   build  the benchmark's workload written through zorv::pmi (the Document
//          made beforehand, as the classic side's records are) against the
//          classic calls of WriterBuild.cpp: time and, where the kernel
//          lets a process count them, user-space instructions;
//   read   zorv::pmi::read of a saved file against XercesDOMParser parsing
//          it into a DOM;
//   memory the heap's peak while streaming files of two sizes with a sink
//          that keeps nothing, and while reading them into a Document;
//   save   (SaveBench.cpp) the typed save against the classic build + Save,
//          Save of a DOM already built and the byte floor, the heap's peak
//          per annotation, the streaming writer's peak; the reader in MB/s
//          against a SAX2 parse, pugixml and read(2).
//
//   bench_pmi [--annotations=N] [--rounds=R] [--save-annotations=N]
//             [--stream-annotations=N] [--save-rounds=R] [--out=FILE.md]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "AllocCounter.h"
#include "Pmi.h"
#include "SaveBench.h"
#include "Workload.h"

// Turns the pooled workload records into a typed Document, then runs the timed comparisons and
// builds one markdown report. typedWorkload does the conversion; main times the two sides of a
// comparison in alternating order and pushes one sample per side and round, so index r in paired
// vectors refers to the same round. The build phase runs first, then a file saved from the same
// Document feeds the read phase from memory, then two files are measured for heap peaks. Xerces is
// initialised before the first DOM parse and terminated after the memory phase. saveBench gets
// typedWorkload as a callback, and its verdict joins the ratios in the exit status.
XERCES_CPP_NAMESPACE_USE
namespace pmi = zorv::pmi;
using namespace zorv::bench;

namespace {

// ---- The workload as a typed Document ------------------------------------------------

pmi::Vector3 v3(const double* p) { return pmi::Vector3{p[0], p[1], p[2]}; }

// The nine doubles of d are three vectors in a row, at offsets 0, 3 and 6. leader points to six
// doubles, two vectors, or is null when the annotation has no leader line; then leaders stays
// empty.
pmi::DisplayInformation shown(const double (&d)[9], const double* leader)
{
    pmi::DisplayInformation info;
    info.placement = pmi::Placement{v3(d), v3(d + 3), v3(d + 6)};
    if (leader != nullptr)
        info.leaders.push_back(pmi::Leader{v3(leader), v3(leader + 3)});
    return info;
}

// The annotations first .. first + n - 1 of the workload.
pmi::Document typedWorkload(const Workload& w, std::size_t n, std::size_t first = 0)
{
    pmi::Document doc;
    doc.items.reserve(n);
    // i is the annotation's number in the endless workload, not its place in doc. With n = 10 and
    // first = 100 this makes annotations 100 to 109, the same ones a single larger Document would
    // hold at those places.
    for (std::size_t i = first; i < first + n; ++i) {
        // record() counts within one kind and wraps at kPool, so k only means something as an
        // index into the vector of this annotation's own kind.
        const std::size_t k = w.record(i);
        switch (w.kind(i)) {
        case Kind::Dimension: {
            const DimensionRec& r = w.dimensions[k];
            pmi::Dimension d;
            d.name = r.name.toUTF8();
            d.hidden = r.hidden;
            d.mainType = r.mainType;
            d.subType = r.subType;
            d.value = r.value;
            d.upperLimit = r.upper;
            d.lowerLimit = r.lower;
            d.precision = r.precision;
            d.upperText = r.upperText.toUTF8();
            d.lowerText = r.lowerText.toUTF8();
            d.note = r.note.toUTF8();
            d.validity = r.validity;
            pmi::DisplayInformation info = shown(r.display, r.leader1);
            // shown() has already stored leader1, so the dimension ends up with two leaders in the
            // order leader1, leader2. This must come before info is moved into the presentation.
            info.leaders.push_back(pmi::Leader{v3(r.leader2), v3(r.leader2 + 3)});
            d.presentation.emplace_back(std::move(info));
            d.presentation.emplace_back(pmi::DimensionLine{v3(r.extremities), v3(r.extremities + 3)});
            doc.items.emplace_back(std::move(d));
            break;
        }
        case Kind::Tolerance: {
            const ToleranceRec& r = w.tolerances[k];
            pmi::GeometricTolerance t;
            t.type = r.type;
            t.valueType = r.valueType;
            t.magnitude = r.magnitude;
            t.refinement = r.refinement;
            t.rateUnit1 = r.rate1;
            t.rateUnit2 = r.rate2;
            t.modifier1 = r.mod1;
            t.modifier2 = r.mod2;
            t.projectedMagnitude = r.projected;
            t.profileShift = r.profileShift;
            t.allAround = r.allAround;
            // This note is a std::wstring, unlike the ZORVString notes of the other records, so a
            // temporary ZORVString does the conversion to UTF-8.
            t.note = ZORVString(r.note.c_str()).toUTF8();
            t.semantic = r.semantic != 0;
            // The comp* values of the record are used only under this flag; otherwise the
            // tolerance has no composite entry at all.
            if (r.composite)
                t.composites.push_back(
                    pmi::CompositeTolerance{r.compValueType, r.compMagnitude, r.compRate1, r.compRate2, r.compMod});
            t.attached.emplace_back(shown(r.display, r.leader));
            doc.items.emplace_back(std::move(t));
            break;
        }
        case Kind::DatumTarget: {
            const DatumTargetRec& r = w.datumTargets[k];
            pmi::DatumTarget t;
            t.type = r.type;
            t.note = r.note.toUTF8();
            t.name = r.name.toUTF8();
            t.position1 = v3(r.position1);
            // position2 is assigned only when the record has one, so a target with a single point
            // keeps the member's initial state.
            if (r.hasPosition2)
                t.position2 = v3(r.position2);
            t.displays.push_back(shown(r.display, r.leader));
            doc.items.emplace_back(std::move(t));
            break;
        }
        case Kind::Roughness: {
            const RoughnessRec& r = w.roughness[k];
            pmi::Roughness g;
            g.fieldCount = r.fieldCount;
            // Field numbers start at 1 while the array starts at 0: a fieldCount of 2 gives the
            // fields 1 and 2, and fields[2] is not read.
            for (int f = 0; f < r.fieldCount; ++f)
                g.fields.push_back(pmi::RoughnessField{f + 1, r.fields[f].toUTF8()});
            g.footers.push_back(pmi::RoughnessFooter{r.applicability, r.obtention, r.scale});
            g.displays.push_back(shown(r.display, r.leader));
            doc.items.emplace_back(std::move(g));
            break;
        }
        case Kind::Text:
        case Kind::FlagNote: {
            // Both kinds share TextRec and this body but have separate pools, so the kind decides
            // which vector k indexes and which item type is made.
            const bool flag = w.kind(i) == Kind::FlagNote;
            const TextRec& r = flag ? w.flagNotes[k] : w.texts[k];
            std::vector<pmi::DisplayInformation> displays{shown(r.display, r.hasLeader ? r.leader : nullptr)};
            if (flag)
                doc.items.emplace_back(pmi::FlagNote{r.text.toUTF8(), std::move(displays)});
            else
                doc.items.emplace_back(pmi::Text{r.text.toUTF8(), std::move(displays)});
            break;
        }
        case Kind::Capture: {
            const CaptureRec& r = w.captures[k];
            pmi::Capture c;
            c.name = r.name.toUTF8();
            c.hidden = r.hidden;
            c.current = r.current;
            // An empty hidden text adds no entry, so hiddenTexts has either no element or one.
            if (r.hiddenText.length() > 0)
                c.hiddenTexts.push_back(r.hiddenText.toUTF8());
            pmi::Camera cam;
            cam.name = r.cameraName.toUTF8();
            cam.type = r.cameraType;
            cam.viewAngle = r.viewAngle;
            cam.zoom = r.zoom;
            // The twelve doubles are four vectors, at offsets 0, 3, 6 and 9.
            cam.vectors = pmi::CameraVectors{v3(r.camera), v3(r.camera + 3), v3(r.camera + 6), v3(r.camera + 9)};
            c.views.emplace_back(std::move(cam));
            // The views go in as camera, first plane, then the second plane if the record has one.
            c.views.emplace_back(pmi::ClippingPlane{v3(r.plane1), v3(r.plane1 + 3)});
            if (r.hasPlane2)
                c.views.emplace_back(pmi::ClippingPlane{v3(r.plane2), v3(r.plane2 + 3)});
            doc.items.emplace_back(std::move(c));
            break;
        }
        // Count closes the enumeration and adds no item; naming it lets the switch list every
        // enumerator without a default, so a compiler can warn when a new kind is left out.
        case Kind::Count: break;
        }
    }
    return doc;
}

// ---- Measuring ------------------------------------------------------------------------

class Instructions {
public:
    // Opens a hardware counter for retired instructions. If the kernel refuses, or on another
    // platform, m_fd is negative and the other methods do nothing beyond returning 0 or false.
    Instructions()
    {
#if defined(__linux__)
        perf_event_attr a;
        // Zeroing first matters because the kernel reads the whole structure: fields not set below
        // must be 0. With read_format at 0, a read yields a single 64-bit count, as stop()
        // expects.
        std::memset(&a, 0, sizeof a);
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        // The counter is created stopped, so nothing is counted until start() enables it.
        a.disabled = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        // Called through syscall because the C library offers no wrapper. The arguments 0 and -1
        // select the calling thread on whichever CPU it runs; inherit is not set, so threads it
        // starts are not counted.
        m_fd = static_cast<int>(::syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
#endif
    }
    ~Instructions()
    {
#if defined(__linux__)
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    bool available() const { return m_fd >= 0; }
    // Resets before enabling, so each start() begins at zero and stop() gives the count of that
    // stretch alone.
    void start()
    {
#if defined(__linux__)
        if (m_fd >= 0) {
            ::ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
            ::ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
        }
#endif
    }
    // Returns 0 both without a counter and after a failed or short read, so callers ask
    // available() before they use the number.
    long long stop()
    {
        long long n = 0;
#if defined(__linux__)
        if (m_fd >= 0) {
            ::ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
            if (::read(m_fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
                n = 0;
        }
#endif
        return n;
    }

private:
    int m_fd = -1;
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Takes a copy, so sorting leaves the caller's samples in round order for the per-round ratios. v
// must not be empty. For an even number of values the upper middle one is taken: of 1, 2, 3, 4 it
// returns 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads in binary so that the bytes and their count match the file exactly. A file that cannot be
// opened gives an empty string.
std::string bytesOf(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Counts an item without moving from it or storing it, so the heap peak measured with this sink
// does not grow through the sink itself.
struct Discard final : pmi::Sink {
    std::size_t items = 0;
    void item(pmi::Item&&, std::uint64_t, std::uint64_t) override { ++items; }
};

// The two sides of the build, apart, for callgrind's --toggle-collect where
// the kernel does not let the process count instructions itself.
extern "C" __attribute__((noinline)) void zbench_typed_build(const pmi::Document& doc)
{
    // The writer is destroyed when the function returns, so the time and instructions include
    // releasing its document. The classic side below does the same with the same scale factor.
    ZORVMiXMLWriter writer = pmi::classicWriter(doc, kScaleFactor);
}
extern "C" __attribute__((noinline)) void zbench_classic_build(const Workload& w, std::size_t n)
{
    ZORVMiXMLWriter writer(kScaleFactor);
    buildWithWriter(writer, w, n);
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t n = 20000;
    int rounds = 9;
    std::size_t saveN = 100000, streamN = 1000000;
    int saveRounds = 7;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // rfind with position 0 tests for a prefix. Each substr offset must equal the length of
        // its prefix: "--rounds=5" is cut at 9 and leaves "5". An argument that matches none of
        // the prefixes is ignored.
        if (a.rfind("--annotations=", 0) == 0)
            n = std::stoul(a.substr(14));
        else if (a.rfind("--rounds=", 0) == 0)
            rounds = std::stoi(a.substr(9));
        else if (a.rfind("--out=", 0) == 0)
            out = a.substr(6);
        else if (a.rfind("--save-annotations=", 0) == 0)
            saveN = std::stoul(a.substr(19));
        else if (a.rfind("--stream-annotations=", 0) == 0)
            streamN = std::stoul(a.substr(21));
        else if (a.rfind("--save-rounds=", 0) == 0)
            saveRounds = std::stoi(a.substr(14));
    }
    const Workload w;
    const pmi::Document doc = typedWorkload(w, n);
    Instructions counter;

    // ---- Build: typed against classic, in turns.
    std::vector<double> classicTime, typedTime, classicIns, typedIns;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            // Swaps the order every round: round 0 runs classic then typed, round 1 typed then
            // classic. Either way each side gets one sample per round.
            const bool typedSide = (side + r) % 2 == 1;
            const Clock::time_point t0 = Clock::now();
            counter.start();
            if (typedSide) {
                zbench_typed_build(doc);
                // The counter is stopped before the clock is read and before push_back, so storing
                // the samples is not counted as instructions.
                const long long ins = counter.stop();
                typedTime.push_back(seconds(t0, Clock::now()));
                typedIns.push_back(static_cast<double>(ins));
            } else {
                zbench_classic_build(w, n);
                const long long ins = counter.stop();
                classicTime.push_back(seconds(t0, Clock::now()));
                classicIns.push_back(static_cast<double>(ins));
            }
        }
    }

    // ---- Read: the typed reader against a DOM parse, in turns.
    const std::string path = "bench_pmi.xml";
    pmi::save(doc, path);
    // Both readers work on this one copy in memory, so disk access stays out of their times.
    const std::string bytes = bytesOf(path);
    std::vector<double> readTime, domTime;
    std::size_t readItems = 0;
    // Must precede the first XercesDOMParser. Each parser lives in its own block, so it is gone
    // before Terminate is called.
    XMLPlatformUtils::Initialize();
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point t0 = Clock::now();
            if ((side + r) % 2 == 0) {
                // The Document is a temporary, destroyed at the end of this statement and so
                // before the clock is read.
                readItems = pmi::readMemory(bytes).items.size();
                readTime.push_back(seconds(t0, Clock::now()));
            } else {
                XercesDOMParser parser;
                // The source does not take over the buffer, so bytes must outlive the parse. The
                // name serves as the document's system id.
                MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "bench");
                parser.parse(source);
                domTime.push_back(seconds(t0, Clock::now()));
            }
        }
    }

    // ---- Memory: streaming keeps nothing; reading keeps the Document.
    struct Peak {
        std::size_t annotations;
        double fileMB, streamMB, readMB;
    };
    std::vector<Peak> peaks;
    // Two sizes a factor of ten apart, by default 2000 and 20000, show whether a peak grows with
    // the file or stays level.
    for (const std::size_t size : {n / 10, n}) {
        const std::string p = "bench_pmi_memory.xml";
        // The Document is a temporary, freed before the baseline is taken below.
        pmi::save(typedWorkload(w, size), p);
        const std::string b = bytesOf(p);
        Peak peak{size, static_cast<double>(b.size()) / 1e6, 0, 0};
        resetPeak();
        // Taken after b is loaded, so the file's bytes and everything else already live are
        // subtracted and the peaks show only what streaming or reading adds.
        const std::int64_t base = heapStats().liveBytes;
        Discard sink;
        pmi::streamMemory(b, sink);
        peak.streamMB = static_cast<double>(heapStats().peakBytes - base) / 1e6;
        // Without a second reset the figure for reading could still carry the peak reached while
        // streaming. The baseline is kept.
        resetPeak();
        {
            const pmi::Document d = pmi::readMemory(b);
            peak.readMB = static_cast<double>(heapStats().peakBytes - base) / 1e6;
        }
        peaks.push_back(peak);
        std::remove(p.c_str());
    }
    XMLPlatformUtils::Terminate();
    std::remove(path.c_str());

    // Per-turn ratios: the two sides of a round share its conditions.
    std::vector<double> buildRatios, readRatios, typedMs, classicMs, readMs, domMs;
    for (int r = 0; r < rounds; ++r) {
        // Divides within a round before taking the median, so a slow round affects both sides of
        // its ratio. For example, 21 ms typed against 20 ms classic gives 1.05, just within the
        // limit.
        buildRatios.push_back(typedTime[r] / classicTime[r]);
        readRatios.push_back(readTime[r] / domTime[r]);
        typedMs.push_back(typedTime[r] * 1e3);
        classicMs.push_back(classicTime[r] * 1e3);
        readMs.push_back(readTime[r] * 1e3);
        domMs.push_back(domTime[r] * 1e3);
    }
    const double buildRatio = median(buildRatios);
    // Here the two medians are divided instead. The 0 for a missing counter is a placeholder: the
    // report prints n/a and the final check skips it.
    const double insRatio = counter.available() ? median(typedIns) / median(classicIns) : 0;
    const double readRatio = median(readRatios);
    // Reused for every formatted piece. snprintf returns the length the full text needs, and that
    // length is used for copying, so each piece must stay under the buffer's size.
    char text[2048];
    int len = std::snprintf(text, sizeof text,
                            "## Typed API and reader (%zu annotations, %d rounds; medians, p25–p75)\n\n"
                            "`classicWriter()` against the classic calls, and `read()` against a DOM parse, "
                            "taking turns; the ratios are those of each turn.\n\n"
                            "| measure | typed / reader | baseline | ratio |\n|---|---|---|---|\n",
                            n, rounds);
    std::string report(text, static_cast<std::size_t>(len));
    report += "| build time, ms | " + medianSpread(typedMs, "%.2f") + " | " + medianSpread(classicMs, "%.2f") +
              " (classic) | " + medianSpread(buildRatios, "%.3f") + " |\n";
    len = std::snprintf(text, sizeof text, "| build instructions, millions | %s | %s (classic) | %s |\n",
                        counter.available() ? std::to_string(median(typedIns) / 1e6).c_str() : "n/a",
                        counter.available() ? std::to_string(median(classicIns) / 1e6).c_str() : "n/a",
                        counter.available() ? std::to_string(insRatio).c_str() : "n/a");
    report.append(text, static_cast<std::size_t>(len));
    len = std::snprintf(text, sizeof text, "| read time, ms (%zu items, %.1f MB) | ", readItems,
                        static_cast<double>(bytes.size()) / 1e6);
    report.append(text, static_cast<std::size_t>(len));
    report += medianSpread(readMs, "%.2f") + " | " + medianSpread(domMs, "%.2f") + " (XercesDOMParser) | " +
              medianSpread(readRatios, "%.3f") + " |\n\n";
    report += "| annotations | file, MB | heap peak streaming, MB | heap peak reading into a Document, MB |\n"
              "|---|---|---|---|\n";
    for (const Peak& p : peaks) {
        len = std::snprintf(text, sizeof text, "| %zu | %.1f | %.2f | %.1f |\n", p.annotations, p.fileMB, p.streamMB,
                            p.readMB);
        report.append(text, static_cast<std::size_t>(len));
    }
    bool saveOk = true;
    // The callback's order, count then first, matches typedWorkload, and saveBench can ask for the
    // workload in slices. saveOk is passed by reference and is read only after this call.
    report += saveBench(
        w, saveN, streamN, saveRounds,
        [&w](std::size_t count, std::size_t first) { return typedWorkload(w, count, first); }, saveOk);
    std::fputs(report.c_str(), stdout);
    if (!out.empty()) {
        std::ofstream f(out);
        f << report;
    }
    // The targets: typed at most 1.05x the classic API, reading at most half
    // a DOM parse, and those of the save's section. 1 where one is missed.
    const bool ok = buildRatio <= 1.05 && (!counter.available() || insRatio <= 1.05) && readRatio <= 0.5 && saveOk;
    return ok ? 0 : 1;
}
