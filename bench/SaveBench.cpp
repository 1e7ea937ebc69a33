// SPDX-License-Identifier: Apache-2.0
// The typed save and the reader against their baselines (SaveBench.h).
//
// Saving, the same workload four ways in each turn, in an order that turns
// with the round, each timed alone: (A) zorv::pmi::save of a Document made
// beforehand; (B) the classic build (WriterBuild.cpp) and Save; (C) Save of
// that DOM built beforehand; (F) the byte floor: the final file's bytes,
// held in memory, written with write(2) and synced. Each ratio is the median
// of the per-turn ratios with their 25th-75th percentiles: the spread is
// this machine's noise, as the contenders share each turn's conditions.
//
// Memory: the heap's peak (every operator new, Xerces' too) above what was
// live before the Document was made, per annotation, for (A) with its
// Document and for (B) with its DOM; and the streaming writer's peak while
// it writes `streamed` annotations made a hundred at a time.
//
// Reading: the file of (A) from the page cache: read() into a Document,
// stream() into a sink that keeps nothing, Xerces' SAX2 parse with an empty
// handler, pugixml's load_file and a walk over every node and attribute,
// and read(2) of the file into one buffer, in MB/s.
#include "SaveBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#if defined(ZORV_BENCH_PUGIXML)
#include <pugixml.hpp>
#endif

#include "AllocCounter.h"

XERCES_CPP_NAMESPACE_USE
namespace pmi = zorv::pmi;

namespace zorv::bench {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The q-quantile of `v` (0.25, 0.5, 0.75), the nearest rank.
double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

std::string fileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The byte floor: `bytes` written to `path` and synced.
void writeFloor(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            break;
        at += static_cast<std::size_t>(n);
    }
    (void)::fsync(fd);
    ::close(fd);
}

// read(2) of the whole file into one buffer.
std::size_t readFloor(const std::string& path, std::vector<char>& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    if (fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return total;
}

struct KeepNothing final : pmi::Sink {
    std::size_t items = 0;
    void item(pmi::Item&&, std::uint64_t, std::uint64_t) override { ++items; }
};

#if defined(ZORV_BENCH_PUGIXML)
// Every node and attribute looked at once, as a reader of the tree would.
std::size_t walk(const pugi::xml_node& root)
{
    std::size_t seen = 0;
    for (pugi::xml_node n = root; n;) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            seen += a.value()[0] != 0 ? 1 : 0;
        ++seen;
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling() && n != root)
            n = n.parent();
        if (!n || n == root)
            break;
        n = n.next_sibling();
    }
    return seen;
}
#endif

std::string row(const char* what, const std::string& figure, const char* target, bool met)
{
    return std::string("| ") + what + " | " + figure + " | " + target + " | " + (met ? "met" : "**missed**") + " |\n";
}

} // namespace

std::string medianSpread(const std::vector<double>& v, const char* format)
{
    char a[32], b[32], c[32];
    std::snprintf(a, sizeof a, format, quantile(v, 0.5));
    std::snprintf(b, sizeof b, format, quantile(v, 0.25));
    std::snprintf(c, sizeof c, format, quantile(v, 0.75));
    return std::string(a) + " (" + b + "–" + c + ")";
}


