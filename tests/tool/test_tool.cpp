// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check as a user runs it: exit status, standard output and error,
// JSON, the report directory and the command line.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "ToolCases.h"
#include "ToolTest.h"
#include "Usage.h"
#include "ZorvSupport.h"

namespace fs = std::filesystem;
using namespace zorv::test::tool;

namespace {

// ---- The program ---------------------------------------------------------------


TEST(Program, CleanFileExitsZeroAndSaysValid)
{
    // Validity and findings are told apart throughout the tests below: the status is 0 only
    // because this sample has neither a schema error nor a finding. Standard error must be exactly
    // empty, so a stray warning fails the test too.
    const ProgramRun r = run({kClean});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("valid                       yes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("findings                    0\n"), std::string::npos) << r.out;
    // The build tree's copy, where the installed program finds its own.
    EXPECT_NE(r.out.find(fs::path("/share/ZORVXercesUtils/ZORVPMI.xsd\n").make_preferred().string()), std::string::npos)
        << r.out;
    // The first search shows that the path printed ends in the share directory's copy of the
    // schema. This one makes sure that the copy in the source tree was not picked up instead,
    // which would let the test pass where an installed program finds nothing.
    EXPECT_EQ(r.out.find(ZORV_PMI_SCHEMA_SOURCE), std::string::npos) << r.out;
}

// A finding is a result and not a failure of the program, so it is printed on standard output and
// standard error stays empty. The expected text fixes the rule as well: a length of 1.5 is off
// from 1 by far more than the tolerance of 1e-06.
TEST(Program, FindingExitsOneAndNamesThePath)
{
    const ProgramRun r = run({faultFile()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("non-unit-vector: /Document/Dimension_Annotation[3]/Display_Information[1]/"
                         "Display_Plane_Normal: length 1.5, not 1 within 1e-06\n"),
              std::string::npos)
        << r.out;
}

TEST(Program, JsonReportParses)
{
    const ProgramRun r = run({"--json", faultFile()});
    EXPECT_EQ(r.status, 1) << r.err;
    // A parse error or a key that at() does not find throws, and the test framework reports the
    // exception as a failure of this test. The keys therefore need no checks of their own before
    // they are read.
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc.at("tool"), "zorv-pmi-check");
    EXPECT_EQ(doc.at("exitStatus"), 1);
    // This has to be an ASSERT: the next line takes entry 0, which must exist.
    ASSERT_EQ(doc.at("files").size(), 1u);
    const nlohmann::json& j = doc.at("files")[0];
    EXPECT_EQ(j.at("status"), "checked");
    // The file satisfies the schema and still has exit status 1, because a finding does not make a
    // file invalid.
    EXPECT_EQ(j.at("valid"), true);
    EXPECT_EQ(j.at("exitStatus"), 1);
    EXPECT_EQ(j.at("counts").at("dimensionAnnotations"), 3);
    EXPECT_EQ(j.at("counts").at("annotations"), 9);
    EXPECT_EQ(j.at("counts").at("leaders"), 5);
    EXPECT_EQ(j.at("counts").at("captures"), 2);
    EXPECT_EQ(j.at("counts").at("cameras"), 2);
    EXPECT_EQ(j.at("findingCount"), 1);
    EXPECT_EQ(j.at("findingCounts").at("nonUnitVector"), 1);
    ASSERT_EQ(j.at("findings").size(), 1u);
    EXPECT_EQ(j.at("findings")[0].at("kind"), "non-unit-vector");
    EXPECT_EQ(j.at("findings")[0].at("path"),
              "/Document/Dimension_Annotation[3]/Display_Information[1]/Display_Plane_Normal");
    // Only the presence of a line number is checked, so that edits to the sample which move the
    // element do not break this test.
    EXPECT_GT(j.at("findings")[0].at("line"), 0);
}

TEST(Program, InvalidFileExitsTwoWithTheErrorOnStandardError)
{
    const std::string path = writeSample("program-invalid", kInvalid[0].mutate(cleanText()));
    const ProgramRun r = run({path});
    EXPECT_EQ(r.status, 2);
    // The match stops before the schema's path, which differs from one build tree to the next.
    EXPECT_NE(r.err.find("zorv-pmi-check: " + path + " is not valid against "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path + ":18:63: missing required attribute 'Z'"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("valid                       no (1 error)\n"), std::string::npos) << r.out;

    // The same file again as JSON: the position that the text form joins as 18:63 comes apart into
    // the fields line and column, and the message carries no position.
    const ProgramRun j = run({"--json", path});
    EXPECT_EQ(j.status, 2);
    const nlohmann::json report = nlohmann::json::parse(j.out).at("files")[0];
    EXPECT_EQ(report.at("valid"), false);
    EXPECT_EQ(report.at("errorCount"), 1);
    EXPECT_EQ(report.at("errors")[0].at("line"), 18);
    EXPECT_EQ(report.at("errors")[0].at("column"), 63);
    EXPECT_EQ(report.at("errors")[0].at("message"), "missing required attribute 'Z'");
}

TEST(Program, UnreadablePathExitsTwo)
{
    const std::string path = zorv::test::tempPath("absent.xml");
    const ProgramRun r = run({path});
    // A file that cannot be opened gives 3, one step above the 2 of a file that was read and found
    // invalid.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "zorv-pmi-check: cannot open " + path + ": No such file or directory\n");

    // With --json the output is still a whole document. The file that could not be opened keeps
    // its entry there, marked by its status instead of being dropped.
    const ProgramRun j = run({"--json", path});
    EXPECT_EQ(j.status, 3);
    EXPECT_EQ(nlohmann::json::parse(j.out).at("files")[0].at("status"), "unreadable");
}

TEST(Program, SchemaOptionIsUsed)
{
    // The option is proved by a failure. The clean sample passes with the default schema, so a
    // status of 3 that names this path can only come from the program having tried to use it.
    const std::string missing = zorv::test::tempPath("missing.xsd");
    const ProgramRun r = run({"--schema", missing, kClean});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot open schema " + missing), std::string::npos) << r.err;
}

TEST(Program, MaxFindingsLimitsTheList)
{
    // The inner call takes out block 2 and the outer one then block 1. In the other order the
    // remaining block would have become the first, and the second call would find no block 2. Both
    // captures end up without a camera, which makes two findings.
    const std::string path = writeSample("program-two-findings",
                                         removed(removed(cleanText(), "<CameraProperties>", "</CameraProperties>", 2),
                                                 "<CameraProperties>", "</CameraProperties>", 1));
    // With two findings and a limit of 1, Capture[1] is listed, Capture[2] is not, and the
    // remainder is given as 2 - 1 = 1 more. The limit shortens the list only; the status remains
    // 1.
    const ProgramRun r = run({"--max-findings", "1", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("capture-without-camera: /Document/Capture[1]: no CameraProperties\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("/Document/Capture[2]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 more findings not listed"), std::string::npos) << r.out;
}

// One report per file, in order, and the worst exit status of them;
// "-" is standard input.
TEST(Program, SeveralFilesAndStandardInput)
{
    const std::string invalid = writeSample("several-invalid", kInvalid[0].mutate(cleanText()));
    // The expected status is the highest among the files, wherever that file stands. In the third
    // case the files give 1, 2 and 0, and the clean one at the end does not lower the 2; in the
    // fourth the file that cannot be opened comes first, and its 3 outlasts the clean one after
    // it.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{kClean, kClean}, 0},
        {{kClean, faultFile()}, 1},
        {{faultFile(), invalid, kClean}, 2},
        {{zorv::test::tempPath("absent.xml"), kClean}, 3},
        {{"-"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        SCOPED_TRACE(args[0] + " ...");
        std::string stdinFile;
        if (args[0] == "-")
            stdinFile = kClean;
        // The text reports, one per file, and the JSON document with one
        // entry per file.
        for (bool json : {false, true}) {
            // The option goes into a copy, so that args keeps holding the file names alone. Its
            // size is the number of reports expected, and its entries are compared with the names
            // in the JSON document.
            std::vector<std::string> a = args;
            if (json)
                a.insert(a.begin(), "--json");
            ProgramRun r;
            if (stdinFile.empty()) {
                r = run(a);
            } else {
                // The helper run() is given arguments only, so this case starts the program
                // directly with a file as its standard input. Just the status and standard output
                // are filled in here; r.err stays empty and must not be relied on below.
                const std::string out = zorv::test::tempPath("stdin.out");
                r.status = zorv::test::runProgram(ZORV_CHECK_EXE, a, stdinFile, out);
                r.out = zorv::test::readFile(out);
            }
            EXPECT_EQ(r.status, c.status);
            if (json) {
                const nlohmann::json doc = nlohmann::json::parse(r.out);
                EXPECT_EQ(doc.at("exitStatus"), c.status);
                // The loop below indexes the entries by the position of the arguments, so the
                // sizes must agree before it starts.
                ASSERT_EQ(doc.at("files").size(), args.size());
                for (std::size_t i = 0; i < args.size(); ++i)
                    EXPECT_EQ(doc.at("files")[i].at("file"), args[i]);
            } else {
                std::size_t reports = 0;
                // Reports are counted by their line that starts with the word valid. The newline
                // in front and the blank behind keep out the same letters inside other lines, and
                // searching on from at + 1 steps past the match just counted.
                for (std::string::size_type at = r.out.find("\nvalid "); at != std::string::npos;
                     at = r.out.find("\nvalid ", at + 1))
                    ++reports;
                EXPECT_EQ(reports, args.size()) << r.out;
            }
        }
    }
}

// Raw escape and bell characters from the file, and from its name, never
// reach the terminal.
TEST(Program, ControlCharactersFromTheFileAreEscaped)
{
    // These are character references, so the sample itself holds no raw control byte. The parser
    // turns them into the real escape and bell characters, which then reach the program's
    // messages.
    const std::string text = replaced(cleanText(), "<Tolerance_type Value=\"Position\"/>",
                                      "<Tolerance_type Value=\"&#x1b;[2J&#x7;\"/>");
#if defined(_WIN32)
    const std::string name = "control"; // a Windows file name holds no control character
#else
    const std::string name = "control\x1b[31m";
#endif
    // XML 1.0 forbids references to these two characters, while XML 1.1 allows them. The first
    // line of the sample, its declaration, is therefore replaced by one for 1.1; otherwise the
    // file would fail as malformed and the value would never be quoted in a message.
    const std::string path = writeSample(name, "<?xml version=\"1.1\"?>\n" + text.substr(text.find('\n') + 1));
    const ProgramRun r = run({path});
    EXPECT_EQ(r.status, 2);
    // Both streams are searched byte by byte, and the newline is the only control character let
    // through. The cast matters where char is signed: a UTF-8 byte of 0x80 or more would be
    // negative there and would count as less than 0x20.
    for (const std::string* s : {&r.out, &r.err})
        for (char c : *s)
            EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
                << "raw control character " << int(c) << " in:\n"
                << *s;
    // The escaped form has two hexadecimal digits, so the bell written as 7 in the file comes out
    // as \x07.
    EXPECT_NE(r.err.find("\\x1b[2J\\x07"), std::string::npos) << r.err;
#if !defined(_WIN32)
    EXPECT_NE(r.err.find("control\\x1b[31m"), std::string::npos) << r.err;
#endif
}

TEST(Program, HelpAndUsageErrors)
{
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"Usage: zorv-pmi-check", "--json", "--schema", "--max-findings", "--max-errors", "--report", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " missing from:\n" << help.out;

    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zorv-pmi-check " ZORV_VERSION "\n");

    // Usage errors: exit 2, a message, nothing checked.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--no-such-option", kClean},
        {"--max-findings", "many", kClean},
        {"--max-findings", "-1", kClean},
        {"--max-errors", "-1", kClean},
        {"--max-errors", "1e3", kClean},
        {"--max-findings", "99999999999999999999999", kClean},
        {"--max-errors", "", kClean},
        {kClean, "--max-errors"},
    };
    // The sample is clean, so an empty standard output shows that the command line is judged
    // before any file is checked. The numbers are refused in whole: 1e3 must not be read as the 1
    // it starts with, and a value too large for 64 bits must not wrap or be clamped. An option at
    // the end with its value missing is an error as well.
    for (const auto& args : wrong) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("zorv-pmi-check: "), std::string::npos) << r.err;
    }
    EXPECT_NE(
        run({"--max-findings", "-1", kClean}).err.find("--max-findings needs a whole number of 0 or more, not '-1'"),
        std::string::npos);
}

// The help and the manual page say the same: every option with its words.
TEST(Program, ManualPageAgreesWithTheHelp)
{
    std::string man = zorv::test::readFile(ZORV_MAN_PAGE);
    ASSERT_FALSE(man.empty());
    // Undo the man page's escapes.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\\-", "-"}, {"\\e", "\\"}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\&", ""}}) {
        // The search resumes at the place of the replacement and not behind it. The loop still
        // ends, because each replacement is shorter than the text it stands for, so the page
        // shrinks every time.
        for (std::string::size_type at = man.find(from); at != std::string::npos; at = man.find(from, at))
            man.replace(at, from.size(), to);
    }
    const std::string help = run({"--help"}).out;
    std::string helpWords; // the help's text with its line breaks and indents as single blanks
    // Runs of blanks and line breaks become one blank, and those at the start are dropped: a name,
    // a line break, eight blanks and a word become the name, one blank and the word. The help may
    // thus be wrapped and indented freely without failing the comparison.
    for (const char c : help) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank)
            helpWords += c;
        else if (!helpWords.empty() && helpWords.back() != ' ')
            helpWords += ' ';
    }
    // The loop follows the program's own table of options, so an option added there is checked
    // here without a change to this test, and fails it until the manual page has it.
    for (std::size_t i = 0; i < zorv::check::kOptionCount; ++i) {
        const auto& o = zorv::check::kOptionTexts[i];
        SCOPED_TRACE(o.name);
        // An option without an argument has an empty string there, not a null pointer, since its
        // first character is read. Its heading is then the name alone, with no blank after it.
        const std::string heading = std::string(o.name) + (*o.argument ? std::string(" ") + o.argument : "");
        // The manual page is not rewrapped as the help is. The heading must end its line, and the
        // option's text must follow at once and be ended by a line break.
        EXPECT_NE(man.find(heading + "\n" + o.text + "\n"), std::string::npos) << man;
        EXPECT_NE(helpWords.find(heading + " " + o.text), std::string::npos) << helpWords;
    }
    EXPECT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
}

// ---- The report directory -------------------------------------------------------

#if !defined(_WIN32)

// Links that another user planted under the report's names are replaced,
// never written through: the victim keeps its bytes, the link's target is
// not created. As root and as an ordinary user.
TEST(ProgramReport, NeverWritesThroughALinkInItsDirectory)
{
    // Only root can start the program as somebody else, so an ordinary user gets one round, as
    // themselves, and root gets two.
    std::vector<uid_t> users{::geteuid()};
    if (::geteuid() == 0)
        users.push_back(65534);
    for (uid_t uid : users) {
        SCOPED_TRACE("uid " + std::to_string(uid));
        const std::string dir = sharedDir("links-" + std::to_string(uid));
        const std::string victim = zorv::test::tempPath("victim-" + std::to_string(uid));
        // The victim is opened to writing by everybody. Otherwise the round as an ordinary user
        // would leave it unharmed through the file's permissions alone and prove nothing about
        // links.
        zorv::test::writeFile(victim, "precious");
        ::chmod(victim.c_str(), 0666);
        const std::string created = zorv::test::tempPath("created-" + std::to_string(uid));
        const std::string part = dir + "/part.xml", other = dir + "/other.xml";
        for (const std::string& f : {part, other}) {
            zorv::test::writeFile(f, cleanText());
            ::chmod(f.c_str(), 0644);
        }
        // The two links cover different cases: one leads to a file that exists and could be
        // overwritten, the other to a path that does not exist and that writing through the link
        // would create.
        ASSERT_EQ(::symlink(victim.c_str(), (dir + "/part.html").c_str()), 0);
        ASSERT_EQ(::symlink(created.c_str(), (dir + "/other.html").c_str()), 0);

        const ProgramRun r = runAs(uid, {"--report", dir, part, other});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zorv::test::readFile(victim), "precious");
        EXPECT_FALSE(fs::exists(fs::symlink_status(created)));
        for (const char* name : {"/part.html", "/other.html"}) {
            // symlink_status looks at the entry itself. A plain status would follow a link that
            // was still there and call it a regular file if its target is one.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + name))) << name;
            EXPECT_EQ(::access((dir + name).c_str(), R_OK), 0);
        }
        EXPECT_EQ(zorv::test::readFile(dir + "/part.html").rfind("<!DOCTYPE html>", 0), 0u);
        // The directory must hold no temporary file once the run is over.
        for (const std::string& f : zorv::support::listDirectory(dir))
            EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
    }
}
#endif

