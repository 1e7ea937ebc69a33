// SPDX-License-Identifier: Apache-2.0
// The path of a save walked as the kernel's link rules would have it,
// whatever the system's fs.protected_symlinks says: another user's link in a
// shared directory anywhere on the way (a directory of the path, a link's
// target, $TMPDIR) is refused, also while a racer swaps it; chains of
// links; every spelling of a descriptor; another user's $TMPDIR.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h> // NOLINT(modernize-deprecated-headers) // renameat2 is glibc's, declared in <stdio.h> only
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SaveFixture.h"

using namespace zorv::test::save;

namespace {

constexpr uid_t kOther = 4242; // a third user, neither the saver nor the directory's owner

// A link at `at` to `to`, owned by `owner`.
void linkOwnedBy(const std::string& to, const std::string& at, uid_t owner)
{
    ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
}

void makeDir(const std::string& p, uid_t owner, mode_t mode)
{
    ASSERT_EQ(::mkdir(p.c_str(), 0700), 0) << p;
    ASSERT_EQ(::chown(p.c_str(), owner, owner), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

int saveNew(bool asUser, const std::string& target)
{
    return inChild(asUser, [&] {
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"New", L"n", w.GetRootElement());
        return saveStatus([&] { w.Save(target); });
    });
}

// In a shared directory (root's, sticky, world-writable) a link is followed
// only when it is the saver's or the directory owner's, wherever it stands
// in the path; another's is refused with EACCES and the file it leads to is
// untouched, as root and as user 65534.
TEST_F(SaveTest, AnotherUsersLinkAnywhereInThePathIsRefused)
{
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to own files as other users";
    }
    const std::string shared = dir + "/shared";
    makeDir(shared, 0, 01777);
    struct Row {
        const char* name;
        bool asUser;   // the saver: user 65534, else root
        uid_t planter; // who owns the link in the shared directory
        bool followed;
        bool viaLink; // the planted link is reached through a trusted link's target
    };
    const Row rows[] = {
        {"root, 65534's link as a directory", false, kUser, false, false},
        {"root, 65534's link in a link's target", false, kUser, false, true},
        {"65534, 4242's link as a directory", true, kOther, false, false},
        {"65534, 4242's link in a link's target", true, kOther, false, true},
        {"root, its own link", false, 0, true, false},
        {"65534, its own link", true, kUser, true, false},
        {"65534, the directory owner's link", true, 0, true, true},
    };
    for (const Row& r : rows) {
        // The victim: a directory the saver may write, holding a file it may
        // write, reached only through the link.
        const std::string victim = dir + "/victim";
        makeDir(victim, r.asUser ? kUser : 0, 0700);
        const std::string file = existing(victim + "/out.xml", r.asUser ? kUser : 0, 0644);
        linkOwnedBy(victim, shared + "/job", r.planter);
        std::string target = shared + "/job/out.xml";
        if (r.viaLink) {
            linkOwnedBy(shared + "/job", shared + "/trusted", r.asUser ? kUser : 0);
            target = shared + "/trusted/out.xml";
        }
        const int status = saveNew(r.asUser, target);
        if (r.followed) {
            EXPECT_EQ(status, 0) << r.name;
            EXPECT_EQ(zorv::test::parseFile(file), kNew) << r.name;
        } else {
            EXPECT_EQ(status, 100 + EACCES) << r.name;
            EXPECT_EQ(zorv::test::readFile(file), kPrevious) << r.name;
            EXPECT_EQ(zorv::test::listDirectory(victim), std::vector<std::string>{"out.xml"}) << r.name;
        }
        for (const char* name : {"/job", "/trusted"})
            std::remove((shared + name).c_str());
        std::remove(file.c_str());
        ASSERT_EQ(::rmdir(victim.c_str()), 0);
    }
    // The message says why.
    makeDir(dir + "/victim", 0, 0700);
    linkOwnedBy(dir + "/victim", shared + "/job", kUser);
    ZORVMiXMLWriter w(1.0);
    const std::string what = saveMessage([&] { w.Save(shared + "/job/out.xml"); });
    EXPECT_NE(what.find("will not follow another user's symbolic link on the way to"), std::string::npos) << what;
    EXPECT_NE(what.find("the file at the path is unchanged"), std::string::npos) << what;
    EXPECT_EQ(zorv::test::listDirectory(dir + "/victim"), std::vector<std::string>{});
}

// A racer (user 65534) swaps its directory in the shared directory with its
// link to root's directory, over and over (RENAME_EXCHANGE), while root saves
// through the name: each save writes the racer's directory or is refused,
// and root's file is never touched. Bounded in time.
TEST_F(SaveTest, SwappingADirectoryForALinkNeverReachesTheVictim)
{
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to race another user";
    }
    const std::string shared = dir + "/shared";
    makeDir(shared, 0, 01777);
    const std::string victim = dir + "/victim";
    makeDir(victim, 0, 0700);
    const std::string file = existing(victim + "/out.xml", 0, 0644);
    makeDir(shared + "/d", kUser, 0777);
    linkOwnedBy(victim, shared + "/x", kUser);

