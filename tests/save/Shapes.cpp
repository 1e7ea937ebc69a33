// SPDX-License-Identifier: Apache-2.0
// The target shapes: every kind of target a save meets, each saved as root
// and as user 65534 in a forked child, and checked as a plain save would
// leave it, with no temporary left anywhere.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "SaveFixture.h"
#include "TargetShapes.h"

using namespace zorv::test::save;
using zorv::support::MadeTarget;
using zorv::support::makeTarget;
using zorv::support::TargetShape;

namespace {

// ---- The target shapes ------------------------------------------------------

// What a row's setup made: where to save, where the document then is, and
// what the descriptor rows hand the child.
struct Made {
    // Handed to Save as it stands. It may be a link, a descriptor's spelling or a second name of
    // the file, so it can differ from contentAt, where the result is looked for.
    std::string saveTo;
    std::string contentAt;          // empty: the content is not a file to read back
    int descriptor = -1;            // the child writes before, saves, writes after
    bool pipe = false;              // ... into a pipe the parent reads; else into contentAt
    bool fifo = false;              // the parent reads contentAt while the child saves
    ino_t inode = 0;                // checked unchanged when set
    std::vector<std::string> names; // the directory's listing afterwards
    bool printed = false;           // the child prints with stdio, unflushed, before it saves
};

// One row of the table. make runs in the parent before the fork, and check in the parent once the
// child has exited, when refusal is 0.
struct Shape {
    const char* name;
    bool asUser;
    // The errno by which it is refused (0: saved).
    int refusal;
    // Runs with the test process's own rights, not the saver's, so a row has to hand what it makes
    // to `owner` (the uid the child saves as) itself.
    std::function<Made(const std::string& dir, uid_t owner)> make;
    std::function<void(const Made&, uid_t owner)> check; // more checks once saved, or null
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a row
// would be shown as raw bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

// Gives "" when getfacl is missing or fails, so a search in the result then finds nothing and the
// row's check fails rather than passes.
std::string aclText(const std::string& p)
{
    std::string out;
    if (FILE* f = ::popen(("getfacl -p '" + p + "' 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f) != nullptr)
            out += buf;
        ::pclose(f);
    }
    return out;
}

// Rows that set up what the file system may refuse (an extended attribute,
// an ACL) leave this set to skip with a message.
std::string g_skip;

std::string here(const std::string& d) { return d + "/out.xml"; }

// A row's setup from the shapes that the fuzzer makes too (TargetShapes.h):
// the previous file (or FIFO) of mode `mode` is the saver's, or `owner`'s
// when that is given; `after` is the listing once saved, when it is not the
// listing before.
std::function<Made(const std::string&, uid_t)> made(TargetShape shape, mode_t mode = 0644,
                                                    const std::vector<std::string>& after = {}, uid_t owner = uid_t(-1))
{
    // Captures by value, because the returned function runs in the test body, long after the
    // arguments of made() are gone.
    return [=](const std::string& d, uid_t saver) {
        Made m;
        try {
            // uid_t(-1) stands for "not given": the previous file then belongs to the saver, which
            // is root in one row and 65534 in the other.
            const MadeTarget t = makeTarget(shape, d, kPrevious, mode, owner != uid_t(-1) ? owner : saver);
            m.saveTo = t.path;
            m.contentAt = t.file;
            // An empty `after` means "as before the save", so a row that expects an empty
            // directory afterwards cannot ask for it this way.
            m.names = after.empty() ? t.names : after;
        } catch (const std::system_error& e) {
            // The failure is recorded but does not end the test, which goes on with the Made as
            // far as it was filled in.
            ADD_FAILURE() << e.what();
        }
        m.fifo = shape == TargetShape::Fifo;
        return m;
    };
}

// Builds the table without touching the file system: the setups are stored as functions and run
// when their test does.
std::vector<Shape> shapes()
{
    std::vector<Shape> rows;
    // Adds a row twice, for root and then for user 65534. userRefusal is the user's errno when it
    // differs from root's, and -1 takes over root's: WriteProtected, with 0 and EACCES, is saved
    // by root and refused to the user.
    const auto both = [&](Shape s, int userRefusal = -1) {
        s.asUser = false;
        const int rootRefusal = s.refusal;
        rows.push_back(s);
        s.asUser = true;
        s.refusal = userRefusal >= 0 ? userRefusal : rootRefusal;
        rows.push_back(s);
    };

    // The listing is spelled out because the one from before the save does not have out.xml yet.
    // The mode expected below is 0666 less the umask's bits: 0666 & ~027 = 0640.
    both({"NewFile", false, 0, made(TargetShape::Nothing, 0644, {"out.xml"}), [](const Made& m, uid_t owner) {
              EXPECT_EQ(statOf(m.contentAt).st_mode & 07777, 0640u); // the child's umask is 027
              EXPECT_EQ(statOf(m.contentAt).st_uid, owner);
          }});
    // A user's file, saved by root too: its owner stays.
    both({"OneLink", false, 0, made(TargetShape::Previous, 0640, {}, kUser), [](const Made& m, uid_t) {
              EXPECT_EQ(statOf(m.contentAt).st_mode & 07777, 0640u);
              // In root's row this tells a kept owner from a new file left as root's, which would
              // show uid 0.
              EXPECT_EQ(statOf(m.contentAt).st_uid, kUser);
          }});
    both(
        {"TwoHardLinks", false, 0,
         [](const std::string& d, uid_t owner) {
             existing(here(d), owner);
             EXPECT_EQ(::link(here(d).c_str(), (d + "/other.xml").c_str()), 0);
             // The content is read back through the second name. A rename over out.xml would leave
             // the old document in other.xml and cut the link count to 1, so the inode recorded
             // here has to stay.
             return Made{here(d), d + "/other.xml", -1, false, false, statOf(here(d)).st_ino, {"other.xml", "out.xml"}};
         },
         [](const Made& m, uid_t) {
             EXPECT_EQ(zorv::test::parseFile(m.saveTo), kNew) << "the name saved to";
             EXPECT_EQ(statOf(m.saveTo).st_nlink, 2u);
         }});
    both({"SymbolicLink", false, 0, made(TargetShape::Link), [](const Made& m, uid_t) {
              struct stat st;
              // lstat looks at the link itself; stat would follow it and report a regular file
              // even when the link is intact.
              ASSERT_EQ(::lstat(m.saveTo.c_str(), &st), 0);
              EXPECT_TRUE(S_ISLNK(st.st_mode));
          }});
    // The link's target does not exist before the save, so target.xml joins the listing while
    // out.xml stays as the link.
    both({"DanglingLink", false, 0, made(TargetShape::DanglingLink, 0644, {"out.xml", "target.xml"}), nullptr});
    both({"LinkChain", false, 0, made(TargetShape::LinkChain), nullptr});
    both({"UserAttribute", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner);
              // A refusal here says something about the file system, not about the save, so it
              // ends in a skip instead of a failure.
              if (::setxattr(here(d).c_str(), "user.zorv", "kept", 4, 0) != 0)
                  g_skip = std::string("no user. extended attributes here: ") + std::strerror(errno);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) {
              // The attribute was stored as 4 bytes without a terminator; the zeroed buffer
              // supplies the one that the string comparison needs.
              char value[16] = {};
              EXPECT_EQ(::getxattr(m.contentAt.c_str(), "user.zorv", value, sizeof value), 4);
              EXPECT_STREQ(value, "kept");
          }});
    both({"AclEntry", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner, 0640);
              if (std::system(("setfacl -m u:4242:r '" + here(d) + "' 2>/dev/null").c_str()) != 0)
                  g_skip = "setfacl (Debian's acl package) is missing or the file system refuses ACLs";
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) {
              EXPECT_NE(aclText(m.contentAt).find("user:4242:r--"), std::string::npos) << aclText(m.contentAt);
          }});
    both({"WriteProtected", false, 0,
          [](const std::string& d, uid_t owner) {
              // The user owns both the file and its directory and could rename a new file over
              // this one. The refusal is what opening a 0444 file for writing would give; root is
              // not held by the mode bits.
              existing(here(d), owner, 0444);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) { EXPECT_EQ(statOf(m.contentAt).st_mode & 07777, 0444u); }},
         EACCES);
    both({"DirectoryWithoutWriteRight", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner);
              EXPECT_EQ(::chown(d.c_str(), 0, 0), 0);
              // The user may write the file but can neither create a temporary beside it nor
              // rename over it, so its save has to go into the existing file. The file is made
              // before the directory changes hands.
              EXPECT_EQ(::chmod(d.c_str(), 0555), 0);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t owner) { EXPECT_EQ(statOf(m.contentAt).st_uid, owner); }});
    both({"NewFileInDirectoryWithoutWriteRight", false, 0,
          [](const std::string& d, uid_t owner) {
              EXPECT_EQ(::chown(d.c_str(), 0, 0), 0);
              EXPECT_EQ(::chmod(d.c_str(), 0555), 0);
              // Root may write anywhere and creates the file; the user nothing.
              return Made{here(d),
                          here(d),
                          -1,
                          false,
                          false,
                          0,
                          owner == 0 ? std::vector<std::string>{"out.xml"} : std::vector<std::string>{}};
          },
          nullptr},
         EACCES);
    both({"StickyDirectoryOfAnotherUser", false, 0,
          [](const std::string& d, uid_t) {
              existing(here(d), 0, 0666); // root's file that anyone may write
              EXPECT_EQ(::chown(d.c_str(), 0, 0), 0);
              // With the sticky bit, user 65534 may write root's 0666 file but not rename over it,
              // so the owner must still be root afterwards.
              EXPECT_EQ(::chmod(d.c_str(), 01777), 0);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) { EXPECT_EQ(statOf(m.contentAt).st_uid, 0u); }});
    both({"GroupDiffersFromOwner", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner);
              // A group the user is not in: root keeps it by giving it to
              // the new file, the user by writing the file in place.
              EXPECT_EQ(::chown(here(d).c_str(), owner, 4242), 0);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t owner) {
              EXPECT_EQ(statOf(m.contentAt).st_uid, owner);
              EXPECT_EQ(statOf(m.contentAt).st_gid, 4242u);
          }});
    // A sticky directory that anyone may write, as /tmp, of root's. Another
    // user (not the saver, not the directory's owner) plants links and
    // files there: none is followed or written, nothing is created.
    const auto shared = [](const std::string& d) {
        // In the user's rows the test has given the directory to 65534. Taking it back for root
        // makes the saver and the directory's owner two different users.
        EXPECT_EQ(::chown(d.c_str(), 0, 0), 0);
        EXPECT_EQ(::chmod(d.c_str(), 01777), 0);
    };
    // Picks a uid that is neither the saver nor the directory's owner (0): 65534 when root saves,
    // 4242 when 65534 does.
    const auto other = [](uid_t saver) { return saver == 0 ? kUser : uid_t{4242}; };
    both({"AnotherUsersLinkInASharedDirectory", false, EACCES,
          [shared, other](const std::string& d, uid_t owner) {
              shared(d);
              // The victim is the saver's own and writable by it, so nothing but the link's owner
              // can cause the refusal. It lies beside the directory, not in it, and stays out of
              // the listing.
              const std::string victim = existing(d + "-victim.xml", owner, 0600);
              EXPECT_EQ(::symlink(victim.c_str(), here(d).c_str()), 0);
              // lchown changes the link's owner; chown would follow the link and give the victim
              // away instead.
              EXPECT_EQ(::lchown(here(d).c_str(), other(owner), other(owner)), 0);
              return Made{here(d), victim, -1, false, false, 0, {"out.xml"}};
          },
          nullptr});
    both({"AnotherUsersDanglingLinkInASharedDirectory", false, EACCES,
          [shared, other](const std::string& d, uid_t owner) {
              shared(d);
              EXPECT_EQ(::symlink((d + "-created.xml").c_str(), here(d).c_str()), 0);
              EXPECT_EQ(::lchown(here(d).c_str(), other(owner), other(owner)), 0);
              // contentAt names a file that must not come into being: it is absent before the
              // save, so the test checks that it is still absent after the refusal.
              return Made{here(d), d + "-created.xml", -1, false, false, 0, {"out.xml"}};
          },
          nullptr});
    both({"AnotherUsersFileInASharedDirectory", false, EACCES,
          [shared, other](const std::string& d, uid_t owner) {
              shared(d);
              // Mode 0666 lets the saver write the file, so the refusal has to come from who owns
              // it.
              existing(here(d), other(owner), 0666);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          nullptr});
    // The directory owner's file there is written (as protected_regular
    // allows), by the saver whoever it is.
    both({"DirectoryOwnersFileInASharedDirectory", false, 0,
          [shared](const std::string& d, uid_t) {
              shared(d);
              existing(here(d), 0, 0666);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) { EXPECT_EQ(statOf(m.contentAt).st_uid, 0u); }});
    both({"OwnLinkInASharedDirectory", false, 0,
          [shared](const std::string& d, uid_t owner) {
              shared(d);
              existing(d + "/real.xml", owner);
              // A relative target is resolved from the directory that holds the link, not from the
              // process's working directory.
              EXPECT_EQ(::symlink("real.xml", here(d).c_str()), 0);
              EXPECT_EQ(::lchown(here(d).c_str(), owner, owner), 0);
              return Made{here(d), d + "/real.xml", -1, false, false, 0, {"out.xml", "real.xml"}};
          },
          nullptr});
    both({"NewFileInASharedDirectory", false, 0,
          [shared](const std::string& d, uid_t) {
              shared(d);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t owner) { EXPECT_EQ(statOf(m.contentAt).st_uid, owner); }});
    both({"MissingDirectory", false, ENOENT,
          [](const std::string& d, uid_t) { return Made{d + "/missing/out.xml", "", -1, false, false, 0, {}}; },
          nullptr});
    both({"NameOf250Bytes", false, 0,
          [](const std::string& d, uid_t) {
              // 246 + 4 = 250 bytes, where Linux allows 255 for a name: a temporary named by
              // adding more than 5 bytes to this one could not be created.
              const std::string name = std::string(246, 'n') + ".xml";
              return Made{d + "/" + name, d + "/" + name, -1, false, false, 0, {name}};
          },
          nullptr});
    both({"PathNearTheLimit", false, 0,
          [](const std::string& d, uid_t owner) {
              std::string p = d;
              const std::string part(200, 'd');
              // Leaves room for the last name: the loop stops once p has 3883 bytes or more. From
              // a directory path of 40 bytes, 20 parts of 201 bytes make 4060.
              while (p.size() + 1 + part.size() + 1 + 10 < PATH_MAX - 1) {
                  p += "/" + part;
                  EXPECT_EQ(::mkdir(p.c_str(), 0755), 0);
                  EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
              }
              // Brings p to PATH_MAX - 1 = 4095 bytes, the longest path that fits with its
              // terminating zero: after 4060 bytes come a slash and 34 letters. A longer path
              // built for a temporary would fail with ENAMETOOLONG.
              p += "/" + std::string(PATH_MAX - 2 - p.size(), 'f'); // 4094 bytes
              EXPECT_EQ(p.size(), static_cast<std::size_t>(PATH_MAX - 1));
              return Made{p, p, -1, false, false, 0, {part}};
          },
          nullptr});
    // Root could rename a file over the device node, so the check is that a character device is
    // still there. contentAt is empty as nothing can be read back.
    both({"DevNull", false, 0, [](const std::string&, uid_t) { return Made{"/dev/null", "", -1, false, false, 0, {}}; },
          [](const Made&, uid_t) { EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode)); }});
    both({"Fifo", false, 0, made(TargetShape::Fifo), [](const Made& m, uid_t) {
              struct stat st;
              ASSERT_EQ(::lstat(m.saveTo.c_str(), &st), 0);
              EXPECT_TRUE(S_ISFIFO(st.st_mode));
          }});
    // Descriptors: before, the document, after, in that order, nothing lost.
    const auto redirected = [](const char* spelling, int fd) {
        return [spelling, fd](const std::string& d, uid_t owner) {
            existing(here(d), owner);
            // The inode is recorded because the descriptor stays on the old file: a document
            // renamed into place would never be seen through it. Text is left in stdio's buffer
            // for descriptor 1 alone, since printf writes to stdout.
            return Made{spelling, here(d), fd, false, false, statOf(here(d)).st_ino, {"out.xml"}, fd == 1};
        };
    };
    both({"StdoutIntoAPipe", false, 0,
          [](const std::string&, uid_t) { return Made{"/dev/stdout", "", 1, true, false, 0, {}, true}; }, nullptr});
    // The number in the path and the descriptor field have to agree: the child puts the pipe on
    // the one and saves to the other.
    both({"ProcSelfFdIntoAPipe", false, 0,
          [](const std::string&, uid_t) { return Made{"/proc/self/fd/7", "", 7, true, false, 0, {}}; }, nullptr});
    both({"StdoutIntoAFile", false, 0, redirected("/dev/stdout", 1), nullptr});
    both({"StderrIntoAFile", false, 0, redirected("/dev/stderr", 2), nullptr});
    both({"DevFdIntoAFile", false, 0, redirected("/dev/fd/7", 7), nullptr});
    return rows;
}