// Every file gets a report of its own, whatever the names of the others.
TEST(ProgramReport, NamesDoNotCollide)
{
    const std::string dir = zorv::test::tempPath("collide");
    fs::create_directories(zorv::test::tempPath("a"));
    fs::create_directories(zorv::test::tempPath("b"));
    // The order of the files decides the names. The first x takes x and the second x-2. The file
    // x-2.xml then finds its own name taken and becomes x-2-2. X counts as the same name as x,
    // since some file systems ignore case, and so does X-2 beside x-2, which leaves X-3.
    const std::vector<std::string> files = {zorv::test::tempPath("a/x.xml"), zorv::test::tempPath("b/x.xml"),
                                            zorv::test::tempPath("x-2.xml"), zorv::test::tempPath("a/X.xml")};
    for (const std::string& f : files)
        zorv::test::writeFile(f, cleanText());
    std::vector<std::string> args = {"--report", dir};
    args.insert(args.end(), files.begin(), files.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* stem : {"x", "x-2", "x-2-2", "X-3"}) {
        EXPECT_TRUE(fs::exists(dir + "/" + stem + ".html")) << stem;
        // Notes on the reports written go to standard error and leave standard output to the
        // results.
        EXPECT_NE(r.err.find("wrote " + dir + "/" + stem + ".html\n"), std::string::npos) << r.err;
    }
}

