// SPDX-License-Identifier: Apache-2.0
// What the report draws at most and how its captions count the rest; the
// exit status and the findings where a bound or an unnamed annotation meets
// them; the temporaries of the report's files, which must leave alone what
// others put at their names.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Checker.h"
#include "Limits.h"
#include "ReportFiles.h"
#include "Scene3d.h"
#include "TestSupport.h"
#include "ViewRecorder.h"
#include "ZorvSupport.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string coordinates(const char* element, int x, int y, int z)
{
    return "<" + std::string(element) + " X=\"" + zorv::test::coordText(x) + "\" Y=\"" + zorv::test::coordText(y) +
           "\" Z=\"" + zorv::test::coordText(z) + "\"/>\n";
}

// A text annotation at (i, 0, 0) facing +Z, with `leaders` leaders.
std::string text(int i, std::size_t leaders)
{
    std::string out = "<Text_Annotation><Text Value=\"t" + std::to_string(i) + "\"/>\n<Display_Information>\n" +
                      coordinates("Display_Point", i, 0, 0) + coordinates("Display_Plane_Normal", 0, 0, 1) +
                      coordinates("Primary_Direction", 1, 0, 0);
    for (std::size_t l = 0; l < leaders; ++l)
        out += coordinates("Leader_Head_Point", i, 1, static_cast<int>(l % 1000)) +
               coordinates("Leader_Tail_Point", i, 0, 0);
    return out + "</Display_Information></Text_Annotation>\n";
}

// A dimension with `lines` dimension lines.
std::string dimension(std::size_t lines)
{
    std::string out = "<Dimension_Annotation>\n";
    for (const char* e : {"Dimension_Type Value=\"Distance\"", "Dimension_SubType Value=\"LinearDistance\"",
                          "Dimension_Value Value=\"25.000000\"", "Dim_Tol_UpperLimit Value=\"0.000000\"",
                          "Dim_Tol_LowerLimit Value=\"0.000000\"", "Dim_Tol_Precision Value=\"2.000000\"",
                          "Tol_AlphaNum_Uval Value=\"NULL\"", "Tol_AlphaNum_Lval Value=\"NULL\"", "Note Value=\"NULL\"",
                          "Dimension_Validity Value=\"1\""})
        out += "<" + std::string(e) + "/>\n";
    out += "<Display_Information>\n" + coordinates("Display_Point", 0, 0, 0) +
           coordinates("Display_Plane_Normal", 0, 0, 1) + coordinates("Primary_Direction", 1, 0, 0) +
           "</Display_Information>\n";
    for (std::size_t l = 0; l < lines; ++l)
        out += "<Dimension_Line_Extremities>\n" + coordinates("Start_Extremity", 0, 0, static_cast<int>(l % 1000)) +
               coordinates("End_Extremity", 25, 0, 0) + "</Dimension_Line_Extremities>\n";
    return out + "</Dimension_Annotation>\n";
}

// `n` captures, each with a camera of four vectors looking down Z.
std::string captures(std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "<Capture Name=\"V" + std::to_string(i) +
               "\"><CameraProperties><Name Value=\"NULL\"/><Type Value=\"Orthographic\"/>"
               "<ViewAngle Value=\"0.000000\"/><Zoom Value=\"1.000000\"/>\n" +
               coordinates("Origin", 0, 0, 100) + coordinates("TargetPosition", 0, 0, 0) +
               coordinates("ViewDirection", 0, 0, -1) + coordinates("ViewDirectionNormal", 0, 1, 0) +
               "</CameraProperties></Capture>\n";
    return out;
}

struct Page {
    int status = -1;
    std::uintmax_t inputBytes = 0, pageBytes = 0;
    std::string html;
    std::vector<std::string> svgs;  // each picture, "<svg" to "</svg>"
    std::vector<std::string> files; // in the report's directory
};

