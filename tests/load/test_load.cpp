// SPDX-License-Identifier: Apache-2.0
// A large document the whole way: N dimensions, each with its display
// information, two leaders and its dimension line, written through the
// writer, saved, and read back as a stream with Xerces' SAX2 reader (a second
// DOM of the same size would double the memory and say nothing new).
//
// The reader counts every element and attribute, by name, against what N
// annotations must give, and keeps the whole subtrees of the first, the
// middle and the last annotation, which are compared with subtrees built
// here from the same per-annotation values, their texts made with printf.
// Every value depends on the annotation's index, so a document cut short,
// shifted by one or with one annotation's values written into another fails.
//
//   test_load --annotations=N [--file=PATH] [--summary=PATH]
//
// Prints, each line starting with "LOAD ", the wall time of writing, saving,
// releasing the document and re-parsing, the file size and the peak resident
// memory (getrusage), and writes the same lines to the summary file.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "TestSupport.h"
#include "ZORVMiXMLWriter.h"

XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::utf8;

namespace {

struct Options {
    std::uint64_t annotations = 200000;
    std::string file = "load.xml";
    std::string summary;
};
Options g_options;

// ---- The values of annotation i ---------------------------------------------

// Seven kinds of dimension in turn; two of them angular, whose value and
// limits are degrees and are written unscaled.
struct Kind {
    ZORVPMIDimensionMainType mainType;
    ZORVPMIDimensionType subType;
    const char* mainName;
    const char* subName;
    bool angular;
    const char* upperText; // UTF-8; empty is written NULL
    const char* lowerText;
};
const Kind kKinds[] = {
    {ZORVPMIDimensionMainType_Distance, ZORVPMIDimensionType_LinearDistance, "Distance", "LinearDistance", false,
     "+0.1", "-0.1"},
    {ZORVPMIDimensionMainType_Diameter, ZORVPMIDimensionType_Diameter, "Diameter", "Diameter", false, "", ""},
    {ZORVPMIDimensionMainType_Radius, ZORVPMIDimensionType_RadiusEdge, "Radius", "RadiusEdge", false, "+0.05", "0"},
    {ZORVPMIDimensionMainType_Angle, ZORVPMIDimensionType_AngularBetweenPlanes, "Angle", "AngularBetweenPlanes", true,
     "+0.5\u00b0", "-0.5\u00b0"},
    {ZORVPMIDimensionMainType_Length, ZORVPMIDimensionType_Length, "Length", "Length", false, "", "-0.2"},
    {ZORVPMIDimensionMainType_Chamfer, ZORVPMIDimensionType_AngularChamfer, "Chamfer", "AngularChamfer", true,
     "+1\u00b0", ""},
    {ZORVPMIDimensionMainType_Diameter, ZORVPMIDimensionType_DiameterCylinder, "Diameter", "DiameterCylinder", false,
     "+0.021", "0"},
};
constexpr std::uint64_t kKindCount = sizeof kKinds / sizeof kKinds[0];

const double kNormals[3][3] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};
const double kDirections[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};

constexpr double kScale = 1000.0; // model in metres, file in millimetres

struct Values {
    const Kind* kind;
    std::string name; // UTF-8; empty: no Name attribute
    bool hidden;
    double value, upper, lower, precision;
    std::string note; // UTF-8; empty is written NULL
    int validity;
    double display[9];
    double leader1[6], leader2[6];
    double line[6];
};

Values valuesOf(std::uint64_t i)
{
    Values v;
    v.kind = &kKinds[i % kKindCount];
    v.name = i % 10 == 9 ? std::string() : "Dimension " + std::to_string(i);
    v.hidden = i % 2 == 1;
    const double d = static_cast<double>(i);
    v.value = v.kind->angular ? 1.0 + d * 1e-5 : 0.005 + d * 1e-7;
    v.upper = 1e-5 * static_cast<double>(1 + i % 50);
    v.lower = -1e-5 * static_cast<double>(1 + i % 30);
    v.precision = static_cast<double>(i % 4);
    v.note = i % kKindCount == 2 ? std::string() : "\u00d8 " + std::to_string(i) + " \u00b10.1";
    v.validity = static_cast<int>(i % 5) - 1;
    const double px = 0.1 + d * 1e-6, py = -0.05 + static_cast<double>(i % 1000) * 1e-4, pz = d * 2.5e-7;
    const double* n = kNormals[i % 3];
    const double* dir = kDirections[i % 3];
    const double display[9] = {px, py, pz, n[0], n[1], n[2], dir[0], dir[1], dir[2]};
    const double leader1[6] = {px, py, pz, px - 0.02, py - 0.01, pz};
    const double leader2[6] = {px, py, pz, px + 0.015, py - 0.02 - d * 1e-8, pz + 0.001};
    const double half = v.kind->angular ? 0.004 : v.value / 2;
    const double line[6] = {px - half, 0.0, pz, px + half, 0.0, pz};
    std::memcpy(v.display, display, sizeof display);
    std::memcpy(v.leader1, leader1, sizeof leader1);
    std::memcpy(v.leader2, leader2, sizeof leader2);
    std::memcpy(v.line, line, sizeof line);
    return v;
}