// A report that cannot be written says why, and fails the run; every file
// is still checked and reported, and no partial file is left.
TEST(ProgramReport, AnUnwritableDirectoryFailsTheRunButNotTheChecks)
{
    const std::string invalid = writeSample("unwritable-invalid", kInvalid[0].mutate(cleanText()));
    // A directory that cannot be made: its parent is a file.
    const std::string file = zorv::test::tempPath("a-file");
    zorv::test::writeFile(file, "x");
    // The clean file comes first and the invalid one second, so finding both results below shows
    // that the failed directory stopped neither check.
    const ProgramRun made = run({"--report", file + "/sub", kClean, invalid});
    EXPECT_EQ(made.status, 2);
    EXPECT_NE(made.err.find("cannot create " + file + "/sub: Not a directory"), std::string::npos) << made.err;
    EXPECT_EQ(std::count(made.out.begin(), made.out.end(), '\n') > 10, true) << made.out;
    EXPECT_NE(made.out.find("valid                       yes\n"), std::string::npos);
    EXPECT_NE(made.out.find("valid                       no (1 error)\n"), std::string::npos);

#if !defined(_WIN32) // POSIX only: another user, mode bits
    // A directory that exists but this user cannot write to.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as another user";
    // The skip above returns from the test, so what follows runs as root only. The directory will
    // belong to root with mode 0755: the other user can enter and list it but not create a file
    // there. Mode 0711 on the directory above lets that user pass through to it.
    const std::string dir = zorv::test::tempPath("read-only");
    fs::create_directories(dir);
    ::chmod(zorv::test::tempDir().c_str(), 0711);
    ::chmod(dir.c_str(), 0755);
    const std::string clean = zorv::test::tempPath("readable.xml");
    zorv::test::writeFile(clean, cleanText());
    ::chmod(clean.c_str(), 0644);
    // Both arguments name the same clean file. Its checks alone would give 0, so the 2 comes from
    // the reports that could not be written. Each mention still gets a report name of its own,
    // readable and readable-2, although the first was never created.
    const ProgramRun r = runAs(65534, {"--json", "--report", dir, clean, clean});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write " + dir + "/readable.html: Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write " + dir + "/readable-2.html: Permission denied"), std::string::npos) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc.at("exitStatus"), 2);
    EXPECT_EQ(doc.at("files").size(), 2u);
    EXPECT_TRUE(zorv::support::listDirectory(dir).empty());
#endif
}