// The report of `document` as the program writes it.
Page report(const std::string& name, const std::string& document)
{
    const std::string xml = zorv::test::tempPath(name + ".xml");
    const std::string dir = zorv::test::tempPath(name + "-report");
    zorv::test::writeFile(xml, "<Document>\n" + document + "</Document>\n");
    Page p;
    p.status = zorv::test::runProgram(ZORV_CHECK_EXE, {"--quiet", "--report", dir, xml});
    p.inputBytes = fs::file_size(xml);
    p.files = zorv::support::listDirectory(dir);
    if (!fs::exists(dir + "/" + name + ".html"))
        return p;
    p.pageBytes = fs::file_size(dir + "/" + name + ".html");
    p.html = zorv::test::readFile(dir + "/" + name + ".html");
    for (std::size_t at = p.html.find("<svg "); at != std::string::npos; at = p.html.find("<svg ", at + 1)) {
        const std::size_t end = p.html.find("</svg>", at);
        p.svgs.push_back(p.html.substr(at, end - at));
    }
    return p;
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// ---- Leaders and dimension lines --------------------------------------------------

// One annotation draws at most kMaxLeadersPerAnnotation leaders, and as
// many dimension lines, in every picture; the caption counts the rest. A
// text with thousands of leaders over many captures once made a report
// tens of times the size of its file.
TEST(ReportBounds, AnAnnotationDrawsABoundedNumberOfLeadersAndLines)
{
    const std::size_t bound = zorv::check::kMaxLeadersPerAnnotation;
    const struct {
        const char* name;
        std::string document;
        std::size_t pictures, arrows, doubleArrows;
        std::string caption;
    } cases[] = {
        {"AtTheBound", text(0, bound), 1, bound, 0, ""},
        {"OneLeaderPast", text(0, bound + 1), 1, bound, 0, ", 1 leader not drawn (at most 64 of an annotation"},
        {"ManyLeadersManyCaptures", text(0, 5000) + captures(64), 65, bound, 0,
         ", 4936 leaders not drawn (at most 64 of an annotation and 100000 of a file)"},
        {"DimensionLinesPast", dimension(bound + 6), 1, 0, bound,
         ", 6 dimension lines not drawn (at most 64 of an annotation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Page p = report(c.name, c.document);
        EXPECT_LE(p.status, 1);
        ASSERT_EQ(p.svgs.size(), c.pictures);
        for (const std::string& svg : p.svgs) {
            const std::size_t both = occurrences(svg, "marker-start=");
            EXPECT_EQ(occurrences(svg, "marker-end=") - both, c.arrows);
            EXPECT_EQ(both, c.doubleArrows);
        }
        if (c.caption.empty())
            EXPECT_EQ(p.html.find("not drawn"), std::string::npos);
        else
            EXPECT_EQ(occurrences(p.html, c.caption), c.pictures) << c.caption;
        // Not dozens of times the file's size.
        EXPECT_LE(p.pageBytes, 20 * p.inputBytes);
    }
}

// The file as a whole keeps kMaxDrawnLeaders leaders.
TEST(ReportBounds, AFileKeepsABoundedNumberOfLeaders)
{
    const std::size_t each = zorv::check::kMaxLeadersPerAnnotation;
    const std::size_t annotations = zorv::check::kMaxDrawnLeaders / each + 3;
    std::string document;
    for (std::size_t i = 0; i < annotations; ++i)
        document += text(static_cast<int>(i), each);
    const std::string xml = zorv::test::tempPath("many-leaders.xml");
    zorv::test::writeFile(xml, "<Document>\n" + document + "</Document>\n");
    zorv::check::ViewRecorder recorder;
    zorv::check::Options o;
    o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
    o.listener = &recorder;
    ASSERT_TRUE(zorv::check::checkFile(xml, o).valid());
    EXPECT_EQ(recorder.leaderPoints().size(), 2 * zorv::check::kMaxDrawnLeaders);
    EXPECT_EQ(recorder.leadersNotKept(), annotations * each - zorv::check::kMaxDrawnLeaders);
    EXPECT_EQ(recorder.marks().size(), annotations);
}

// A hover text is cut to kMaxRecordBytes of escaped text, and never inside
// a reference: "&am" would make the page's SVG fail to parse. Names of
// five lengths move the cut over the five bytes of an "&amp;" of the upper
// limit's text.
TEST(ReportBounds, AHoverTextIsCutBetweenReferences)
{
    std::string many;
    for (int i = 0; i < 70; ++i)
        many += "&amp;";
    for (std::size_t length = 21; length < 26; ++length) {
        SCOPED_TRACE("a name of " + std::to_string(length));
        std::string xml = zorv::test::readFile(ZORV_TOOL_CLEAN);
        xml.replace(xml.find("Name=\"D1\""), 9, "Name=\"" + std::string(length, 'D') + "\"");
        for (const char* e : {"<Tol_AlphaNum_Uval Value=\"NULL\"/>", "<Tol_AlphaNum_Lval Value=\"NULL\"/>"}) {
            const std::string from(e);
            xml.replace(xml.find(from), from.size(), from.substr(0, from.find("NULL")) + many + "\"/>");
        }
        std::string document = xml.substr(xml.find("<Document>") + 10);
        document.resize(document.rfind("</Document>"));
        const Page p = report("hover", document);
        ASSERT_FALSE(p.svgs.empty());
        const std::string start = "<title>/Document/Dimension_Annotation[1]\n";
        const std::size_t at = p.svgs[0].find(start);
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = p.svgs[0].find("</title>", at);
        const std::string title = p.svgs[0].substr(at + 7, end - at - 7);
        EXPECT_NE(title.find("Tol_AlphaNum_Uval = &amp;&amp;"), std::string::npos) << title;
        EXPECT_EQ(title.substr(title.size() - 4), "\n\u2026") << title;
        EXPECT_LE(title.size(), zorv::check::kMaxRecordBytes + 4);
        for (std::size_t amp = title.find('&'); amp != std::string::npos; amp = title.find('&', amp + 1)) {
            const std::string rest = title.substr(amp, 6);
            EXPECT_TRUE(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 ||
                        rest.rfind("&quot;", 0) == 0)
                << "at " << amp << ": " << title;
        }
    }
}

// ---- The page's share of elements ---------------------------------------------------

// The pictures of a page share kMaxPageElements: with the default view and
// 64 captures each draws at most a 65th. Annotations are drawn in file
// order, whole, and those past the share are counted in the caption.
TEST(ReportBounds, ThePicturesOfAPageShareABoundOfElements)
{
    const std::size_t share = zorv::check::pictureElements(65);
    ASSERT_EQ(share, zorv::check::kMaxPageElements / 65);
    // A text draws its point, its label and its hover text.
    const std::size_t fit = share / 3, texts = fit + 150;
    std::string document;
    for (std::size_t i = 0; i < texts; ++i)
        document += text(static_cast<int>(i), 0);
    const Page p = report("shared", document + captures(64));
    EXPECT_LE(p.status, 1);
    ASSERT_EQ(p.svgs.size(), 65u);
    const std::string caption = ", " + std::to_string(texts - fit) +
                                " annotations not drawn: a picture of this page draws at most " +
                                std::to_string(share) + " elements";
    EXPECT_EQ(occurrences(p.html, caption), 65u) << caption;
    for (const std::string& svg : p.svgs) {
        EXPECT_EQ(occurrences(svg, "<circle class=\"point\""), fit);
        EXPECT_NE(svg.find("<title>/Document/Text_Annotation[1]\n"), std::string::npos);
        EXPECT_NE(svg.find("<title>/Document/Text_Annotation[" + std::to_string(fit) + "]\n"), std::string::npos);
        EXPECT_EQ(svg.find("<title>/Document/Text_Annotation[" + std::to_string(fit + 1) + "]\n"), std::string::npos);
    }
    // Each picture once: the page, and no picture files beside it (the 3D
    // page is not a picture file).
    std::vector<std::string> expected{"shared.html"};
    if (zorv::check::page3dBuilt())
        expected.insert(expected.begin(), "shared.3d.html");
    EXPECT_EQ(p.files, expected);
}

// ---- Findings where a bound or a name meets them --------------------------------------

std::string cleanText() { return zorv::test::readFile(ZORV_TOOL_CLEAN); }

// --max-findings 0 lists none, but a file with findings still has them:
// the exit status stays 1, and the counts tell them.
TEST(ReportFindings, NoneListedStillExitsOne)
{
    std::string xml = cleanText();
    const std::string normal =
        "<Display_Plane_Normal X=\"     0.00000000\" Y=\"     0.00000000\" Z=\"     1.00000000\"";
    ASSERT_NE(xml.find(normal), std::string::npos);
    xml.replace(xml.find(normal), normal.size(),
                "<Display_Plane_Normal X=\"     0.00000000\" Y=\"     0.00000000\" Z=\"     2.00000000\"");
    const std::string path = zorv::test::tempPath("one-finding.xml");
    zorv::test::writeFile(path, xml);
    const std::string out = zorv::test::tempPath("one-finding.out");
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args{"--max-findings", "0", path};
        if (json)
            args.insert(args.begin(), "--json");
        EXPECT_EQ(zorv::test::runProgram(ZORV_CHECK_EXE, args, "", out), 1);
        const std::string printed = zorv::test::readFile(out);
        if (json) {
            const nlohmann::json doc = nlohmann::json::parse(printed);
            EXPECT_EQ(doc.at("exitStatus"), 1);
            EXPECT_EQ(doc.at("files").at(0).at("findingCount"), 1);
            EXPECT_TRUE(doc.at("files").at(0).at("findings").empty());
        } else {
            EXPECT_NE(printed.find("\nfindings                    1\n  non-unit-vector           1\n"),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find("... 1 more findings not listed"), std::string::npos) << printed;
        }
    }
}

// Dimensions without a name (no "Name", or "NULL") share none:
// no duplicate-name finding; two of one name do.
TEST(ReportFindings, UnnamedDimensionsAreNoDuplicates)
{
    const struct {
        const char* name;
        const char *first, *second; // the first two dimensions' attributes
        std::uint64_t duplicates;
    } cases[] = {
        {"BothWithout", "", "", 0},
        {"BothNull", " Name=\"NULL\"", " Name=\"NULL\"", 0},
        {"WithoutAndNull", "", " Name=\"NULL\"", 0},
        {"OneName", " Name=\"D1\"", " Name=\"D1\"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = cleanText();
        xml.replace(xml.find("<Dimension_Annotation Name=\"D1\">"), 32,
                    std::string("<Dimension_Annotation") + c.first + ">");
        xml.replace(xml.find("<Dimension_Annotation Name=\"D2\">"), 32,
                    std::string("<Dimension_Annotation") + c.second + ">");
        const std::string path = zorv::test::tempPath(std::string("names-") + c.name + ".xml");
        zorv::test::writeFile(path, xml);
        zorv::check::Options o;
        o.schemaPath = ZORV_PMI_SCHEMA_SOURCE;
        const zorv::check::Report r = zorv::check::checkFile(path, o);
        ASSERT_TRUE(r.valid()) << (r.errors.empty() ? "" : r.errors[0].message);
        EXPECT_EQ(r.findingCounts[static_cast<std::size_t>(zorv::check::FindingKind::DuplicateName)], c.duplicates);
    }
}

// ---- The report's temporaries ----------------------------------------------------------

#if !defined(_WIN32) // POSIX only: another user, links
// The temporary's name for `bits`, as ReportFiles makes it.
std::string temporary(const std::string& dir, const std::string& name, std::uint64_t bits)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(bits));
    return dir + "/." + name + suffix;
}

