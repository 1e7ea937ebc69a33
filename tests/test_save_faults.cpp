// Saving under failure: every file operation of a save failed in turn, file
// size limits, missing rights, a vanishing directory, links and targets that
// are not regular files. Each failed save must leave the previous file
// byte-identical, no temporary behind, and a writer that can still save.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "FileFaults.h"
#include "TestSupport.h"

XERCES_CPP_NAMESPACE_USE
using zt::Node;
using zt::V;

namespace {

const std::string kPrevious = "<?xml version=\"1.0\"?>\n<Document><Previous Value=\"kept\"/></Document>\n";

// `count` value children under the root: about 40 bytes each once saved.
void fill(ZORVMiXMLWriter& w, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        w.CreateChild(L"Item", std::to_wstring(i).c_str(), w.GetRootElement());
}

Node filled(std::size_t count)
{
    Node doc("Document");
    for (std::size_t i = 0; i < count; ++i)
        doc.children.push_back(V("Item", std::to_string(i)));
    return doc;
}

class SaveFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');  // parameterised names
        dir = zt::tempPath("faults-" + name);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        path = dir + "/out.xml";
    }

    // What every failed save must leave: the previous file as it was and
    // nothing else in its directory.
    void expectUntouched(const std::string& where = "") const
    {
        EXPECT_EQ(zt::readFile(path), kPrevious) << where;
        EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"out.xml"}) << where;
    }

    void expectSavesElsewhere(ZORVMiXMLWriter& w, const Node& expected) const
    {
        const std::string other = dir + "-elsewhere.xml";
        w.Save(zt::wide(other));
        EXPECT_EQ(zt::parseFile(other), expected);
        std::remove(other.c_str());
    }

    std::string dir;
    std::string path;
};

// ---- Every failure point ----------------------------------------------------

// The hook fails the `failAt`-th file operation (counting from 1) with
// `error`, and records every operation it is asked about.
struct Injection {
    int failAt = 0;
    int error = 0;
    std::vector<std::string> seen;
    std::string failed;
};
Injection* g_injection = nullptr;

int injectFault(const char* operation)
{
    Injection& in = *g_injection;
    in.seen.emplace_back(operation);
    if (static_cast<int>(in.seen.size()) == in.failAt) {
        in.failed = operation;
        return in.error;
    }
    return 0;
}

struct HookGuard {
    explicit HookGuard(Injection& in)
    {
        g_injection = &in;
        zorv::detail::setFileFaultHook(injectFault);
    }
    ~HookGuard()
    {
        zorv::detail::setFileFaultHook(nullptr);
        g_injection = nullptr;
    }
};

// Operations whose failure does not fail the save: the owner cannot always
// be kept, write-back is a hint, and the directory's fsync comes after the
// rename, when the new file is already in place.
const std::set<std::string> kTolerated = {"chown", "write-back", "open directory", "fsync directory",
                                          "close directory"};

// What the exception's text says for each operation that fails a save.
const std::map<std::string, std::string> kReported = {
    {"create", "cannot create a temporary file beside"},
    {"chmod", "cannot give the file's permissions to the new file for"},
    {"write", "cannot write"},
    {"fsync", "cannot fsync the new file for"},
    {"close", "cannot close the new file for"},
    {"rename", "cannot rename the new file over"},
};

struct SweepCase {
    const char* name;
    std::size_t items;  // document size: one block, or several megabytes
    int error;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class FailurePoints : public SaveFaults, public ::testing::WithParamInterface<SweepCase> {};

// Fails the 1st, 2nd, ... file operation of a save in turn until a save runs
// through without reaching the failure.
TEST_P(FailurePoints, EachOneLeavesThePreviousFile)
{
    const SweepCase& c = GetParam();
    ZORVMiXMLWriter w(1.0);
    fill(w, c.items);
    const Node expected = filled(c.items);

    int points = 0;
    int fatal = 0;
    std::set<std::string> kinds;
    for (int failAt = 1;; ++failAt) {
        ASSERT_LT(failAt, 10000) << "the sweep does not end";
        zt::writeFile(path, kPrevious);
        Injection in;
        in.failAt = failAt;
        in.error = c.error;
        bool threw = false;
        std::string what;
        {
            HookGuard guard(in);
            try {
                w.Save(zt::wide(path));
            } catch (const XMLPlatformUtilsException& e) {
                threw = true;
                const auto* detail = dynamic_cast<const std::system_error*>(&e);
                ASSERT_NE(detail, nullptr) << "the I/O exception says nothing of what failed";
                EXPECT_EQ(detail->code().value(), c.error);
                what = detail->what();
            }
        }
        if (in.failed.empty()) {  // the sweep has passed the last operation
            ASSERT_FALSE(threw) << what;
            EXPECT_EQ(zt::parseFile(path), expected);
            points = failAt - 1;
            break;
        }
        kinds.insert(in.failed);
        const std::string where = "failing operation " + std::to_string(failAt) + " (" + in.failed + ")";
        if (threw) {
            ++fatal;
            ASSERT_TRUE(kReported.count(in.failed)) << where << ": " << what;
            EXPECT_NE(what.find(kReported.at(in.failed) + " '" + path + "'"), std::string::npos) << where << ": " << what;
            EXPECT_NE(what.find(std::strerror(c.error)), std::string::npos) << where << ": " << what;
            expectUntouched(where);
        } else {
            EXPECT_TRUE(kTolerated.count(in.failed)) << where << " failed and the save reported success";
            EXPECT_EQ(zt::parseFile(path), expected) << where;
            EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"out.xml"}) << where;
        }
    }
    std::printf("[ SWEEP    ] %s: %d failure points, %d of them fail the save\n", c.name, points, fatal);

    std::set<std::string> all = {"create", "chown", "chmod", "write", "fsync", "close", "rename",
                                 "open directory", "fsync directory", "close directory"};
    if (c.items > 10000)
        all.insert("write-back");
    EXPECT_EQ(kinds, all);
    expectSavesElsewhere(w, expected);
}

