// SPDX-License-Identifier: Apache-2.0
#include "SaveFixture.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "FileFaults.h"

// Steers the file operations of a save and judges its result from a separate process. An Inject
// publishes one Injection through g_injection; the fileFault and fileName hooks consult it and
// change nothing while it is null. SaveTest gives a test its directory and $TMPDIR, and inChild
// forks a child that can give up root. That child works on its own copy of the Injection, so its
// counts stay there, and saveStatus turns the outcome into an exit code instead.
XERCES_CPP_NAMESPACE_USE

namespace zorv::test::save {
namespace {
Injection* g_injection = nullptr;
} // namespace

// Keeps only the address, so `in` has to outlive this object. The destructor resets to null, not
// to an earlier Injection, so two must not overlap.
Inject::Inject(Injection& in) { g_injection = &in; }
Inject::~Inject() { g_injection = nullptr; }

} // namespace zorv::test::save

int zorv::faults::fileFault(const char* operation, int fd)
{
    zorv::test::save::Injection* in = zorv::test::save::g_injection;
    if (in == nullptr)
        return 0;
    if (in->watch)
        in->watch(operation, fd);
    // `kills` moves only on a name match, and SIGKILL ends the process with no destructor or
    // handler run.
    if (in->killAt != 0 && in->killOp == operation && ++in->kills == in->killAt)
        ::kill(::getpid(), SIGKILL);
    // Comes before the count, so these failures are neither recorded in `seen` nor counted towards
    // `failAt`.
    if (!in->failAlso.empty() && in->failAlso == operation)
        return in->error;
    if (!in->only.empty() && in->only != operation)
        return 0;
    in->seen.emplace_back(operation);
    // With `failAt` 2, the second recorded operation fails here; 0 never matches, as `seen`
    // already holds one.
    if (static_cast<int>(in->seen.size()) == in->failAt) {
        in->failed = operation;
        return in->error;
    }
    return 0;
}

void zorv::faults::fileName(char* letters, std::size_t count)
{
    zorv::test::save::Injection* in = zorv::test::save::g_injection;
    if (in == nullptr || in->names.empty())
        return;
    const std::string next = in->names.front();
    in->names.erase(in->names.begin());
    // No terminator is written, and a name shorter than `count` leaves the remaining letters as
    // the caller had them.
    std::memcpy(letters, next.c_str(), std::min(count, next.size()));
}

namespace zorv::test::save {

const std::string kPrevious = "<?xml version=\"1.0\"?>\n<Document><Previous Value=\"kept\"/></Document>\n";
const Node kNew("Document", {}, {V("New", "n")});

void fill(ZORVMiXMLWriter& w, std::size_t count, const wchar_t* name)
{
    for (std::size_t i = 0; i < count; ++i)
        w.CreateChild(name, std::to_wstring(i).c_str(), w.GetRootElement());
}

Node filled(std::size_t count, const std::string& name)
{
    Node doc("Document");
    for (std::size_t i = 0; i < count; ++i)
        doc.children.push_back(V(name, std::to_string(i)));
    return doc;
}

struct stat statOf(const std::string& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

Node parseText(const std::string& text, const std::string& scratch)
{
    zorv::test::writeFile(scratch, text);
    Node n = zorv::test::parseFile(scratch);
    std::remove(scratch.c_str());
    return n;
}

std::string existing(const std::string& p, uid_t owner, mode_t mode)
{
    zorv::test::writeFile(p, kPrevious);
    EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
    // The mode is set after the writing, as 0444 would stop an ordinary user's own write.
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
}

void SaveTest::SetUp()
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir = zorv::test::tempPath(name);
    tmp = dir + "-tmp";
    ASSERT_EQ(::chmod(zorv::test::tempDir().c_str(), 0755), 0); // the unprivileged user's way in
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    path = dir + "/out.xml";
    const char* old = std::getenv("TMPDIR");
    oldTmp = old != nullptr ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
}

void SaveTest::TearDown()
{
    ::chmod(dir.c_str(), 0755);
    if (oldTmp.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", oldTmp.c_str(), 1);
    EXPECT_EQ(zorv::test::listDirectory(tmp), std::vector<std::string>{}) << "a temporary was left in $TMPDIR";
}

void SaveTest::expectSavesElsewhere(ZORVMiXMLWriter& w, const Node& expected) const
{
    const std::string other = dir + "-elsewhere.xml";
    w.Save(other);
    EXPECT_EQ(zorv::test::parseFile(other), expected);
    std::remove(other.c_str());
}

int inChild(bool asUser, const std::function<int()>& body, const std::function<void()>& during)
{
    // Text still buffered here would be copied into the child and come out twice if the child
    // flushes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        // The group goes first, since after setuid the process may no longer change it.
        if (asUser && isRoot() && (::setgid(kUser) != 0 || ::setuid(kUser) != 0))
            ::_exit(97);
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        ::_exit(status);
    }
    // Must precede waitpid: a child blocked on a full pipe or an unread FIFO would not exit.
    if (during)
        during();
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int saveStatus(const std::function<void()>& save)
{
    try {
        save();
        return 0;
    } catch (const XMLPlatformUtilsException& e) {
        // A cross cast, which succeeds when the thrown object is also a std::system_error. EACCES
        // (13) then gives 113; without that detail the status is 92.
        const auto* detail = dynamic_cast<const std::system_error*>(&e);
        return detail != nullptr ? 100 + detail->code().value() : 92;
    } catch (const DOMLSException&) {
        return 90;
    } catch (...) {
        return 91;
    }
}

std::string saveMessage(const std::function<void()>& save)
{
    try {
        save();
        return "";
    } catch (const XMLPlatformUtilsException& e) {
        const auto* detail = dynamic_cast<const std::system_error*>(&e);
        return detail != nullptr ? detail->what() : "(no detail)";
    }
}

} // namespace zorv::test::save