// ---- The command line -------------------------------------------------------------

TEST(ProgramOptions, TakeTheirValuesEitherWay)
{
    const std::string path = writeSample("options-two-findings",
                                         removed(removed(cleanText(), "<CameraProperties>", "</CameraProperties>", 2),
                                                 "<CameraProperties>", "</CameraProperties>", 1));
    const std::string dir = zorv::test::tempPath("equals-report");
    // Each value is attached with an equals sign, and each leaves a trace to check: the schema's
    // path in the output, the one finding held back, and the report in its directory.
    const ProgramRun r = run({"--schema=" + std::string(ZORV_PMI_SCHEMA_SOURCE), "--max-findings=1", "--max-errors=3",
                              "--report=" + dir, path});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("schema                      " ZORV_PMI_SCHEMA_SOURCE "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 more findings not listed"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir + "/options-two-findings.html"));
    // Findings as compilers print them.
    EXPECT_NE(r.out.find(path + ":153:40: capture-without-camera: /Document/Capture[1]: no CameraProperties\n"),
              std::string::npos)
        << r.out;

    EXPECT_EQ(run({"-V"}).out, "zorv-pmi-check " ZORV_VERSION "\n");
    // Quiet: the status alone.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-q", path}, {"--quiet", "--json", path}}) {
        const ProgramRun q = run(args);
        EXPECT_EQ(q.status, 1);
        EXPECT_EQ(q.out, "");
        EXPECT_EQ(q.err, "");
    }
    // An option that is a mere switch refuses a value instead of ignoring it, so --json=yes does
    // not pass for --json.
    const ProgramRun bad = run({"--json=yes", path});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--json takes no value"), std::string::npos) << bad.err;
    EXPECT_EQ(run({"--schema=", path}).status, 2);
}