std::string saveBench(const Workload& w, std::size_t n, std::size_t streamed, int rounds,
                      const std::function<pmi::Document(std::size_t, std::size_t)>& typed, bool& ok)
{
    const std::string path = "bench_pmi_save.xml";
    const std::int64_t before = heapStats().liveBytes;
    const pmi::Document doc = typed(n, 0);
    const std::int64_t documentBytes = heapStats().liveBytes - before;

    // ---- Memory: the typed save with its Document, the classic build and
    // Save; before anything else of this section is held.
    resetPeak();
    pmi::save(doc, path, kScaleFactor);
    const double typedPeak = static_cast<double>(heapStats().peakBytes - before);
    resetPeak();
    const std::int64_t classicBefore = heapStats().liveBytes;
    {
        ZORVMiXMLWriter classic(kScaleFactor);
        buildWithWriter(classic, w, n);
        classic.Save(path);
    }
    const double classicPeak = static_cast<double>(heapStats().peakBytes - classicBefore);

    // ---- Time, in turns.
    pmi::save(doc, path, kScaleFactor);
    const std::string bytes = fileBytes(path);
    std::vector<double> typedTime, classicTime, builtTime, floorTime;
    {
        ZORVMiXMLWriter built(kScaleFactor);
        buildWithWriter(built, w, n);
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 4; ++k) {
                const Clock::time_point t0 = Clock::now();
                switch ((k + r) % 4) {
                case 0:
                    pmi::save(doc, path, kScaleFactor);
                    typedTime.push_back(since(t0));
                    break;
                case 1: {
                    ZORVMiXMLWriter classic(kScaleFactor);
                    buildWithWriter(classic, w, n);
                    classic.Save(path);
                    classicTime.push_back(since(t0));
                    break;
                }
                case 2:
                    built.Save(path);
                    builtTime.push_back(since(t0));
                    break;
                default:
                    writeFloor(path, bytes);
                    floorTime.push_back(since(t0));
                    break;
                }
            }
        }
    }
    std::vector<double> vsClassic, vsBuilt, vsFloor, builtVsFloor;
    for (int r = 0; r < rounds; ++r) {
        vsClassic.push_back(typedTime[r] / classicTime[r]);
        vsBuilt.push_back(typedTime[r] / builtTime[r]);
        vsFloor.push_back(typedTime[r] / floorTime[r]);
        builtVsFloor.push_back(builtTime[r] / floorTime[r]);
    }

    // ---- The streaming writer: no Document, a hundred annotations at a time.
    const std::string streamPath = "bench_pmi_stream.xml";
    resetPeak();
    const std::int64_t streamBefore = heapStats().liveBytes;
    const Clock::time_point s0 = Clock::now();
    {
        pmi::Writer out(streamPath, kScaleFactor);
        for (std::size_t first = 0; first < streamed; first += 100) {
            const pmi::Document part = typed(std::min<std::size_t>(100, streamed - first), first);
            for (const pmi::Item& item : part.items)
                out.add(item);
        }
        out.commit();
    }
    const double streamSeconds = since(s0);
    const double streamPeakMB = static_cast<double>(heapStats().peakBytes - streamBefore) / (1024.0 * 1024.0);
    std::remove(streamPath.c_str());

    // ---- Reading, in turns.
    std::vector<double> readTime, streamTime, saxTime, pugiTime, floorReadTime;
    std::vector<char> buffer(bytes.size() + 1);
    XMLPlatformUtils::Initialize();
    {
        DefaultHandler empty;
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 5; ++k) {
                const Clock::time_point t0 = Clock::now();
                switch ((k + r) % 5) {
                case 0:
                    (void)pmi::read(path);
                    readTime.push_back(since(t0));
                    break;
                case 1: {
                    KeepNothing sink;
                    pmi::stream(path, sink);
                    streamTime.push_back(since(t0));
                    break;
                }
                case 2: {
                    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
                    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
                    reader->setContentHandler(&empty);
                    reader->setErrorHandler(&empty);
                    reader->parse(path.c_str());
                    saxTime.push_back(since(t0));
                    break;
                }
                case 3:
#if defined(ZORV_BENCH_PUGIXML)
                {
                    pugi::xml_document tree;
                    if (tree.load_file(path.c_str()))
                        (void)walk(tree.document_element());
                    pugiTime.push_back(since(t0));
                }
#endif
                break;
                default:
                    (void)readFloor(path, buffer);
                    floorReadTime.push_back(since(t0));
                    break;
                }
            }
        }
    }
    XMLPlatformUtils::Terminate();
    std::remove(path.c_str());
    std::vector<double> readVsSax, streamVsSax;
    for (int r = 0; r < rounds; ++r) {
        readVsSax.push_back(readTime[r] / saxTime[r]);
        streamVsSax.push_back(streamTime[r] / saxTime[r]);
    }
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    auto rate = [mb](const std::vector<double>& t) {
        std::vector<double> r;
        for (const double s : t)
            r.push_back(mb / s);
        return r;
    };

    // ---- The report.
    const double perTyped = typedPeak / static_cast<double>(n) / 1000.0;
    const double perClassic = classicPeak / static_cast<double>(n) / 1000.0;
    const bool typedVsClassicMet = quantile(vsClassic, 0.5) <= 0.12;
    const bool typedVsBuiltMet = quantile(vsBuilt, 0.5) <= 1.3;
    const bool memoryMet = perTyped <= 1.6;
    const bool streamMet = streamPeakMB <= 32;
    const bool readMet = quantile(readVsSax, 0.5) <= 1.35;
    const bool streamReadMet = quantile(streamVsSax, 0.5) <= 1.25;
    ok = typedVsClassicMet && typedVsBuiltMet && memoryMet && streamMet && readMet && streamReadMet;

    char text[512];
    std::string md;
    std::snprintf(text, sizeof text,
                  "\n## The typed save and the streaming writer (%zu annotations, %d turns; %.1f MB)\n\n", n, rounds,
                  mb);
    md += text;
    md += "Each turn times (A) `zorv::pmi::save` of a Document made beforehand, (B) the classic build and `Save`, "
          "(C) `Save` of that DOM built beforehand and (F) the byte floor (the final bytes from memory with "
          "write(2), then fsync), in an order that turns with the round. Ratios are medians of the per-turn "
          "ratios with their 25th–75th percentiles; that spread is the noise of this shared machine, which "
          "strikes the contenders of one turn alike. Peaks are of the heap (every `operator new`, Xerces' "
          "included), above what was live before the Document was made; they are counted, not timed, and "
          "the same in every run: one measurement each.\n\n";
    md += "| target | measured: median (p25–p75) | target | verdict |\n|---|---|---|---|\n";
    md += row("(A) / (B), time", medianSpread(vsClassic), "≤ 0.12", typedVsClassicMet);
    md += row("(A) / (C), time", medianSpread(vsBuilt), "≤ 1.3", typedVsBuiltMet);
    std::snprintf(text, sizeof text, "%.2f KB (Document %.2f KB); (B): %.2f KB", perTyped,
                  static_cast<double>(documentBytes) / static_cast<double>(n) / 1000.0, perClassic);
    md += row("(A) heap peak per annotation, with its Document", text, "≤ 1.6 KB", memoryMet);
    std::snprintf(text, sizeof text, "%.1f MiB (%.2f µs per annotation)", streamPeakMB,
                  streamSeconds / static_cast<double>(streamed) * 1e6);
    std::string streamWhat = "streaming writer's heap peak at " + std::to_string(streamed) + " annotations";
    md += row(streamWhat.c_str(), text, "≤ 32 MiB", streamMet);
    md += row("`read()` / SAX2 parse with an empty handler, time", medianSpread(readVsSax), "≤ 1.35", readMet);
    md += row("`stream()`, empty sink / SAX2 parse, time", medianSpread(streamVsSax), "≤ 1.25", streamReadMet);
    md += "\n| contender | time per annotation, µs (p25–p75) | / byte floor (F) |\n|---|---|---|\n";
    auto perAnnotation = [n](const std::vector<double>& t) {
        std::vector<double> us;
        for (const double s : t)
            us.push_back(s / static_cast<double>(n) * 1e6);
        return medianSpread(us, "%.2f");
    };
    md += "| (A) typed save | " + perAnnotation(typedTime) + " | " + medianSpread(vsFloor) + " |\n";
    md += "| (B) classic build + `Save` | " + perAnnotation(classicTime) + " | |\n";
    md += "| (C) `Save` of a built DOM | " + perAnnotation(builtTime) + " | " + medianSpread(builtVsFloor) + " |\n";
    md += "| (F) byte floor: write(2) + fsync | " + perAnnotation(floorTime) + " | 1 |\n";
    md += "\nThe byte floor writes bytes it already holds; the DOM-walk floor of the saving table above walks a "
          "DOM to make them. (C) / (F) is what `Save` costs above the bytes' own writing.\n";
    md += "\n| reader, the file above from the page cache | MB/s (p25–p75) |\n|---|---|\n";
    md += "| `zorv::pmi::read` into a Document | " + medianSpread(rate(readTime), "%.1f") + " |\n";
    md += "| `zorv::pmi::stream`, a sink that keeps nothing | " + medianSpread(rate(streamTime), "%.1f") + " |\n";
    md += "| Xerces SAX2 parse, empty handler | " + medianSpread(rate(saxTime), "%.1f") + " |\n";
    if (!pugiTime.empty())
        md += "| pugixml `load_file` + a walk of every node | " + medianSpread(rate(pugiTime), "%.1f") + " |\n";
    md += "| read(2) of the whole file | " + medianSpread(rate(floorReadTime), "%.1f") + " |\n";
    return md;
}

} // namespace zorv::bench