// A file and a link planted at the first two names a report tries are left
// as they were: the report takes the third; and a report whose every name
// is taken fails, saying so. As root and as an ordinary user, in a
// directory that both may write to.
TEST(ReportTemporaries, NamesTakenByOthersAreLeftAlone)
{
    std::vector<uid_t> users{::geteuid()};
    if (::geteuid() == 0)
        users.push_back(65534);
    ::chmod(zorv::test::tempDir().c_str(), 0711);
    for (uid_t uid : users) {
        for (const bool everyNameTaken : {false, true}) {
            SCOPED_TRACE("uid " + std::to_string(uid) + (everyNameTaken ? ", every name taken" : ""));
            const std::string dir = zorv::test::tempPath("planted-" + std::to_string(uid) +
                                                         (everyNameTaken ? "-all" : ""));
            fs::create_directories(dir);
            ::chmod(dir.c_str(), 0777);
            const std::string victim = dir + "/victim";
            zorv::test::writeFile(victim, "precious");
            const std::string planted = temporary(dir, "page.html", 1);
            zorv::test::writeFile(planted, "planted");
            // Writable by all: only O_EXCL keeps the report out of it.
            ::chmod(victim.c_str(), 0666);
            ::chmod(planted.c_str(), 0666);
            ASSERT_EQ(::symlink(victim.c_str(), temporary(dir, "page.html", 2).c_str()), 0);

            const pid_t pid = ::fork();
            if (pid == 0) {
                if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                    ::_exit(126);
                std::uint64_t next = 0;
                zorv::check::ReportFiles files(dir, [&next, everyNameTaken] {
                    return everyNameTaken ? std::uint64_t{1} : ++next;
                });
                const bool done = files.stage("page.html", std::string("the page")) && files.commit();
                if (everyNameTaken)
                    ::_exit(!done && files.error() == "cannot write " + dir + "/page.html: no unused temporary name"
                                ? 0
                                : 2);
                ::_exit(done ? 0 : 1);
            }
            int raw = 0;
            ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), 0);
            EXPECT_EQ(zorv::test::readFile(planted), "planted");
            EXPECT_EQ(zorv::test::readFile(victim), "precious");
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(temporary(dir, "page.html", 2))));
            std::vector<std::string> expected{".page.html.0000000000000001.tmp", ".page.html.0000000000000002.tmp",
                                              "victim"};
            if (!everyNameTaken) {
                expected.insert(expected.begin() + 2, "page.html");
                EXPECT_EQ(zorv::test::readFile(dir + "/page.html"), "the page");
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(zorv::support::listDirectory(dir), expected);
        }
    }
}
#endif

} // namespace