    const pid_t racer = ::fork();
    if (racer == 0) {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            ::_exit(97);
        for (;;)
            (void)::renameat2(AT_FDCWD, (shared + "/d").c_str(), AT_FDCWD, (shared + "/x").c_str(), RENAME_EXCHANGE);
    }
    int rounds = 0;
    int refused = 0;
    int saved = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (rounds < 1000 && std::chrono::steady_clock::now() < end) {
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"Round", std::to_wstring(rounds).c_str(), w.GetRootElement());
        const int status = saveStatus([&] { w.Save(shared + "/d/out.xml"); });
        ++rounds;
        (status == 0 ? saved : refused) += 1;
        if (status != 0 && status != 100 + EACCES && status != 100 + ENOENT && status != 100 + ENOTDIR) {
            ADD_FAILURE() << "round " << rounds << ": status " << status;
            break;
        }
        if (zorv::test::readFile(file) != kPrevious) {
            ADD_FAILURE() << "the victim's file was written in round " << rounds;
            break;
        }
    }
    ::kill(racer, SIGKILL);
    ::waitpid(racer, nullptr, 0);
    EXPECT_EQ(zorv::test::readFile(file), kPrevious);
    EXPECT_EQ(zorv::test::listDirectory(victim), std::vector<std::string>{"out.xml"});
    EXPECT_GT(saved, 0);
    EXPECT_GT(refused, 0);
    std::printf("[ RACE     ] %d rounds, %d saved into the racer's directory, %d refused, the victim untouched\n",
                rounds, saved, refused);
}

// A chain of exactly 40 links is followed, one of 41 refused with ELOOP,
// touching nothing; the same when the chain is a directory of the path.
TEST_F(SaveTest, FortyLinksAreFollowedAndFortyOneRefused)
{
    for (const bool asDirectory : {false, true}) {
        for (const int links : {40, 41}) {
            const std::string where = std::to_string(links) +
                                      (asDirectory ? " links to the directory" : " links to the file");
            const std::string chain = dir + "/chain";
            ASSERT_EQ(::mkdir(chain.c_str(), 0755), 0);
            const std::string file = existing(dir + "/out.xml", 0, 0644);
            for (int i = 0; i < links; ++i) {
                const std::string to = i + 1 < links ? "l" + std::to_string(i + 1)
                                                     : (asDirectory ? ".." : "../out.xml");
                ASSERT_EQ(::symlink(to.c_str(), (chain + "/l" + std::to_string(i)).c_str()), 0);
            }
            const int status = saveNew(false, chain + (asDirectory ? "/l0/out.xml" : "/l0"));
            if (links == 40) {
                EXPECT_EQ(status, 0) << where;
                EXPECT_EQ(zorv::test::parseFile(file), kNew) << where;
            } else {
                EXPECT_EQ(status, 100 + ELOOP) << where;
                EXPECT_EQ(zorv::test::readFile(file), kPrevious) << where;
            }
            for (const std::string& name : zorv::test::listDirectory(chain))
                std::remove((chain + "/" + name).c_str());
            ASSERT_EQ(::rmdir(chain.c_str()), 0);
            EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"}) << where;
            std::remove(file.c_str());
        }
    }
}

