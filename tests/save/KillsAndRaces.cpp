// SPDX-License-Identifier: Apache-2.0
// A process killed while saving, and saves at the same moment into one file.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SaveFixture.h"

using namespace zorv::test::save;

namespace {

// ---- A process killed while saving ----------------------------------------------

// Killed at the 100th block of a document of about 40 MB, the save leaves
// the old file as it was and nothing beside it or in $TMPDIR, both for the
// rename and for the write in place.
TEST_F(SaveTest, KilledInTheMiddleLeavesTheOldFileAndNothingElse)
{
    for (const bool hardLinks : {false, true}) {
        std::remove((dir + "/other.xml").c_str());
        zorv::test::writeFile(path, kPrevious);
        if (hardLinks) {
            ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
        }
        const int status = inChild(false, [&] {
            ZORVMiXMLWriter w(1.0);
            fill(w, 1000000);
            Injection in;
            in.killOp = "write";
            in.killAt = 20; // some megabytes in, whatever the serializer's chunk (64 to 256 KiB)
            Inject inject(in);
            w.Save(path);
            return 0;
        });
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_EQ(zorv::test::readFile(path), kPrevious);
        const std::vector<std::string> names = hardLinks ? std::vector<std::string>{"other.xml", "out.xml"}
                                                         : std::vector<std::string>{"out.xml"};
        EXPECT_EQ(zorv::test::listDirectory(dir), names);
        EXPECT_EQ(zorv::test::listDirectory(tmp), std::vector<std::string>{});
    }
}

// Killed while a large document is copied over a smaller file in place
// (two links, or a directory without write right), at several points: the
// previous content is always found whole, in the file or in its backup
// beside it (or in $TMPDIR, its name holding the file's device and inode),
// 0600.
TEST_F(SaveTest, KilledWhileWritingInPlaceLeavesTheOldContentWhole)
{
    std::string old = kPrevious;
    while (old.size() < std::size_t{768} * 1024)
        old += "<!-- the previous content, to be found whole after a kill -->\n";
    for (const bool hardLinks : {true, false}) {
        for (const int killAt : {1, 20, 150}) {
            const std::string where = std::string(hardLinks ? "two links" : "no write right") + ", killed at copy " +
                                      std::to_string(killAt);
            ::chmod(dir.c_str(), 0755);
            for (const std::string& name : zorv::test::listDirectory(dir))
                std::remove((dir + "/" + name).c_str());
            for (const std::string& name : zorv::test::listDirectory(tmp))
                std::remove((tmp + "/" + name).c_str());
            zorv::test::writeFile(path, old);
            if (hardLinks) {
                ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
            } else {
                ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
                ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
            }
            const int status = inChild(!hardLinks, [&] {
                ZORVMiXMLWriter w(1.0);
                fill(w, 400000); // about 16 MB
                Injection in;
                in.killOp = "copy";
                in.killAt = killAt;
                Inject inject(in);
                w.Save(path);
                return 0;
            });
            ::chmod(dir.c_str(), 0755);
            EXPECT_EQ(status, 128 + SIGKILL) << where;
            std::vector<std::string> backups;
            for (const std::string& d : {dir, tmp})
                for (const std::string& name : zorv::test::listDirectory(d))
                    if (name.compare(0, 8, "out.xml.") == 0 && name.find(".zorv-") != std::string::npos)
                        backups.push_back(d + "/" + name);
            ASSERT_EQ(backups.size(), 1u) << where;
            EXPECT_EQ(zorv::test::readFile(backups[0]), old) << where;
            EXPECT_EQ(statOf(backups[0]).st_mode & 07777, 0600u) << where;
            std::printf("[ KILLED   ] %s: the file holds %zu bytes, its backup %zu bytes of the old %zu, whole\n",
                        where.c_str(), zorv::test::readFile(path).size(), zorv::test::readFile(backups[0]).size(),
                        old.size());
            std::remove(backups[0].c_str());
        }
    }
    for (const std::string& name : zorv::test::listDirectory(tmp))
        std::remove((tmp + "/" + name).c_str());
}

// ---- Two savers at once ---------------------------------------------------------

// Two writers saving different documents to one path at the same moment:
// after each round the file is one of the two whole documents.
TEST_F(SaveTest, TwoWritersSavingToOnePathEachSaveAtomically)
{
    ZORVMiXMLWriter a(1.0);
    ZORVMiXMLWriter b(1.0);
    fill(a, 20000);
    b.CreateChild(L"Small", L"b", b.GetRootElement());
    const Node docA = filled(20000);
    const Node docB("Document", {}, {V("Small", "b")});
    std::set<std::string> seen;
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> ready{0};
        std::string errors[2];
        const auto saver = [&](ZORVMiXMLWriter& w, std::string& error) {
            ++ready;
            while (ready.load() < 2) {
            }
            try {
                for (int i = 0; i < 3; ++i)
                    w.Save(path);
            } catch (const std::exception& e) {
                error = e.what();
            }
        };
        std::thread ta(saver, std::ref(a), std::ref(errors[0]));
        std::thread tb(saver, std::ref(b), std::ref(errors[1]));
        ta.join();
        tb.join();
        ASSERT_EQ(errors[0] + errors[1], "") << "round " << round;
        const Node got = zorv::test::parseFile(path);
        ASSERT_TRUE(got == docA || got == docB) << "round " << round << ": a mix of the two";
        seen.insert(got == docA ? "a" : "b");
        ASSERT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"}) << "round " << round;
    }
    std::printf("[ RACES    ] last saver of a round: %s\n", seen.size() == 2 ? "both seen" : "one seen");
}

