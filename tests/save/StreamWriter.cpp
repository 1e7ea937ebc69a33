// SPDX-License-Identifier: Apache-2.0
// The typed API's streaming writer along the save's seams: a full disk and a
// kill while the items stream in, a process that ends before commit(), and
// the rights of another user, as root and as user 65534.
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Pmi.h"
#include "SaveFixture.h"

using namespace zorv::test::save;
namespace pmi = zorv::pmi;

namespace {

// About 90 bytes each in the file: 100,000 of them are several megabytes,
// dozens of the writer's buffers.
void stream(pmi::Writer& w, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        w.add(pmi::Text{"item " + std::to_string(i) + " of a long stream & more", {}});
}

// The disk fills while the items stream in: the add() or commit() that
// meets it raises the save's error, and the old file stays, with nothing
// beside it or in $TMPDIR.
TEST_F(SaveTest, StreamWriterFullDiskLeavesTheOldFile)
{
    for (const int failAt : {1, 5, 20}) { // of the 30-odd writes of 256 KiB
        zorv::test::writeFile(path, kPrevious);
        Injection in;
        in.only = "write";
        in.failAt = failAt;
        in.error = ENOSPC;
        int code = 0;
        {
            Inject inject(in);
            try {
                pmi::Writer w(path);
                stream(w, 100000);
                w.commit();
            } catch (const std::system_error& e) {
                code = e.code().value();
            }
        }
        EXPECT_EQ(code, ENOSPC) << failAt;
        EXPECT_TRUE(zorv::test::readFile(path) == kPrevious);
        EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"});
        EXPECT_EQ(zorv::test::listDirectory(tmp), std::vector<std::string>{});
    }
}

// A process killed while its items stream in, or that ends without
// commit(), leaves the old file as it was and no temporary anywhere; as
// root and as user 65534 in a directory of their own.
TEST_F(SaveTest, StreamWriterKilledOrNeverCommittedLeavesTheOldFile)
{
    const bool asUser = isRoot();
    if (asUser) {
        ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
    }
    for (const bool killedWriting : {true, false}) {
        existing(path, asUser ? kUser : ::geteuid());
        const int status = inChild(asUser, [&] {
            Injection in;
            if (killedWriting) {
                in.killOp = "write";
                in.killAt = 20;
            }
            Inject inject(in);
            pmi::Writer w(path);
            stream(w, 100000);
            ::raise(SIGKILL); // before commit()
            return 0;
        });
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_TRUE(zorv::test::readFile(path) == kPrevious);
        EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"});
        EXPECT_EQ(zorv::test::listDirectory(tmp), std::vector<std::string>{});
    }
    // Committed, the new file has the old one's owner and mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const int status = inChild(asUser, [&] {
        pmi::Writer w(path);
        stream(w, 1000);
        w.commit();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(statOf(path).st_uid, asUser ? kUser : ::geteuid());
    EXPECT_EQ(pmi::read(path).items.size(), 1000u);
}

// In a sticky directory anyone may write, another user's file is not
// written: the constructor refuses it (EACCES) and nothing changes.
TEST_F(SaveTest, StreamWriterRefusesAnotherUsersFileInASharedDirectory)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root, to make another user's file and to become user 65534";
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    existing(path, 4242, 0666); // neither the saver's nor the directory owner's
    const int status = inChild(true, [&] {
        try {
            pmi::Writer w(path);
            stream(w, 10);
            w.commit();
            return 0;
        } catch (const std::system_error& e) {
            return 100 + e.code().value();
        }
    });
    EXPECT_EQ(status, 100 + EACCES);
    EXPECT_TRUE(zorv::test::readFile(path) == kPrevious);
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"});
}

} // namespace