class Shapes : public SaveTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(Shapes, SaveAsAPlainSaveWouldAndLeaveNoTemporary)
{
    const Shape& s = GetParam();
    if (s.asUser && !isRoot()) {
        GTEST_SKIP() << "needs root to become an unprivileged user";
    }
    const uid_t owner = s.asUser ? kUser : ::geteuid();
    if (s.asUser) {
        // Has to come before make, since some rows then take the directory away from the user
        // again.
        ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
    }
    g_skip.clear();
    const Made m = s.make(dir, owner);
    // Asked here and not in the setup, because GTEST_SKIP returns from the function it stands in,
    // and the setup must return a Made.
    if (!g_skip.empty()) {
        GTEST_SKIP() << g_skip;
    }
    // The FIFO is left out because reading it before the child runs would wait for a writer that
    // does not exist yet.
    const bool existed = !m.contentAt.empty() && !m.fifo && zorv::test::fileExists(m.contentAt);
    const std::string before = existed ? zorv::test::readFile(m.contentAt) : "";

    int pipeFds[2] = {-1, -1};
    int fileFd = -1;
    if (m.pipe) {
        ASSERT_EQ(::pipe(pipeFds), 0);
    } else if (m.descriptor >= 0) {
        // O_APPEND puts the child's "before" behind the previous document and "after" behind the
        // saved one, wherever the save left the file's offset.
        ASSERT_GE(fileFd = ::open(m.contentAt.c_str(), O_WRONLY | O_APPEND), 0);
    }
    const int childEnd = m.pipe ? pipeFds[1] : fileFd;