// ---- Writing ----------------------------------------------------------------

void writeAnnotation(ZORVMiXMLWriter& w, DOMElement* root, std::uint64_t i)
{
    const Values v = valuesOf(i);
    DOMElement* dim = w.WriteDimensionInfo(zorv::test::Z(v.name), v.hidden, v.kind->mainType, v.kind->subType, v.value,
                                           v.upper, v.lower, v.precision, zorv::test::Z(v.kind->upperText),
                                           zorv::test::Z(v.kind->lowerText), zorv::test::Z(v.note), v.validity);
    ZORVMiXMLWriter::AppendChild(root, dim);
    double display[9], leader1[6], leader2[6], line[6];
    std::memcpy(display, v.display, sizeof display);
    std::memcpy(leader1, v.leader1, sizeof leader1);
    std::memcpy(leader2, v.leader2, sizeof leader2);
    std::memcpy(line, v.line, sizeof line);
    DOMElement* info = w.WritePMIDisplayInfo(display, dim);
    w.WritePMILeaderInfo(leader1, info, dim);
    w.WritePMILeaderInfo(leader2, info, dim);
    w.WriteDimensionExtremetiesInfo(line, dim);
}

// ---- What the file must hold ------------------------------------------------

std::string f6(double v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

Node coordinate(const std::string& name, const double* p, double factor)
{
    return zorv::test::C(name, zorv::test::coordText(p[0] * factor), zorv::test::coordText(p[1] * factor),
                         zorv::test::coordText(p[2] * factor));
}

std::string valueOrNull(const std::string& s) { return s.empty() ? "NULL" : s; }

Node expectedAnnotation(std::uint64_t i)
{
    const Values v = valuesOf(i);
    std::map<std::string, std::string> attributes;
    if (!v.name.empty())
        attributes["Name"] = v.name;
    if (v.hidden)
        attributes["Visibility"] = "FALSE";
    const double factor = v.kind->angular ? 1.0 : kScale;
    char validity[16];
    std::snprintf(validity, sizeof validity, "%d", v.validity);
    return Node(
        "Dimension_Annotation", attributes,
        {zorv::test::V("Dimension_Type", v.kind->mainName), zorv::test::V("Dimension_SubType", v.kind->subName),
         zorv::test::V("Dimension_Value", f6(v.value * factor)),
         zorv::test::V("Dim_Tol_UpperLimit", f6(v.upper * factor)),
         zorv::test::V("Dim_Tol_LowerLimit", f6(v.lower * factor)), zorv::test::V("Dim_Tol_Precision", f6(v.precision)),
         zorv::test::V("Tol_AlphaNum_Uval", valueOrNull(v.kind->upperText)),
         zorv::test::V("Tol_AlphaNum_Lval", valueOrNull(v.kind->lowerText)), zorv::test::V("Note", valueOrNull(v.note)),
         zorv::test::V("Dimension_Validity", validity),
         Node("Display_Information", {},
              {coordinate("Display_Point", v.display, kScale), coordinate("Display_Plane_Normal", v.display + 3, 1.0),
               coordinate("Primary_Direction", v.display + 6, 1.0), coordinate("Leader_Head_Point", v.leader1, kScale),
               coordinate("Leader_Tail_Point", v.leader1 + 3, kScale),
               coordinate("Leader_Head_Point", v.leader2, kScale),
               coordinate("Leader_Tail_Point", v.leader2 + 3, kScale)}),
         Node("Dimension_Line_Extremities", {},
              {coordinate("Start_Extremity", v.line, kScale), coordinate("End_Extremity", v.line + 3, kScale)})});
}

using Counts = std::map<std::string, std::uint64_t>;

// Elements by name for n annotations: the root, and per annotation the
// dimension, its ten value children, the display information with three
// vectors and two leaders of two points, the dimension line with two points.
Counts expectedElements(std::uint64_t n)
{
    Counts c;
    c["Document"] = 1;
    for (const char* name :
         {"Dimension_Annotation", "Dimension_Type", "Dimension_SubType", "Dimension_Value", "Dim_Tol_UpperLimit",
          "Dim_Tol_LowerLimit", "Dim_Tol_Precision", "Tol_AlphaNum_Uval", "Tol_AlphaNum_Lval", "Note",
          "Dimension_Validity", "Display_Information", "Display_Point", "Display_Plane_Normal", "Primary_Direction",
          "Dimension_Line_Extremities", "Start_Extremity", "End_Extremity"})
        c[name] = n;
    c["Leader_Head_Point"] = 2 * n;
    c["Leader_Tail_Point"] = 2 * n;
    return c;
}

Counts expectedAttributes(std::uint64_t n)
{
    Counts c;
    c["Value"] = 10 * n;
    for (const char* axis : {"X", "Y", "Z"})
        c[axis] = 9 * n; // three vectors, four leader points, two line ends
    // Named and hidden follow the index; count them as the writer was told.
    std::uint64_t named = 0, hidden = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        named += i % 10 == 9 ? 0 : 1;
        hidden += i % 2 == 1 ? 1 : 0;
    }
    if (named != 0)
        c["Name"] = named;
    if (hidden != 0)
        c["Visibility"] = hidden;
    return c;
}

