// SPDX-License-Identifier: Apache-2.0
// What a file replaced by rename ends with: exactly the old file's mode,
// ACL and the inode flags its owner may set, nothing a directory's default
// ACL gives a new file, and no file capabilities (a plain write drops them).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "SaveFixture.h"

using namespace zorv::test::save;

namespace {

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f) != nullptr)
            out += buf;
        ::pclose(f);
    }
    return out;
}

int flagsOf(const std::string& p)
{
    int flags = -1;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    if (fd >= 0)
        ::close(fd);
    return flags;
}

int saveAs(bool asUser, const std::string& target)
{
    return inChild(asUser, [&] {
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"New", L"n", w.GetRootElement());
        return saveStatus([&] { w.Save(target); });
    });
}

// A directory whose default ACL grants user 4242 read and write: a 0640
// file without an ACL, saved by its owner (root, user 65534), stays without
// one and 4242 still cannot read it; a file with an ACL of its own keeps
// exactly that one.
TEST_F(SaveTest, ADirectorysDefaultAclStaysOffAReplacedFile)
{
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to own files as user 65534";
    }
    for (const bool asUser : {false, true}) {
        const std::string where = asUser ? "as 65534" : "as root";
        const std::string sub = dir + (asUser ? "/user" : "/root");
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        const uid_t owner = asUser ? kUser : 0;
        ASSERT_EQ(::chown(sub.c_str(), owner, owner), 0);
        if (std::system(("setfacl -d -m u:4242:rw '" + sub + "' 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "setfacl (Debian's acl package) is missing or the file system refuses ACLs";
        }
        const std::string plain = sub + "/plain.xml";
        const std::string withAcl = sub + "/acl.xml";
        // Made 0640 without the default ACL: as a file copied in would be.
        for (const std::string& p : {plain, withAcl}) {
            existing(p, owner, 0640);
            ASSERT_EQ(std::system(("setfacl -b '" + p + "'").c_str()), 0);
        }
        ASSERT_EQ(std::system(("setfacl -m u:4343:r '" + withAcl + "'").c_str()), 0);
        const std::string before = run("getfacl -cp '" + withAcl + "'");
        for (const std::string& p : {plain, withAcl})
            EXPECT_EQ(saveAs(asUser, p), 0) << where << " " << p;
        EXPECT_EQ(zorv::test::parseFile(plain), kNew) << where;
        const std::string acl = run("getfacl -cp '" + plain + "'");
        std::printf("[ ACL      ] %s, the replaced file's ACL:\n%s", where.c_str(), acl.c_str());
        EXPECT_EQ(acl.find("4242"), std::string::npos) << where << "\n" << acl;
        EXPECT_EQ(::getxattr(plain.c_str(), "system.posix_acl_access", nullptr, 0), -1) << where;
        EXPECT_EQ(statOf(plain).st_mode & 07777, 0640u) << where;
        EXPECT_EQ(inChild(false,
                          [&] {
                              if (::setgid(4242) != 0 || ::setuid(4242) != 0)
                                  return 97;
                              const int fd = ::open(plain.c_str(), O_RDONLY);
                              return fd < 0 && errno == EACCES ? 0 : 1;
                          }),
                  0)
            << where << ": user 4242 can read the replaced file";
        EXPECT_EQ(run("getfacl -cp '" + withAcl + "'"), before) << where;
    }
}

// The inode flags an owner may set (chattr +A +d +S) stay on a file
// replaced by root and by its owner 65534, as a plain write keeps them; the
// file capabilities a plain write drops are dropped; root's rename keeps
// the set-user-ID, set-group-ID and sticky bits of the mode.
TEST_F(SaveTest, AReplacedFileKeepsItsFlagsAndModeAndLosesItsCapabilities)
{
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to own files as user 65534 and set capabilities";
    }
    constexpr int kSet = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL;
    for (const bool asUser : {false, true}) {
        const std::string where = asUser ? "as 65534" : "as root";
        const std::string p = existing(dir + (asUser ? "/user.xml" : "/root.xml"), asUser ? kUser : 0, 0644);
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        ASSERT_GE(fd, 0);
        const bool kept = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= kSet, true) &&
                          ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        if (!kept) {
            GTEST_SKIP() << "the file system keeps no inode flags: " << std::strerror(errno);
        }
        EXPECT_EQ(saveAs(asUser, p), 0) << where;
        EXPECT_EQ(zorv::test::parseFile(p), kNew) << where;
        std::printf("[ FLAGS    ] %s: the replaced file's flags %s", where.c_str(), run("lsattr '" + p + "'").c_str());
        EXPECT_EQ(flagsOf(p) & kSet, kSet) << where;
    }

    // File capabilities (cap_net_bind_service=ep): gone, as after a write.
    const std::string capable = existing(dir + "/capable.xml", 0, 0755);
    const unsigned char cap[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00}; // revision 2, effective, bit 10
    if (::setxattr(capable.c_str(), "security.capability", cap, sizeof cap, 0) == 0) {
        EXPECT_EQ(saveAs(false, capable), 0);
        EXPECT_EQ(::getxattr(capable.c_str(), "security.capability", nullptr, 0), -1);
        EXPECT_EQ(errno, ENODATA);
    } else {
        std::printf("[ SKIPPED  ] file capabilities: %s\n", std::strerror(errno));
    }

    for (const mode_t mode : {04755, 02775, 01644}) {
        const std::string p = existing(dir + "/mode.xml", kUser, mode);
        EXPECT_EQ(saveAs(false, p), 0) << std::oct << mode;
        EXPECT_EQ(statOf(p).st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(statOf(p).st_uid, kUser) << std::oct << mode;
        EXPECT_EQ(zorv::test::parseFile(p), kNew) << std::oct << mode;
    }
}

} // namespace
