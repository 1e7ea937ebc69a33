// SPDX-License-Identifier: Apache-2.0
// zorv-pmi-check on files and schemas that cannot be used, and on a million
// annotations in bounded memory.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Checker.h"
#include "ReportOutput.h"
#include "SchemaLocation.h"
#include "TestSupport.h"
#include "ToolTest.h"

namespace fs = std::filesystem;
using namespace zorv::test::tool;

namespace {

// ---- Files and schemas that cannot be used -------------------------------------

TEST(CheckUnreadable, NamesTheFileAndTheReason)
{
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {zorv::test::tempPath("no-such-file.xml"), "No such file or directory"},
        {zorv::test::tempDir(), "is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Report r = checkFile(c.path, options());
        EXPECT_EQ(r.status, Status::Unreadable);
        EXPECT_EQ(exitStatus(r), 3);
        EXPECT_EQ(zorv::check::problemMessage(r), "cannot open " + c.path + ": " + c.reason + "\n");
    }
}


#if !defined(_WIN32)
// POSIX only (/proc, mode bits). Opened, but reading fails: the kernel
// refuses to read this file at offset 0.
TEST(CheckUnreadable, ReadErrorAfterOpening)
{
    const Report r = checkFile("/proc/self/mem", options());
    EXPECT_EQ(r.status, Status::Unreadable);
    EXPECT_EQ(exitStatus(r), 3);
    EXPECT_EQ(zorv::check::problemMessage(r), "cannot read /proc/self/mem: Input/output error\n");
}

// Root reads every file, so the check runs in a forked child, as user 65534
// when the test runs as root, as the save tests do: it can fail under CI's
// root too.
TEST(CheckUnreadable, WithoutReadPermission)
{
    ::chmod(zorv::test::tempDir().c_str(), 0711); // the unprivileged user's way in
    const std::string path = writeSample("no-permission", cleanText());
    ::chmod(path.c_str(), 0);
    Options asUser = options();
    asUser.schemaPath = stagedTool().schema; // the source tree may be out of its reach
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        const Report r = checkFile(path, asUser);
        const std::string message = zorv::check::problemMessage(r);
        std::fprintf(stderr, "%s", message.c_str());
        ::_exit(r.status == Status::Unreadable && message.find("Permission denied") != std::string::npos ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: not Unreadable with \"Permission denied\"; 126: could not become user 65534";
}
#endif

TEST(CheckSchema, AMissingOrBrokenSchemaIsNotAPass)
{
    Options missing = options();
    missing.schemaPath = zorv::test::tempPath("no-such.xsd");
    const Report a = checkFile(kClean, missing);
    EXPECT_EQ(a.status, Status::SchemaUnusable);
    EXPECT_EQ(exitStatus(a), 3);
    EXPECT_NE(zorv::check::problemMessage(a).find("cannot open schema " + missing.schemaPath), std::string::npos);

    Options notASchema = options();
    notASchema.schemaPath = kClean;
    const Report b = checkFile(kClean, notASchema);
    EXPECT_EQ(b.status, Status::SchemaUnusable);
    EXPECT_NE(zorv::check::problemMessage(b).find("cannot use schema " + kClean), std::string::npos);
}

// Only the installed place counts: with nothing installed there, no schema
// is found, not even the source tree's.
TEST(CheckSchema, OnlyTheInstalledSchemaIsACandidate)
{
    EXPECT_EQ(fs::path(zorv::check::schemaCandidate("/opt/zorv/bin")),
              fs::path("/opt/zorv/share/ZORVXercesUtils/ZORVPMI.xsd").make_preferred());
    EXPECT_EQ(zorv::check::findSchema("/opt/zorv/bin"), "");
}

// ---- Bounded memory ------------------------------------------------------------


TEST(CheckLarge, AMillionAnnotationsInBoundedMemory)
{
    const std::string path = zorv::test::tempPath("million.xml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<Document>\n";
        const std::string one = "  <Text_Annotation>\n    <Text Value=\"t\"/>\n  </Text_Annotation>\n";
        for (int i = 0; i < 1000000; ++i)
            out << one;
        out << "</Document>\n";
    }
    const auto fileKiB = static_cast<long>(fs::file_size(path) / 1024);
    // The first check in a process pays for the Xerces platform and the
    // schema grammar; measure what the large file adds to that.
    ASSERT_TRUE(checkFile(kClean, options()).valid());
    const long before = maxRssKiB();
    const Report r = checkFile(path, options());
    const long grown = maxRssKiB() - before;
    fs::remove(path);

    ASSERT_TRUE(r.valid()) << allErrors(r);
    EXPECT_EQ(r.annotations[4], 1000000u);
    EXPECT_EQ(r.findingTotal(), 1000000u);
    EXPECT_EQ(r.findings.back().path, "/Document/Text_Annotation[100]");
    EXPECT_EQ(r.findings.size(), options().maxFindings);
    // Far below the file's size (about 60 MB), and far below a DOM of it:
    // the checker keeps nothing per element. What does grow is Xerces'
    // validator, which keeps a pointer per child of the root until the root
    // ends (about 14 MB here).
#if defined(__SANITIZE_ADDRESS__)
    (void)grown, (void)fileKiB; // the sanitizer's quarantine keeps freed memory resident
#else
    EXPECT_LT(grown, 24 * 1024) << "peak memory grew by " << grown << " KiB for a " << fileKiB << " KiB file";
#endif
}


} // namespace