INSTANTIATE_TEST_SUITE_P(Save, FailurePoints,
                         ::testing::Values(SweepCase{"OneBlockEIO", 20, EIO}, SweepCase{"OneBlockENOSPC", 20, ENOSPC},
                                           SweepCase{"ManyBlocksEIO", 60000, EIO},
                                           SweepCase{"ManyBlocksENOSPC", 60000, ENOSPC}),
                         [](const auto& info) { return std::string(info.param.name); });

// A target that is not a regular file is written in place: open, write and
// close are its failure points, and each is reported.
TEST_F(SaveFaults, InPlaceFailurePointsAreReported)
{
    ZORVMiXMLWriter w(1.0);
    fill(w, 20);
    Injection dryRun;  // fails nothing: lists the operations
    {
        HookGuard guard(dryRun);
        w.Save(std::wstring(L"/dev/null"));
    }
    EXPECT_EQ(dryRun.seen, (std::vector<std::string>{"open", "write", "close"}));
    for (std::size_t i = 0; i < dryRun.seen.size(); ++i) {
        Injection in;
        in.failAt = static_cast<int>(i + 1);
        in.error = EIO;
        HookGuard guard(in);
        EXPECT_THROW(w.Save(std::wstring(L"/dev/null")), XMLPlatformUtilsException) << dryRun.seen[i];
    }
    w.Save(std::wstring(L"/dev/null"));
}

// ---- File-size limits -------------------------------------------------------

// Runs `body` in a child process (limits and identities must not outlive the
// test) and returns its exit status; 0 means every check in it passed.
int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        ::_exit(status);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A limit hit in the first block, in the last block, and one that the file
// just fits.
TEST_F(SaveFaults, FileSizeLimitAtTheFirstAndTheLastBlock)
{
    const std::size_t items = 12000;  // about 290 KB: several 64 KB blocks
    {
        ZORVMiXMLWriter w(1.0);
        fill(w, items);
        w.Save(zt::wide(path));
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const rlim_t size = static_cast<rlim_t>(st.st_size);
    ASSERT_GT(size, 3u * 65536u);

    for (const rlim_t limit : {rlim_t{100}, size - 1, size}) {
        zt::writeFile(path, kPrevious);
        const bool fits = limit == size;
        const int status = inChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{limit, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
                return 20;
            ZORVMiXMLWriter w(1.0);
            fill(w, items);
            try {
                w.Save(zt::wide(path));
                if (!fits)
                    return 21;  // reported success
            } catch (const XMLPlatformUtilsException&) {
                if (fits)
                    return 22;
            }
            // The writer still saves once the limit is lifted.
            r.rlim_cur = RLIM_INFINITY;
            ::setrlimit(RLIMIT_FSIZE, &r);
            w.Save(zt::wide(dir + "/after.xml"));
            return 0;
        });
        ASSERT_EQ(status, 0) << "limit " << limit << " of " << size << " (21: failure reported as success)";
        ASSERT_EQ(::unlink((dir + "/after.xml").c_str()), 0);
        if (fits)
            EXPECT_EQ(zt::parseFile(path), filled(items));
        else
            expectUntouched("limit " + std::to_string(limit));
    }
}

// ---- Rights, vanishing directories, links, special files --------------------