// Two saves at once into a file with two links, by two processes and by two
// threads, round after round: each round ends with one whole document of
// the two (the lock of the write in place), never a mix.
TEST_F(SaveTest, TwoSavesIntoAHardLinkedFileNeverMix)
{
    const std::size_t countA = 60000;
    const std::size_t countB = 45000;
    const Node docA = filled(countA, "A");
    const Node docB = filled(countB, "B");
    const auto prepare = [&] {
        std::remove(path.c_str());
        std::remove((dir + "/other.xml").c_str());
        zorv::test::writeFile(path, kPrevious);
        ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
    };
    const auto check = [&](const std::string& where, int& whole) {
        const Node got = zorv::test::parseFile(path);
        EXPECT_TRUE(got == docA || got == docB) << where << ": a mix of the two";
        whole += got == docA || got == docB;
        EXPECT_EQ(zorv::test::readFile(path), zorv::test::readFile(dir + "/other.xml")) << where;
        EXPECT_EQ(zorv::test::listDirectory(dir), (std::vector<std::string>{"other.xml", "out.xml"})) << where;
    };
    int wholeProcesses = 0;
    constexpr int kProcessRounds = 40;
    for (int round = 0; round < kProcessRounds; ++round) {
        prepare();
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            std::fflush(stdout);
            pids[i] = ::fork();
            if (pids[i] == 0) {
                ::close(go[1]);
                ZORVMiXMLWriter w(1.0);
                fill(w, i == 0 ? countA : countB, i == 0 ? L"A" : L"B");
                char c;
                (void)::read(go[0], &c, 1); // both start at once
                ::_exit(saveStatus([&] { w.Save(path); }));
            }
        }
        ::usleep(300000); // both have built their documents
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        check("processes, round " + std::to_string(round), wholeProcesses);
    }
    int wholeThreads = 0;
    constexpr int kThreadRounds = 30;
    {
        ZORVMiXMLWriter a(1.0);
        ZORVMiXMLWriter b(1.0);
        fill(a, countA, L"A");
        fill(b, countB, L"B");
        for (int round = 0; round < kThreadRounds; ++round) {
            prepare();
            std::atomic<int> ready{0};
            std::string errors[2];
            const auto saver = [&](ZORVMiXMLWriter& w, std::string& error) {
                ++ready;
                while (ready.load() < 2) {
                }
                try {
                    w.Save(path);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            };
            std::thread ta(saver, std::ref(a), std::ref(errors[0]));
            std::thread tb(saver, std::ref(b), std::ref(errors[1]));
            ta.join();
            tb.join();
            EXPECT_EQ(errors[0] + errors[1], "") << "round " << round;
            check("threads, round " + std::to_string(round), wholeThreads);
        }
    }
    std::printf("[ RACES    ] hard-linked file: %d of %d rounds of processes whole, %d of %d of threads\n",
                wholeProcesses, kProcessRounds, wholeThreads, kThreadRounds);
}

} // namespace