#if !defined(_WIN32)
// Wraps a string for a POSIX shell. Between single quotes only the single quote itself is special,
// so each one closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// POSIX only (a shell closes the descriptor). With standard input closed,
// "-" cannot be read, and says so; the schema, opened next, must not take
// its descriptor and be read in its place.
TEST(ProgramOptions, StandardInputClosed)
{
    // The paths are quoted for the inner shell, and the finished command is quoted once more when
    // it is handed to sh -c, so the two layers must both stay. The redirection <&- closes
    // descriptor 0 before the program starts.
    const std::string cmd = quoted(ZORV_CHECK_EXE) + " - <&- 2>" + quoted(zorv::test::tempPath("closed.err")) +
                            " >/dev/null";
    const int raw = std::system(("sh -c " + quoted(cmd)).c_str());
    // A program ended by a signal has no exit status; -1 stands in for it and can never equal the
    // 3 expected.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3);
    const std::string err = zorv::test::readFile(zorv::test::tempPath("closed.err"));
    // A newly opened file gets the lowest free descriptor, which is 0 here. Had the schema taken
    // it, the read would have succeeded on the wrong file and this message would not appear.
    EXPECT_NE(err.find("cannot read standard input: Bad file descriptor"), std::string::npos) << err;
}
#endif


} // namespace