// ---- Reading ----------------------------------------------------------------


// Counts every element and attribute by name and keeps the whole subtrees of
// the root's children whose positions are asked for. Holds no more than the
// counters, the open path and those few subtrees.
class Collector : public DefaultHandler {
public:
    explicit Collector(std::vector<std::uint64_t> wanted) : m_wanted(std::move(wanted)) {}

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const Attributes& attrs) override
    {
        const std::string name = utf8(qname);
        ++elements[name];
        ++totalElements;
        for (XMLSize_t a = 0; a < attrs.getLength(); ++a)
            ++attributes[utf8(attrs.getQName(a))];

        Node* node = nullptr;
        if (m_depth == 0) {
            rootName = name;
            rootAttributes = attrs.getLength();
        } else if (m_depth == 1) {
            const std::uint64_t position = rootChildren++;
            for (std::uint64_t w : m_wanted)
                if (w == position) {
                    Node& n = kept[position];
                    n = Node(name);
                    node = &n;
                }
        } else if (!m_open.empty() && m_open.back() != nullptr) {
            m_open.back()->children.emplace_back(name);
            node = &m_open.back()->children.back();
        }
        if (node != nullptr)
            for (XMLSize_t a = 0; a < attrs.getLength(); ++a)
                node->attributes[utf8(attrs.getQName(a))] = utf8(attrs.getValue(a));
        m_open.push_back(node);
        ++m_depth;
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        m_open.pop_back();
        --m_depth;
    }

    // Data are carried in attributes only: any text but blanks is counted,
    // and kept in the subtrees where it occurs.
    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        bool blank = true;
        for (XMLSize_t k = 0; k < length && blank; ++k)
            blank = chars[k] == u' ' || chars[k] == u'\n' || chars[k] == u'\t' || chars[k] == u'\r';
        if (blank)
            return;
        ++textRuns;
        if (!m_open.empty() && m_open.back() != nullptr)
            m_open.back()->text += utf8(std::u16string(chars, length).c_str());
    }

    void error(const SAXParseException& e) override { throw e; }

    Counts elements, attributes;
    std::uint64_t totalElements = 0;
    std::uint64_t rootChildren = 0;
    std::uint64_t textRuns = 0;
    std::string rootName;
    XMLSize_t rootAttributes = 0;
    std::map<std::uint64_t, Node> kept;

private:
    std::vector<std::uint64_t> m_wanted;
    std::vector<Node*> m_open;
    std::uint64_t m_depth = 0;
};

// ---- Figures ----------------------------------------------------------------

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