    std::string received;
    // Statuses 94 to 96 mark a failed step of the child itself, apart from what saveStatus returns
    // (0, 90, 91 and 100 + errno).
    const int status = inChild(
        s.asUser,
        [&] {
            ::umask(027);
            if (m.descriptor >= 0) {
                if (m.pipe)
                    ::close(pipeFds[0]);
                if (::dup2(childEnd, m.descriptor) < 0)
                    return 96;
                if (::write(m.descriptor, "before\n", 7) != 7)
                    return 95;
                if (m.printed)
                    std::printf("printed"); // buffered: the save must flush it first
            }
            ZORVMiXMLWriter w(1.0);
            w.CreateChild(L"New", L"n", w.GetRootElement());
            const int saved = saveStatus([&] { w.Save(m.saveTo); });
            // O_NONBLOCK makes this open fail with ENXIO instead of hanging the child when nobody
            // has the FIFO open for reading.
            if (m.fifo && saved != 0) // release the reader
                ::close(::open(m.saveTo.c_str(), O_WRONLY | O_NONBLOCK));
            // Fails when the save has closed the caller's descriptor, which must still be usable.
            if (m.descriptor >= 0 && ::write(m.descriptor, "after\n", 6) != 6)
                return 94;
            return saved;
        },
        [&] {
            // The parent has to close its own copy of the write end, or the read loop would never
            // see the end of the pipe. Reading while the child runs also keeps a full pipe from
            // blocking it.
            if (m.pipe) {
                ::close(pipeFds[1]);
                char buf[4096];
                for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
                    received.append(buf, static_cast<std::size_t>(n));
                ::close(pipeFds[0]);
            } else if (m.fifo && s.refusal == 0) {
                received = zorv::test::readFile(m.contentAt);
            }
        });
    if (fileFd >= 0)
        ::close(fileFd);
    ::chmod(dir.c_str(), 0755);