// Every spelling that names a descriptor of this process writes into the
// descriptor's file (here one open and already removed), never a new file
// beside it; another process's descriptor is refused. As root and as user
// 65534.
TEST_F(SaveTest, EverySpellingOfADescriptorWritesIntoIt)
{
    const std::string here = dir + "/fds";
    makeDir(here, kUser, 0755);
    for (const bool asUser : {false, true}) {
        const int result = inChild(asUser, [&] {
            const std::string open = here + "/open.xml";
            const std::string pid = std::to_string(::getpid());
            const std::string tid = std::to_string(::syscall(SYS_gettid));
            for (const std::string& spelling :
                 {std::string("/proc/self/task/") + tid + "/fd/N", "/proc/" + pid + "/task/" + tid + "/fd/N",
                  std::string("/dev/fd//N"), std::string("/proc/self/fd/./N"), std::string("//proc//self/fd/N"),
                  "/proc/" + pid + "/fd/N", std::string("/proc/thread-self/fd/N")}) {
                const int fd = ::open(open.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0 || ::unlink(open.c_str()) != 0)
                    return 1;
                std::string target = spelling;
                target.replace(target.size() - 1, 1, std::to_string(fd));
                ZORVMiXMLWriter w(1.0);
                w.CreateChild(L"New", L"n", w.GetRootElement());
                if (saveStatus([&] { w.Save(target); }) != 0)
                    return 2;
                char bytes[4096];
                const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
                ::close(fd);
                if (n <= 0 || parseText(std::string(bytes, static_cast<std::size_t>(n)), here + "/check.xml") != kNew)
                    return 3;
                if (!zorv::test::listDirectory(here).empty())
                    return 4; // a file made beside the descriptor's
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << (asUser ? "as 65534" : "as root")
                             << " (1 setup, 2 the save failed, 3 the descriptor's file lacks the document, 4 a new "
                                "file was made)";
    }
    // Another process's descriptor: its link's text names no file to write.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open((here + "/held.xml").c_str(), O_RDWR | O_CREAT, 0600);
        ::unlink((here + "/held.xml").c_str());
        char c = static_cast<char>(fd);
        (void)::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char fd = 0;
    ASSERT_EQ(::read(ready[0], &fd, 1), 1);
    EXPECT_EQ(saveNew(false, "/proc/" + std::to_string(holder) + "/fd/" + std::to_string(fd)), 100 + EACCES);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(zorv::test::listDirectory(here), std::vector<std::string>{});
}

// A $TMPDIR that another user owns, or that others may empty, is not used:
// user 65534 saving in place (a directory it may not write) puts the
// temporary and the backup in the next safe place (/tmp), so that after a
// kill the backup is where 4242 cannot remove it; a $TMPDIR reached through
// 4242's link in a shared directory is passed over too.
TEST_F(SaveTest, AnotherUsersTemporaryDirectoryIsNotUsed)
{
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to make another user's directory";
    }
    const std::string shared = dir + "/shared";
    makeDir(shared, 0, 01777);
    makeDir(shared + "/t4242", kOther, 0777);
    makeDir(shared + "/open", kUser, 0777); // 65534's own, but others may empty it
    linkOwnedBy(shared + "/t4242", shared + "/via", kOther);
    const std::string name = "issue-tmp-" + std::to_string(::getpid()) + ".xml";
    const std::string file = existing(dir + "/" + name, kUser, 0644);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    for (const std::string& tmpdir : {shared + "/t4242", shared + "/open", shared + "/via"}) {
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        const int status = inChild(true, [&] {
            ZORVMiXMLWriter w(1.0);
            fill(w, 2000);
            Injection in;
            in.killOp = "copy";
            in.killAt = 1;
            Inject inject(in);
            w.Save(file);
            return 0;
        });
        EXPECT_EQ(status, 128 + SIGKILL) << tmpdir;
        EXPECT_EQ(zorv::test::listDirectory(shared + "/t4242"), std::vector<std::string>{}) << tmpdir;
        EXPECT_EQ(zorv::test::listDirectory(shared + "/open"), std::vector<std::string>{}) << tmpdir;
        std::vector<std::string> backups;
        for (const std::string& n : zorv::test::listDirectory("/tmp"))
            if (n.compare(0, name.size() + 1, name + ".") == 0 && n.find(".zorv-") != std::string::npos)
                backups.push_back("/tmp/" + n);
        ASSERT_EQ(backups.size(), 1u) << tmpdir;
        EXPECT_EQ(zorv::test::readFile(backups[0]), kPrevious) << tmpdir;
        EXPECT_EQ(statOf(backups[0]).st_uid, kUser) << tmpdir;
        std::remove(backups[0].c_str());
        zorv::test::writeFile(file, kPrevious);
    }
    ::setenv("TMPDIR", tmp.c_str(), 1);
}

} // namespace