#if defined(_WIN32)
PROCESS_MEMORY_COUNTERS memoryCounters()
{
    PROCESS_MEMORY_COUNTERS counters{};
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

double peakMiB() { return static_cast<double>(memoryCounters().PeakWorkingSetSize) / (1024.0 * 1024.0); }

double currentMiB() { return static_cast<double>(memoryCounters().WorkingSetSize) / (1024.0 * 1024.0); }
#else
double peakMiB()
{
    struct rusage ru;
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0; // ru_maxrss is in kB on Linux
}

double currentMiB()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
#endif

TEST(Load, DimensionsWrittenSavedAndStreamedBack)
{
    const std::uint64_t n = g_options.annotations;
    ASSERT_GE(n, 1u);
    const std::string& path = g_options.file;
    std::ostringstream report;
    auto say = [&report](const std::string& line) {
        std::cout << "LOAD " << line << std::endl;
        report << "LOAD " << line << '\n';
    };
    char line[256];

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point written, saved;
    double peakAfterWrite = 0, peakAfterSave = 0;
    {
        ZORVMiXMLWriter writer(kScale);
        DOMElement* root = writer.GetRootElement();
        for (std::uint64_t i = 0; i < n; ++i)
            writeAnnotation(writer, root, i);
        written = Clock::now();
        peakAfterWrite = peakMiB();
        writer.Save(zorv::test::wide(path));
        saved = Clock::now();
        peakAfterSave = peakMiB();
    } // the last writer: the document is released here
    const auto released = Clock::now();
    const double residentAfterRelease = currentMiB();

    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;

    const std::vector<std::uint64_t> wanted = {0, n / 2, n - 1};
    Collector collector(wanted);
    XMLPlatformUtils::Initialize();
    std::string parseError;
    {
        SAX2XMLReader* reader = XMLReaderFactory::createXMLReader();
        reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
        reader->setContentHandler(&collector);
        reader->setErrorHandler(&collector);
        try {
            reader->parse(path.c_str());
        } catch (const SAXParseException& e) {
            parseError = "line " + std::to_string(e.getLineNumber()) + ": " + utf8(e.getMessage());
        } catch (const XMLException& e) {
            parseError = utf8(e.getMessage());
        }
        delete reader;
    }
    XMLPlatformUtils::Terminate();
    const auto parsed = Clock::now();

    std::snprintf(line, sizeof line, "annotations=%llu elements=%llu file_bytes=%lld (%.1f MiB)",
                  static_cast<unsigned long long>(n), static_cast<unsigned long long>(collector.totalElements),
                  static_cast<long long>(st.st_size), static_cast<double>(st.st_size) / (1024.0 * 1024.0));
    say(line);
    std::snprintf(line, sizeof line, "write_s=%.2f save_s=%.2f release_s=%.2f parse_s=%.2f total_s=%.2f",
                  seconds(start, written), seconds(written, saved), seconds(saved, released), seconds(released, parsed),
                  seconds(start, parsed));
    say(line);
    std::snprintf(line, sizeof line,
                  "peak_rss_mib after_write=%.0f after_save=%.0f at_end=%.0f (resident after release %.0f)",
                  peakAfterWrite, peakAfterSave, peakMiB(), residentAfterRelease);
    say(line);
    if (!g_options.summary.empty()) {
        std::ofstream out(g_options.summary, std::ios::trunc);
        out << report.str();
    }

    ASSERT_EQ(parseError, "") << path;
    EXPECT_EQ(collector.rootName, "Document");
    EXPECT_EQ(collector.rootAttributes, 0u);
    EXPECT_EQ(collector.textRuns, 0u);
    EXPECT_EQ(collector.rootChildren, n);
    EXPECT_EQ(collector.totalElements, 1 + 22 * n);
    EXPECT_EQ(collector.elements, expectedElements(n));
    EXPECT_EQ(collector.attributes, expectedAttributes(n));
    for (std::uint64_t position : wanted) {
        SCOPED_TRACE("annotation " + std::to_string(position));
        ASSERT_EQ(collector.kept.count(position), 1u);
        EXPECT_EQ(collector.kept.at(position), expectedAnnotation(position));
    }

    if (!::testing::Test::HasFailure() && std::getenv("ZORV_KEEP_LOAD_FILE") == nullptr)
        ::unlink(path.c_str());
}

// The values of the three compared annotations differ from one another, so
// that comparing them says which annotation landed where.
TEST(Load, ComparedAnnotationsDiffer)
{
    const std::uint64_t n = g_options.annotations;
    if (n < 3)
        GTEST_SKIP() << "fewer than three annotations";
    EXPECT_NE(expectedAnnotation(0), expectedAnnotation(n / 2));
    EXPECT_NE(expectedAnnotation(n / 2), expectedAnnotation(n - 1));
    EXPECT_NE(expectedAnnotation(0), expectedAnnotation(n - 1));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&arg](const char* prefix) -> const char* {
            const std::size_t len = std::strlen(prefix);
            return arg.compare(0, len, prefix) == 0 ? arg.c_str() + len : nullptr;
        };
        if (const char* v = value("--annotations=")) {
            char* end = nullptr;
            g_options.annotations = std::strtoull(v, &end, 10);
            if (end == v || *end != '\0') {
                std::cerr << "test_load: not a count: " << arg << '\n';
                return 2;
            }
        } else if (const char* f = value("--file=")) {
            g_options.file = f;
        } else if (const char* s = value("--summary=")) {
            g_options.summary = s;
        } else {
            std::cerr << "usage: test_load --annotations=N [--file=PATH] [--summary=PATH]\n";
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