    if (s.refusal != 0) {
        // For example, EACCES is 13 on Linux, so a refused link gives status 113; ENOENT is 2 and
        // gives 102.
        EXPECT_EQ(status, 100 + s.refusal) << "expected " << std::strerror(s.refusal) << " (0: saved)";
        if (existed) {
            EXPECT_EQ(zorv::test::readFile(m.contentAt), before) << "a refused save changed the file";
        } else if (!m.contentAt.empty()) {
            EXPECT_FALSE(zorv::test::fileExists(m.contentAt));
        }
    } else {
        ASSERT_EQ(status, 0) << "100 + errno: the I/O exception; 90: DOMLSException";
        if (m.descriptor >= 0) {
            const std::string all = m.pipe ? received : zorv::test::readFile(m.contentAt);
            const std::string head = (m.pipe ? "before\n" : before + "before\n") + (m.printed ? "printed" : "");
            // Makes sure that there is a document between head and tail, and keeps the lengths
            // computed below from wrapping around.
            ASSERT_GT(all.size(), head.size() + 6) << all;
            EXPECT_EQ(all.substr(0, head.size()), head);
            EXPECT_EQ(all.substr(all.size() - 6), "after\n");
            // Cuts out the document between the two. Through the stdout pipe the head is
            // "before\n" and "printed", 14 bytes, so of 120 bytes received the 100 from offset 14
            // are parsed.
            EXPECT_EQ(parseText(all.substr(head.size(), all.size() - head.size() - 6), dir + "-doc.xml"), kNew);
        } else if (m.fifo) {
            EXPECT_EQ(parseText(received, dir + "-received.xml"), kNew);
        } else if (!m.contentAt.empty()) {
            EXPECT_EQ(zorv::test::parseFile(m.contentAt), kNew);
        }
        if (m.inode != 0) {
            // A rename would bring in another inode, and the second name or the open descriptor
            // would be left with the old file.
            EXPECT_EQ(statOf(m.contentAt).st_ino, m.inode) << "the file was replaced, not written";
        }
        if (s.check)
            s.check(m, owner);
    }
    // Checked after refusals as well as saves, so a leftover temporary fails the row either way.
    // Vectors compare in order, so names must follow listDirectory's order.
    EXPECT_EQ(zorv::test::listDirectory(dir), m.names);
}

INSTANTIATE_TEST_SUITE_P(Cases, Shapes, ::testing::ValuesIn(shapes()), [](const auto& test) {
    // GoogleTest requires unique test names of letters, digits and underscores; the suffix tells
    // apart the two rows that share a shape's name, as OneLinkAsRoot and OneLinkAsUser.
    return std::string(test.param.name) + (test.param.asUser ? "AsUser" : "AsRoot");
});

} // namespace