// Root writes anywhere, so as root the save runs as an unprivileged user in a
// child process.
TEST_F(SaveFaults, DirectoryWithoutWriteRight)
{
    const bool root = ::geteuid() == 0;
    char base[] = "/tmp/zorv-rights-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    ASSERT_EQ(::chmod(base, 0755), 0);
    const std::string locked = std::string(base) + "/locked";
    const std::string open = std::string(base) + "/open";
    ASSERT_EQ(::mkdir(locked.c_str(), root ? 0755 : 0555), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string target = locked + "/out.xml";
    if (root)
        zt::writeFile(target, kPrevious);

    const int status = inChild([&] {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 30;
        if (::access(locked.c_str(), W_OK) == 0)
            return 31;  // the user may write there after all
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"New", L"n", w.GetRootElement());
        try {
            w.Save(zt::wide(target));
            return 32;
        } catch (const XMLPlatformUtilsException& e) {
            const auto* detail = dynamic_cast<const std::system_error*>(&e);
            if (detail == nullptr || detail->code().value() != EACCES)
                return 33;
        }
        w.Save(zt::wide(open + "/out.xml"));
        return 0;
    });
    EXPECT_EQ(status, 0) << "30: cannot become an unprivileged user; 31: it may write there; 32: no exception";
    if (root)
        EXPECT_EQ(zt::readFile(target), kPrevious);
    EXPECT_EQ(zt::listDirectory(locked), root ? std::vector<std::string>{"out.xml"} : std::vector<std::string>{});
    EXPECT_EQ(zt::parseFile(open + "/out.xml"), Node("Document", {}, {V("New", "n")}));

    ::chmod(locked.c_str(), 0755);
    std::remove(target.c_str());
    std::remove((open + "/out.xml").c_str());
    ::rmdir(locked.c_str());
    ::rmdir(open.c_str());
    ::rmdir(base);
}

TEST_F(SaveFaults, DirectoryThatDisappearsBetweenTwoSaves)
{
    const std::string sub = dir + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"First", L"1", w.GetRootElement());
    w.Save(zt::wide(sub + "/out.xml"));
    const std::string saved = zt::readFile(sub + "/out.xml");

    ASSERT_EQ(::rename(sub.c_str(), (dir + "/moved").c_str()), 0);
    w.CreateChild(L"Second", L"2", w.GetRootElement());
    EXPECT_THROW(w.Save(zt::wide(sub + "/out.xml")), XMLPlatformUtilsException);
    EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"moved"});
    EXPECT_EQ(zt::listDirectory(dir + "/moved"), std::vector<std::string>{"out.xml"});
    EXPECT_EQ(zt::readFile(dir + "/moved/out.xml"), saved);
    expectSavesElsewhere(w, Node("Document", {}, {V("First", "1"), V("Second", "2")}));
}

// A failed save through a link leaves the link, the file it points to and
// both directories as they were.
TEST_F(SaveFaults, SymbolicLinkTargetSurvivesAFailedSave)
{
    const std::string realDir = dir + "-real";
    ASSERT_EQ(::mkdir(realDir.c_str(), 0755), 0);
    zt::writeFile(realDir + "/real.xml", kPrevious);
    ASSERT_EQ(::symlink((realDir + "/real.xml").c_str(), path.c_str()), 0);

    ZORVMiXMLWriter w(1.0);
    fill(w, 3000);
    DOMElement* bad = w.CreateChild(L"Bad", L"\u0001", w.GetRootElement());
    EXPECT_THROW(w.Save(zt::wide(path)), DOMLSException);

    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(zt::readFile(realDir + "/real.xml"), kPrevious);
    EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"out.xml"});
    EXPECT_EQ(zt::listDirectory(realDir), std::vector<std::string>{"real.xml"});

    w.GetRootElement()->removeChild(bad);
    w.Save(zt::wide(path));
    EXPECT_EQ(zt::parseFile(realDir + "/real.xml"), filled(3000));
    EXPECT_EQ(zt::listDirectory(realDir), std::vector<std::string>{"real.xml"});
}

// /dev/null and a FIFO are written in place: nothing is created beside them,
// they keep their kind, and a failed save leaves the writer usable.
TEST_F(SaveFaults, SpecialFilesAreWrittenInPlace)
{
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Target {
        std::string path;
        bool isFifo;
    };
    for (const Target& t : {Target{"/dev/null", false}, Target{fifo, true}}) {
        for (const bool failing : {false, true}) {
            ZORVMiXMLWriter w(1.0);
            w.CreateChild(L"Piped", failing ? L"\uFFFE" : L"p", w.GetRootElement());
            std::string received;
            std::thread reader;
            if (t.isFifo)
                reader = std::thread([&] { received = zt::readFile(t.path); });
            if (failing)
                EXPECT_THROW(w.Save(zt::wide(t.path)), DOMLSException) << t.path;
            else
                w.Save(zt::wide(t.path));
            if (t.isFifo) {
                reader.join();
                if (!failing)
                    EXPECT_NE(received.find("<Piped Value=\"p\"/>"), std::string::npos) << received;
            }
            struct stat st;
            ASSERT_EQ(::stat(t.path.c_str(), &st), 0);
            EXPECT_TRUE(t.isFifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode)) << t.path;
            EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"pipe"}) << t.path;
            if (failing)
                w.GetRootElement()->removeChild(w.GetRootElement()->getFirstChild());
            expectSavesElsewhere(w, failing ? Node("Document") : Node("Document", {}, {V("Piped", "p")}));
        }
    }
}

} // namespace
