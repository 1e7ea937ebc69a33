// SPDX-License-Identifier: Apache-2.0
// The lock of a save in place or through a descriptor: a wait for another
// process's lock is bounded, signals or not; the program's own lock is found
// at once; a process forked during a save keeps no lock after it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SaveFixture.h"

using namespace zorv::test::save;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Holds a read lock (fcntl, through a read-only descriptor: all a reader
// needs) on `file` in a child process until killed; returns its id once the
// lock is held.
pid_t holdReadLock(const std::string& file, uid_t as)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (isRoot() && as != 0 && (::setgid(as) != 0 || ::setuid(as) != 0))
            ::_exit(97);
        const int fd = ::open(file.c_str(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
            ::_exit(96);
        (void)::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c = 0;
    ::close(ready[1]);
    const bool held = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return held ? pid : -1;
}

void onAlarm(int) {}

// Another process's read lock on a file saved in place: root saving a file
// with two links, user 65534 its own file in a directory it may not write.
// Each save waits about the documented 5 seconds, then fails with
// EWOULDBLOCK and says the file is locked by another process and unchanged;
// a SIGALRM every 100 ms does not make the wait longer. Both run at once.
TEST_F(SaveTest, AnotherProcessesLockIsWaitedForAtMostFiveSeconds)
{
    const std::string linked = existing(dir + "/linked.xml", 0, 0644);
    ASSERT_EQ(::link(linked.c_str(), (dir + "/linked-too.xml").c_str()), 0);
    const std::string sub = dir + "/ro";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string own = existing(sub + "/own.xml", isRoot() ? kUser : ::geteuid(), 0644);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    const pid_t holders[] = {holdReadLock(linked, kUser), holdReadLock(own, 0)};
    ASSERT_GT(holders[0], 0);
    ASSERT_GT(holders[1], 0);

    struct Run {
        bool asUser;
        std::string file;
        pid_t pid = -1;
    };
    Run runs[] = {{false, linked}, {true, own}};
    for (Run& r : runs) {
        r.pid = ::fork();
        if (r.pid == 0) {
            if (r.asUser && isRoot() && (::setgid(kUser) != 0 || ::setuid(kUser) != 0))
                ::_exit(97);
            struct sigaction sa {};
            sa.sa_handler = onAlarm; // no SA_RESTART: every call it cuts is cut
            ::sigaction(SIGALRM, &sa, nullptr);
            const itimerval every{{0, 100000}, {0, 100000}};
            ::setitimer(ITIMER_REAL, &every, nullptr);
            ZORVMiXMLWriter w(1.0);
            fill(w, 100);
            const Clock::time_point start = Clock::now();
            const std::string what = saveMessage([&] { w.Save(r.file); });
            const double waited = secondsSince(start);
            std::printf("[ LOCKED   ] %s: %.2f s, %s\n", r.asUser ? "as 65534" : "as root", waited, what.c_str());
            const bool said = what.find("locked by another process") != std::string::npos &&
                              what.find("the file at the path is unchanged") != std::string::npos &&
                              what.find(std::strerror(EWOULDBLOCK)) != std::string::npos;
            std::fflush(stdout);
            ::_exit(!said ? 2 : waited < 4.5 || waited > 6.5 ? 3 : 0);
        }
    }
    for (Run& r : runs) {
        int status = 0;
        ASSERT_EQ(::waitpid(r.pid, &status, 0), r.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << r.file << ": 2 the message, 3 the time waited was wrong (status " << status << ")";
        EXPECT_EQ(zorv::test::readFile(r.file), kPrevious) << r.file;
    }
    for (const pid_t h : holders) {
        ::kill(h, SIGKILL);
        ::waitpid(h, nullptr, 0);
    }
    ::chmod(sub.c_str(), 0755);
    EXPECT_EQ(zorv::test::listDirectory(sub), std::vector<std::string>{"own.xml"});
    // With the locks gone, the same saves go through.
    EXPECT_EQ(inChild(false,
                      [&] {
                          ZORVMiXMLWriter w(1.0);
                          return saveStatus([&] { w.Save(linked); });
                      }),
              0);
}

// A program holding its own lock on the file (fcntl, lockf) and saving it,
// in place or through /dev/fd/N, is told at once (EDEADLK), with the file
// unchanged, instead of waiting for itself.
TEST_F(SaveTest, TheProgramsOwnLockIsFoundAtOnce)
{
    const std::string file = existing(path, 0, 0644);
    ASSERT_EQ(::link(file.c_str(), (dir + "/other.xml").c_str()), 0);
    for (const bool throughDescriptor : {false, true}) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lockf(fd, F_LOCK, 0), 0);
        const std::string target = throughDescriptor ? "/dev/fd/" + std::to_string(fd) : file;
        ZORVMiXMLWriter w(1.0);
        const Clock::time_point start = Clock::now();
        const std::string what = saveMessage([&] { w.Save(target); });
        const double waited = secondsSince(start);
        EXPECT_LT(waited, 1.0) << target;
        EXPECT_NE(what.find("this program itself holds a lock"), std::string::npos) << what;
        EXPECT_NE(what.find(std::strerror(EDEADLK)), std::string::npos) << what;
        EXPECT_EQ(zorv::test::readFile(file), kPrevious) << target;
        ::close(fd);
    }
}

// A process forked while a save holds the lock (here at the write of the
// new content) shares the open file description; the save releases the lock
// itself, so the next saves do not wait for the child.
TEST_F(SaveTest, AChildForkedDuringASaveKeepsNoLock)
{
    const std::string file = existing(path, 0, 0644);
    ASSERT_EQ(::link(file.c_str(), (dir + "/other.xml").c_str()), 0);
    pid_t child = -1;
    {
        ZORVMiXMLWriter w(1.0);
        Injection in;
        in.watch = [&](const char* operation, int) {
            if (child < 0 && std::string(operation) == "copy") {
                child = ::fork();
                if (child == 0) {
                    ::sleep(30);
                    ::_exit(0);
                }
            }
        };
        Inject inject(in);
        w.Save(file);
    }
    ASSERT_GT(child, 0);
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
        ZORVMiXMLWriter w(1.0);
        fill(w, static_cast<std::size_t>(i) + 1);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(saveStatus([&] { w.Save(file); }), 0);
        longest = std::max(longest, secondsSince(start));
        EXPECT_EQ(zorv::test::parseFile(file), filled(static_cast<std::size_t>(i + 1)));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_LT(longest, 1.0);
    std::printf("[ FORKED   ] the three saves after the fork took at most %.3f s each\n", longest);
}

} // namespace
