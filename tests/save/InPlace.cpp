// SPDX-License-Identifier: Apache-2.0
// The checks of a save in place at the moments a fault would slip through:
// the file opened without following a link swapped in just before, and the
// look at the free space that counts what the old content already holds.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SaveFixture.h"

using namespace zorv::test::save;

namespace {

// Just before the file is opened to be written in place (two links), its
// name is made a link to a victim: the open refuses it (ELOOP) and the
// victim is untouched, as root and as user 65534.
TEST_F(SaveTest, ALinkSwappedInBeforeTheOpenInPlaceIsNotFollowed)
{
    for (const bool asUser : {false, true}) {
        const std::string where = asUser ? "as 65534" : "as root";
        const std::string sub = dir + (asUser ? "/user" : "/root");
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        const uid_t owner = isRoot() && asUser ? kUser : ::geteuid();
        ASSERT_EQ(::chown(sub.c_str(), owner, owner), 0);
        const std::string file = existing(sub + "/out.xml", owner, 0644);
        ASSERT_EQ(::link(file.c_str(), (sub + "/other.xml").c_str()), 0);
        const std::string victim = existing(sub + "/victim.xml", owner, 0644);
        const int status = inChild(asUser, [&] {
            ZORVMiXMLWriter w(1.0);
            Injection in;
            in.watch = [&](const char* operation, int) {
                if (std::strcmp(operation, "open") == 0 && ::symlink("victim.xml", (sub + "/swap").c_str()) == 0)
                    (void)::rename((sub + "/swap").c_str(), file.c_str());
            };
            Inject inject(in);
            return saveStatus([&] { w.Save(file); });
        });
        EXPECT_EQ(status, 100 + ELOOP) << where;
        EXPECT_EQ(zorv::test::readFile(victim), kPrevious) << where;
        EXPECT_EQ(zorv::test::readFile(sub + "/other.xml"), kPrevious) << where;
    }
}

// A file system that cannot reserve room (EOPNOTSUPP through the seam, on a
// small tmpfs): the free space is looked at instead, counting the blocks the
// old content already holds. A rewrite that fits only so counted succeeds;
// one that does not fit is refused before the file is touched.
TEST_F(SaveTest, TheFreeSpaceLookCountsTheOldContentsBlocks)
{
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to mount a small file system";
    }
    const std::string mnt = dir + "/small";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // The new document's size, learnt by saving it elsewhere.
    constexpr std::size_t kItems = 15000;
    const std::string probe = dir + "/probe.xml";
    {
        ZORVMiXMLWriter w(1.0);
        fill(w, kItems);
        w.Save(probe);
    }
    const std::size_t newSize = zorv::test::readFile(probe).size();
    std::remove(probe.c_str());
    ASSERT_LT(newSize, 800u * 1024);
    const std::string sub = mnt + "/ro";
    const std::string target = sub + "/out.xml";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    for (const std::size_t room : {std::size_t{160} * 1024, std::size_t{40} * 1024}) {
        const std::string where = std::to_string(room / 1024) + " KiB free";
        std::string old = kPrevious;
        while (old.size() + std::size_t{64} * 1024 < newSize)
            old += "<!-- the previous content, most of the room the new one needs -->\n";
        ::chmod(sub.c_str(), 0755);
        zorv::test::writeFile(target, old);
        ASSERT_EQ(::chown(target.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chmod(sub.c_str(), 0555), 0); // in place, the backup in $TMPDIR
        const std::string filler = mnt + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        off_t written = 0;
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
            written += n;
        ASSERT_EQ(::ftruncate(fd, written - static_cast<off_t>(room)), 0);
        ::close(fd);
        const int status = inChild(true, [&] {
            ZORVMiXMLWriter w(1.0);
            fill(w, kItems);
            Injection in;
            in.only = "reserve";
            in.failAt = 1;
            in.error = EOPNOTSUPP;
            Inject inject(in);
            return saveStatus([&] { w.Save(target); });
        });
        if (room > std::size_t{64} * 1024) {
            EXPECT_EQ(status, 0) << where;
            EXPECT_EQ(zorv::test::parseFile(target), filled(kItems)) << where;
        } else {
            EXPECT_EQ(status, 100 + ENOSPC) << where;
            EXPECT_EQ(zorv::test::readFile(target), old) << where;
        }
        std::remove(filler.c_str());
    }
    ::chmod(sub.c_str(), 0755);
    ASSERT_EQ(::umount(mnt.c_str()), 0);
}

} // namespace
