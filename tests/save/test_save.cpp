// SPDX-License-Identifier: Apache-2.0
// Saving: every kind of target, as root and as an unprivileged user; every
// file operation failed in turn for each way of writing; limits; a process
// killed while saving; two savers at once; the overloads.
//
// This executable builds the library's sources with the file fault seam
// compiled in and defines the seam's hook below.
#include <algorithm>
#include <atomic>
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
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "DocumentDepth.h"
#include "FileFaults.h"
#include "TestSupport.h"

XERCES_CPP_NAMESPACE_USE
using zt::Node;
using zt::V;

// ---- The seam ---------------------------------------------------------------

namespace {

// Fails the `failAt`-th file operation (counting from 1) with `error`, or
// kills the process at the `killAtWrite`-th write; records every operation.
struct Injection {
    int failAt = 0;
    int error = 0;
    int killAtWrite = 0;
    std::string only;  // when set, only this operation counts (and fails)
    std::vector<std::string> seen;
    std::string failed;
    int writes = 0;
};
Injection* g_injection = nullptr;

struct Inject {
    explicit Inject(Injection& in) { g_injection = &in; }
    ~Inject() { g_injection = nullptr; }
};

} // namespace

int zorv::faults::fileFault(const char* operation)
{
    Injection* in = g_injection;
    if (in == nullptr)
        return 0;
    if (in->killAtWrite != 0 && std::strcmp(operation, "write") == 0 && ++in->writes == in->killAtWrite)
        ::kill(::getpid(), SIGKILL);
    if (!in->only.empty() && in->only != operation)
        return 0;
    in->seen.emplace_back(operation);
    if (static_cast<int>(in->seen.size()) == in->failAt) {
        in->failed = operation;
        return in->error;
    }
    return 0;
}

namespace {

constexpr uid_t kUser = 65534;  // nobody
const std::string kPrevious = "<?xml version=\"1.0\"?>\n<Document><Previous Value=\"kept\"/></Document>\n";
const Node kNew("Document", {}, {V("New", "n")});

bool isRoot() { return ::geteuid() == 0; }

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

struct stat statOf(const std::string& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

Node parseText(const std::string& text, const std::string& scratch)
{
    zt::writeFile(scratch, text);
    Node n = zt::parseFile(scratch);
    std::remove(scratch.c_str());
    return n;
}

// Every test gets a directory of its own and its own system temporary
// directory ($TMPDIR), so "nothing left anywhere" is two listings.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir = zt::tempPath(name);
        tmp = dir + "-tmp";
        ASSERT_EQ(::chmod(zt::tempDir().c_str(), 0755), 0);  // the unprivileged user's way in
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
        path = dir + "/out.xml";
        const char* old = std::getenv("TMPDIR");
        oldTmp = old != nullptr ? old : "";
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override
    {
        ::chmod(dir.c_str(), 0755);
        if (oldTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        EXPECT_EQ(zt::listDirectory(tmp), std::vector<std::string>{}) << "a temporary was left in $TMPDIR";
    }

    void expectSavesElsewhere(ZORVMiXMLWriter& w, const Node& expected) const
    {
        const std::string other = dir + "-elsewhere.xml";
        w.Save(other);
        EXPECT_EQ(zt::parseFile(other), expected);
        std::remove(other.c_str());
    }

    std::string dir, tmp, path, oldTmp;
};

// Runs `body` in a child process, as user 65534 when `asUser` and this
// process is root, and returns its exit status (128 + signal when killed).
// `during` runs in the parent meanwhile.
int inChild(bool asUser, const std::function<int()>& body, const std::function<void()>& during = {})
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        if (asUser && isRoot() && (::setgid(kUser) != 0 || ::setuid(kUser) != 0))
            ::_exit(97);
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        ::_exit(status);
    }
    if (during)
        during();
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A save's outcome as an exit status: 0 saved, 100 + errno for the I/O
// exception, 90 for a DOMLSException, 91 for anything else.
int saveStatus(const std::function<void()>& save)
{
    try {
        save();
        return 0;
    } catch (const XMLPlatformUtilsException& e) {
        const auto* detail = dynamic_cast<const std::system_error*>(&e);
        return detail != nullptr ? 100 + detail->code().value() : 92;
    } catch (const DOMLSException&) {
        return 90;
    } catch (...) {
        return 91;
    }
}

// ---- The target shapes ------------------------------------------------------

// What a row's setup made: where to save, where the document then is, and
// what the descriptor rows hand the child.
struct Made {
    std::string saveTo;
    std::string contentAt;       // empty: the content is not a file to read back
    int descriptor = -1;         // the child writes before, saves, writes after
    bool pipe = false;           // ... into a pipe the parent reads; else into contentAt
    bool fifo = false;           // the parent reads contentAt while the child saves
    ino_t inode = 0;             // checked unchanged when set
    std::vector<std::string> names;  // the directory's listing afterwards
};

struct Shape {
    const char* name;
    bool asUser;
    // The errno by which it is refused (0: saved).
    int refusal;
    std::function<Made(const std::string& dir, uid_t owner)> make;
    std::function<void(const Made&, uid_t owner)> check;  // more checks once saved, or null
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

std::string existing(const std::string& p, uid_t owner, mode_t mode = 0644)
{
    zt::writeFile(p, kPrevious);
    EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
}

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

std::vector<Shape> shapes()
{
    std::vector<Shape> rows;
    const auto both = [&](Shape s, int userRefusal = -1) {
        s.asUser = false;
        const int rootRefusal = s.refusal;
        rows.push_back(s);
        s.asUser = true;
        s.refusal = userRefusal >= 0 ? userRefusal : rootRefusal;
        rows.push_back(s);
    };

    both({"NewFile", false, 0,
          [](const std::string& d, uid_t) { return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}}; },
          [](const Made& m, uid_t owner) {
              EXPECT_EQ(statOf(m.contentAt).st_mode & 07777, 0640u);  // the child's umask is 027
              EXPECT_EQ(statOf(m.contentAt).st_uid, owner);
          }});
    both({"OneLink", false, 0,
          [](const std::string& d, uid_t) {
              existing(here(d), kUser, 0640);  // a user's file, saved by root too: its owner stays
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) {
              EXPECT_EQ(statOf(m.contentAt).st_mode & 07777, 0640u);
              EXPECT_EQ(statOf(m.contentAt).st_uid, kUser);
          }});
    both({"TwoHardLinks", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner);
              EXPECT_EQ(::link(here(d).c_str(), (d + "/other.xml").c_str()), 0);
              return Made{here(d), d + "/other.xml", -1, false, false, statOf(here(d)).st_ino, {"other.xml", "out.xml"}};
          },
          [](const Made& m, uid_t) {
              EXPECT_EQ(zt::parseFile(m.saveTo), kNew) << "the name saved to";
              EXPECT_EQ(statOf(m.saveTo).st_nlink, 2u);
          }});
    both({"SymbolicLink", false, 0, [](const std::string& d, uid_t owner) {
              existing(d + "/real.xml", owner);
              EXPECT_EQ(::symlink("real.xml", here(d).c_str()), 0);
              return Made{here(d), d + "/real.xml", -1, false, false, 0, {"out.xml", "real.xml"}};
          },
          [](const Made& m, uid_t) {
              struct stat st;
              ASSERT_EQ(::lstat(m.saveTo.c_str(), &st), 0);
              EXPECT_TRUE(S_ISLNK(st.st_mode));
          }});
    both({"DanglingLink", false, 0, [](const std::string& d, uid_t) {
              EXPECT_EQ(::symlink("created.xml", here(d).c_str()), 0);
              return Made{here(d), d + "/created.xml", -1, false, false, 0, {"created.xml", "out.xml"}};
          }, nullptr});
    both({"UserAttribute", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner);
              if (::setxattr(here(d).c_str(), "user.zorv", "kept", 4, 0) != 0)
                  g_skip = std::string("no user. extended attributes here: ") + std::strerror(errno);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) {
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
          [](const Made& m, uid_t) { EXPECT_NE(aclText(m.contentAt).find("user:4242:r--"), std::string::npos) << aclText(m.contentAt); }});
    both({"WriteProtected", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner, 0444);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) { EXPECT_EQ(statOf(m.contentAt).st_mode & 07777, 0444u); }},
         EACCES);
    both({"DirectoryWithoutWriteRight", false, 0,
          [](const std::string& d, uid_t owner) {
              existing(here(d), owner);
              EXPECT_EQ(::chown(d.c_str(), 0, 0), 0);
              EXPECT_EQ(::chmod(d.c_str(), 0555), 0);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t owner) { EXPECT_EQ(statOf(m.contentAt).st_uid, owner); }});
    both({"NewFileInDirectoryWithoutWriteRight", false, 0,
          [](const std::string& d, uid_t owner) {
              EXPECT_EQ(::chown(d.c_str(), 0, 0), 0);
              EXPECT_EQ(::chmod(d.c_str(), 0555), 0);
              // Root may write anywhere and creates the file; the user nothing.
              return Made{here(d), here(d), -1, false, false, 0,
                          owner == 0 ? std::vector<std::string>{"out.xml"} : std::vector<std::string>{}};
          },
          nullptr},
         EACCES);
    both({"StickyDirectoryOfAnotherUser", false, 0,
          [](const std::string& d, uid_t) {
              existing(here(d), 0, 0666);  // root's file that anyone may write
              EXPECT_EQ(::chown(d.c_str(), 0, 0), 0);
              EXPECT_EQ(::chmod(d.c_str(), 01777), 0);
              return Made{here(d), here(d), -1, false, false, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) { EXPECT_EQ(statOf(m.contentAt).st_uid, 0u); }});
    both({"MissingDirectory", false, ENOENT,
          [](const std::string& d, uid_t) { return Made{d + "/missing/out.xml", "", -1, false, false, 0, {}}; },
          nullptr});
    both({"NameOf250Bytes", false, 0,
          [](const std::string& d, uid_t) {
              const std::string name = std::string(246, 'n') + ".xml";
              return Made{d + "/" + name, d + "/" + name, -1, false, false, 0, {name}};
          },
          nullptr});
    both({"PathNearTheLimit", false, 0,
          [](const std::string& d, uid_t owner) {
              std::string p = d;
              const std::string part(200, 'd');
              while (p.size() + 1 + part.size() + 1 + 10 < PATH_MAX - 1) {
                  p += "/" + part;
                  EXPECT_EQ(::mkdir(p.c_str(), 0755), 0);
                  EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
              }
              p += "/" + std::string(PATH_MAX - 2 - p.size(), 'f');  // 4094 bytes
              EXPECT_EQ(p.size(), static_cast<std::size_t>(PATH_MAX - 1));
              return Made{p, p, -1, false, false, 0, {part}};
          },
          nullptr});
    both({"DevNull", false, 0, [](const std::string&, uid_t) { return Made{"/dev/null", "", -1, false, false, 0, {}}; },
          [](const Made&, uid_t) { EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode)); }});
    both({"Fifo", false, 0,
          [](const std::string& d, uid_t owner) {
              EXPECT_EQ(::mkfifo(here(d).c_str(), 0644), 0);
              EXPECT_EQ(::chown(here(d).c_str(), owner, owner), 0);
              return Made{here(d), here(d), -1, false, true, 0, {"out.xml"}};
          },
          [](const Made& m, uid_t) {
              struct stat st;
              ASSERT_EQ(::lstat(m.saveTo.c_str(), &st), 0);
              EXPECT_TRUE(S_ISFIFO(st.st_mode));
          }});
    // Descriptors: before, the document, after, in that order, nothing lost.
    const auto redirected = [](const char* spelling, int fd) {
        return [spelling, fd](const std::string& d, uid_t owner) {
            existing(here(d), owner);
            return Made{spelling, here(d), fd, false, false, statOf(here(d)).st_ino, {"out.xml"}};
        };
    };
    both({"StdoutIntoAPipe", false, 0,
          [](const std::string&, uid_t) { return Made{"/dev/stdout", "", 1, true, false, 0, {}}; }, nullptr});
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
        ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
    }
    g_skip.clear();
    const Made m = s.make(dir, owner);
    if (!g_skip.empty()) {
        GTEST_SKIP() << g_skip;
    }
    const bool existed = !m.contentAt.empty() && !m.fifo && zt::fileExists(m.contentAt);
    const std::string before = existed ? zt::readFile(m.contentAt) : "";

    int pipeFds[2] = {-1, -1};
    int fileFd = -1;
    if (m.pipe) {
        ASSERT_EQ(::pipe(pipeFds), 0);
    } else if (m.descriptor >= 0) {
        ASSERT_GE(fileFd = ::open(m.contentAt.c_str(), O_WRONLY | O_APPEND), 0);
    }
    const int childEnd = m.pipe ? pipeFds[1] : fileFd;

    std::string received;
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
            }
            ZORVMiXMLWriter w(1.0);
            w.CreateChild(L"New", L"n", w.GetRootElement());
            const int saved = saveStatus([&] { w.Save(m.saveTo); });
            if (m.fifo && saved != 0)  // release the reader
                ::close(::open(m.saveTo.c_str(), O_WRONLY | O_NONBLOCK));
            if (m.descriptor >= 0 && ::write(m.descriptor, "after\n", 6) != 6)
                return 94;
            return saved;
        },
        [&] {
            if (m.pipe) {
                ::close(pipeFds[1]);
                char buf[4096];
                for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
                    received.append(buf, static_cast<std::size_t>(n));
                ::close(pipeFds[0]);
            } else if (m.fifo && s.refusal == 0) {
                received = zt::readFile(m.contentAt);
            }
        });
    if (fileFd >= 0)
        ::close(fileFd);
    ::chmod(dir.c_str(), 0755);

    if (s.refusal != 0) {
        EXPECT_EQ(status, 100 + s.refusal) << "expected " << std::strerror(s.refusal) << " (0: saved)";
        if (existed) {
            EXPECT_EQ(zt::readFile(m.contentAt), before) << "a refused save changed the file";
        } else if (!m.contentAt.empty()) {
            EXPECT_FALSE(zt::fileExists(m.contentAt));
        }
    } else {
        ASSERT_EQ(status, 0) << "100 + errno: the I/O exception; 90: DOMLSException";
        if (m.descriptor >= 0) {
            const std::string all = m.pipe ? received : zt::readFile(m.contentAt);
            const std::string head = m.pipe ? "before\n" : before + "before\n";
            ASSERT_GT(all.size(), head.size() + 6) << all;
            EXPECT_EQ(all.substr(0, head.size()), head);
            EXPECT_EQ(all.substr(all.size() - 6), "after\n");
            EXPECT_EQ(parseText(all.substr(head.size(), all.size() - head.size() - 6), dir + "-doc.xml"),
                      kNew);
        } else if (m.fifo) {
            EXPECT_EQ(parseText(received, dir + "-received.xml"), kNew);
        } else if (!m.contentAt.empty()) {
            EXPECT_EQ(zt::parseFile(m.contentAt), kNew);
        }
        if (m.inode != 0) {
            EXPECT_EQ(statOf(m.contentAt).st_ino, m.inode) << "the file was replaced, not written";
        }
        if (s.check)
            s.check(m, owner);
    }
    EXPECT_EQ(zt::listDirectory(dir), m.names);
}

INSTANTIATE_TEST_SUITE_P(Cases, Shapes, ::testing::ValuesIn(shapes()), [](const auto& test) {
    return std::string(test.param.name) + (test.param.asUser ? "AsUser" : "AsRoot");
});

// ---- Every failure point, for each way of writing ---------------------------

enum class Way { Rename, InPlace, Device, Descriptor };

struct SweepCase {
    const char* name;
    Way way;
    std::size_t items;  // one block, or several megabytes
    int error;
    bool fallBack = false;  // a comment after the items: Xerces' serializer writes it
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// What the exception's text says for each operation that fails a save.
const std::map<std::string, std::string> kReported = {
    {"access", "cannot open"},
    {"check descriptor", "cannot open"},
    {"open directory", "cannot create a temporary file for"},
    {"create", "cannot create a temporary file for"},
    {"list attributes", "cannot give the file's extended attributes to the new file for"},
    {"chmod", "cannot give the file's permissions to the new file for"},
    {"write", "cannot write"},
    {"fsync", "cannot fsync the new file for"},
    {"link", "cannot name the new file for"},
    {"close", "cannot close the new file for"},
    {"rename", "cannot rename the new file over"},
    {"open", "cannot open"},
    {"truncate", "cannot empty"},
    {"empty", "cannot empty the new file for"},
    {"rewind", "cannot empty the new file for"},
    {"read", "cannot read the new file for"},
    {"copy", "cannot write"},
    {"fsync target", "cannot fsync"},
    {"close target", "cannot close"},
};

// Operations whose failure does not fail the save: write-back is a hint, the
// directory's sync and close come once the file is in place, and a temporary
// whose owner cannot be set makes the save write in place.
const std::set<std::string> kTolerated = {"write-back", "fsync directory", "close directory", "chown"};

class FailurePoints : public SaveTest, public ::testing::WithParamInterface<SweepCase> {};

// Fails the 1st, 2nd, ... file operation of a save in turn until a save runs
// through without reaching the failure. A failure before the target is
// written leaves it as it was; one while it is written in place may leave
// it cut, and is reported. Nothing is ever left behind. A document that the
// library's own serializer declines part-way is written again by Xerces'
// into the emptied temporary: a failed write of the part it throws away
// fails nothing.
TEST_P(FailurePoints, EachOneIsReportedAndLeavesNoTemporary)
{
    const SweepCase& c = GetParam();
    ZORVMiXMLWriter w(1.0);
    fill(w, c.items);
    if (c.fallBack) {
        DOMElement* root = w.GetRootElement();
        root->appendChild(root->getOwnerDocument()->createComment(u" Xerces' alone "));
    }
    const Node expected = filled(c.items);
    std::vector<std::string> names = {"out.xml"};
    if (c.way == Way::InPlace)
        names = {"other.xml", "out.xml"};

    int points = 0;
    int fatal = 0;
    std::set<std::string> kinds;
    for (int failAt = 1;; ++failAt) {
        ASSERT_LT(failAt, 10000) << "the sweep does not end";
        std::remove(path.c_str());
        std::remove((dir + "/other.xml").c_str());
        zt::writeFile(path, kPrevious);
        if (c.way == Way::InPlace) {
            ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
        }
        int fd = -1;
        std::string target = path;
        if (c.way == Way::Descriptor) {
            ASSERT_GE(fd = ::open(path.c_str(), O_WRONLY | O_APPEND), 0);
            target = "/dev/fd/" + std::to_string(fd);
        } else if (c.way == Way::Device) {
            target = "/dev/null";
        }
        Injection in;
        in.failAt = failAt;
        in.error = c.error;
        bool threw = false;
        std::string what;
        {
            Inject inject(in);
            try {
                w.Save(target);
            } catch (const XMLPlatformUtilsException& e) {
                threw = true;
                const auto* detail = dynamic_cast<const std::system_error*>(&e);
                ASSERT_NE(detail, nullptr) << "the I/O exception says nothing of what failed";
                EXPECT_EQ(detail->code().value(), c.error);
                what = detail->what();
            }
        }
        if (fd >= 0)
            ::close(fd);
        const std::string content = c.way == Way::Device ? kPrevious : zt::readFile(path);
        const std::string saved = c.way == Way::Descriptor && content.size() >= kPrevious.size()
                                      ? content.substr(kPrevious.size())
                                      : content;
        EXPECT_EQ(zt::listDirectory(dir), names) << "failing operation " << failAt;
        EXPECT_EQ(zt::listDirectory(tmp), std::vector<std::string>{}) << "failing operation " << failAt;
        if (in.failed.empty()) {  // the sweep has passed the last operation
            ASSERT_FALSE(threw) << what;
            if (c.way != Way::Device) {
                EXPECT_EQ(parseText(saved, dir + "-saved.xml"), expected);
            }
            points = failAt - 1;
            break;
        }
        kinds.insert(in.failed);
        const std::string where = "failing operation " + std::to_string(failAt) + " (" + in.failed + ")";
        const auto copyStarted = std::find_if(in.seen.begin(), in.seen.end(), [](const std::string& op) {
                                     return op == "truncate" || op == "copy";
                                 }) != in.seen.end();
        // A write of what the own serializer wrote before it declined.
        const auto restart = std::find(in.seen.begin(), in.seen.end(), "empty");
        const bool discarded = c.fallBack && in.failed == "write" && restart != in.seen.end() &&
                               failAt - 1 < restart - in.seen.begin();
        if (threw) {
            ++fatal;
            EXPECT_FALSE(discarded) << where << ": a write of bytes thrown away failed the save: " << what;
            ASSERT_TRUE(kReported.count(in.failed)) << where << ": " << what;
            EXPECT_NE(what.find(kReported.at(in.failed) + " '" + target + "'"), std::string::npos) << where << ": " << what;
            EXPECT_NE(what.find(std::strerror(c.error)), std::string::npos) << where << ": " << what;
            if (!copyStarted) {
                EXPECT_EQ(content, kPrevious) << where;
            }
        } else {
            EXPECT_TRUE(kTolerated.count(in.failed) || discarded) << where << " failed and the save reported success";
            if (c.way != Way::Device) {
                EXPECT_EQ(parseText(saved, dir + "-saved.xml"), expected) << where;
            }
        }
    }
    std::printf("[ SWEEP    ] %s: %d failure points, %d of them fail the save\n", c.name, points, fatal);

    std::set<std::string> all;
    switch (c.way) {
    case Way::Rename:
        all = {"access", "open directory", "create", "chown", "list attributes", "chmod", "write", "fsync",
               "link", "close", "rename", "fsync directory", "close directory"};
        break;
    case Way::InPlace:
        all = {"access", "open directory", "create", "write", "fsync", "open", "truncate", "read", "copy",
               "fsync target", "close target", "close directory"};
        break;
    case Way::Device:
        all = {"access", "open directory", "create", "write", "fsync", "open", "read", "copy", "close target",
               "close directory"};
        break;
    case Way::Descriptor:
        all = {"check descriptor", "open directory", "create", "write", "fsync", "read", "copy", "fsync target",
               "close directory"};
        break;
    }
    if (c.items > 10000)
        all.insert("write-back");
    if (c.fallBack) {
        all.insert("empty");
        all.insert("rewind");
    }
    EXPECT_EQ(kinds, all);
    expectSavesElsewhere(w, expected);
}

std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases;
    const std::pair<const char*, Way> ways[] = {
        {"Rename", Way::Rename}, {"HardLinks", Way::InPlace}, {"DevNull", Way::Device}, {"Descriptor", Way::Descriptor}};
    static std::vector<std::string> names;  // the cases point into it
    names.reserve(32);
    for (const auto& way : ways)
        for (const auto& size : {std::pair<const char*, std::size_t>{"OneBlock", 20}, {"ManyBlocks", 60000}})
            for (const auto& err : {std::pair<const char*, int>{"EIO", EIO}, {"ENOSPC", ENOSPC}}) {
                names.push_back(std::string(way.first) + size.first + err.first);
                cases.push_back({names.back().c_str(), way.second, size.second, err.second});
            }
    for (const auto& size : {std::pair<const char*, std::size_t>{"OneBlock", 20}, {"ManyBlocks", 60000}}) {
        names.push_back(std::string("RenameFallingBack") + size.first + "EIO");
        cases.push_back({names.back().c_str(), Way::Rename, size.second, EIO, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailurePoints, ::testing::ValuesIn(sweepCases()), zt::ByName());

// Refusals that turn the save to another way: the directory refuses the
// temporary or the rename (in place), the file system has no unnamed files
// (a named temporary). Each still saves and leaves nothing.
TEST_F(SaveTest, RefusalsTurnTheSaveToAnotherWay)
{
    struct Case {
        const char* operation;
        int error;
        bool inPlace;
    };
    for (const Case& c : {Case{"create", EACCES, true}, Case{"create", EPERM, true}, Case{"create", EOPNOTSUPP, false},
                          Case{"rename", EPERM, true}, Case{"rename", EBUSY, true}, Case{"chown", EPERM, true}}) {
        const std::string where = std::string(c.operation) + " " + std::strerror(c.error);
        existing(path, ::geteuid());
        const ino_t inode = statOf(path).st_ino;
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"New", L"n", w.GetRootElement());
        Injection in;
        in.only = c.operation;
        in.failAt = 1;
        in.error = c.error;
        {
            Inject inject(in);
            w.Save(path);
        }
        EXPECT_EQ(in.failed, c.operation) << where;
        EXPECT_EQ(zt::parseFile(path), kNew) << where;
        EXPECT_EQ(statOf(path).st_ino == inode, c.inPlace) << where;
        EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"out.xml"}) << where;
        EXPECT_EQ(zt::listDirectory(tmp), std::vector<std::string>{}) << where;
    }
}

// ---- Failures of the document and of the file system ------------------------

// Texts XML 1.0 cannot carry make the serializer fail, before any target is
// touched: a file (also through a link), a FIFO (never opened, so a reader
// would see nothing), /dev/null. The writer saves again once the text is gone.
TEST_F(SaveTest, UnserialisableTextRaisesBeforeTheTargetIsTouched)
{
    const std::string realDir = dir + "-real";
    ASSERT_EQ(::mkdir(realDir.c_str(), 0755), 0);
    zt::writeFile(realDir + "/real.xml", kPrevious);
    ASSERT_EQ(::symlink((realDir + "/real.xml").c_str(), (dir + "/link.xml").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
    for (const wchar_t* bad : {L"a\u0001b", L"\uFFFE", L"x\xD800y"}) {
        for (const std::string& target : {path, dir + "/link.xml", dir + "/pipe", std::string("/dev/null")}) {
            zt::writeFile(path, kPrevious);
            ZORVMiXMLWriter w(1.0);
            fill(w, 3000);  // large enough that the serializer has written blocks before it fails
            DOMElement* e = w.CreateChild(L"Bad", bad, w.GetRootElement());
            EXPECT_THROW(w.Save(target), DOMLSException) << target;
            EXPECT_EQ(zt::readFile(path), kPrevious);
            EXPECT_EQ(zt::readFile(realDir + "/real.xml"), kPrevious);
            EXPECT_EQ(zt::listDirectory(dir), (std::vector<std::string>{"link.xml", "out.xml", "pipe"}));
            EXPECT_EQ(zt::listDirectory(realDir), std::vector<std::string>{"real.xml"});
            w.GetRootElement()->removeChild(e);
            expectSavesElsewhere(w, filled(3000));
        }
    }
}

// A limit hit in the first block, in the last block, and one that the file
// just fits. Runs in a child process so that the limit does not outlive it.
TEST_F(SaveTest, FileSizeLimitAtTheFirstAndTheLastBlock)
{
    const std::size_t items = 12000;  // about 290 KB: several 64 KB blocks
    {
        ZORVMiXMLWriter w(1.0);
        fill(w, items);
        w.Save(path);
    }
    const rlim_t size = static_cast<rlim_t>(statOf(path).st_size);
    ASSERT_GT(size, 3u * 65536u);
    for (const rlim_t limit : {rlim_t{100}, size - 1, size}) {
        zt::writeFile(path, kPrevious);
        const bool fits = limit == size;
        const int status = inChild(false, [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{limit, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
                return 20;
            ZORVMiXMLWriter w(1.0);
            fill(w, items);
            const int saved = saveStatus([&] { w.Save(path); });
            if (saved != (fits ? 0 : 100 + EFBIG))
                return 21;
            r.rlim_cur = RLIM_INFINITY;  // the writer still saves once the limit is lifted
            ::setrlimit(RLIMIT_FSIZE, &r);
            w.Save(dir + "/after.xml");
            return 0;
        });
        ASSERT_EQ(status, 0) << "limit " << limit << " of " << size << " (21: wrong outcome)";
        ASSERT_EQ(::unlink((dir + "/after.xml").c_str()), 0);
        if (fits) {
            EXPECT_EQ(zt::parseFile(path), filled(items));
        } else {
            EXPECT_EQ(zt::readFile(path), kPrevious);
        }
        EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"out.xml"});
    }
}

// A device that refuses every write: the error reaches the caller.
TEST_F(SaveTest, WriteErrorOfADeviceIsReported)
{
    for (const std::size_t items : {std::size_t{0}, std::size_t{5000}}) {
        ZORVMiXMLWriter w(1.0);
        fill(w, items);
        try {
            w.Save(std::wstring(L"/dev/full"));
            ADD_FAILURE() << "no exception";
        } catch (const XMLPlatformUtilsException& e) {
            EXPECT_EQ(dynamic_cast<const std::system_error&>(e).code().value(), ENOSPC);
        }
    }
}

TEST_F(SaveTest, DirectoryAsTargetAndDirectoryThatDisappears)
{
    ZORVMiXMLWriter w(1.0);
    EXPECT_EQ(saveStatus([&] { w.Save(dir); }), 100 + EISDIR);

    const std::string sub = dir + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    w.CreateChild(L"First", L"1", w.GetRootElement());
    w.Save(sub + "/out.xml");
    const std::string saved = zt::readFile(sub + "/out.xml");
    ASSERT_EQ(::rename(sub.c_str(), (dir + "/moved").c_str()), 0);
    w.CreateChild(L"Second", L"2", w.GetRootElement());
    EXPECT_EQ(saveStatus([&] { w.Save(sub + "/out.xml"); }), 100 + ENOENT);
    EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{"moved"});
    EXPECT_EQ(zt::listDirectory(dir + "/moved"), std::vector<std::string>{"out.xml"});
    EXPECT_EQ(zt::readFile(dir + "/moved/out.xml"), saved);
    expectSavesElsewhere(w, Node("Document", {}, {V("First", "1"), V("Second", "2")}));
}

// ---- Depth --------------------------------------------------------------------

// A chain of `levels` elements under the root, built with the DOM directly
// (fast at any depth).
DOMElement* chain(ZORVMiXMLWriter& w, std::size_t levels)
{
    DOMElement* e = w.GetRootElement();
    for (std::size_t i = 0; i < levels; ++i)
        e = static_cast<DOMElement*>(e->appendChild(e->getOwnerDocument()->createElement(u"E")));
    return e;
}

TEST_F(SaveTest, TooDeepADocumentIsRefusedBeforeAnythingIsCreated)
{
    using zorv::detail::kMaxSaveDepth;
    {
        ZORVMiXMLWriter w(1.0);
        EXPECT_EQ(zorv::detail::documentDepth(w.GetRootElement()->getOwnerDocument()), 1u);
        chain(w, kMaxSaveDepth - 1);
        w.CreateChild(L"Side", w.GetRootElement());  // a second branch, shallower
        w.Save(path);
        // Read back with Xerces' parser, measured without recursion (the
        // tests' own tree of the file is built recursively).
        XercesDOMParser parser;
        parser.parse(path.c_str());
        ASSERT_EQ(parser.getErrorCount(), 0u);
        EXPECT_EQ(zorv::detail::documentDepth(parser.getDocument()), kMaxSaveDepth);
        const DOMElement* side = parser.getDocument()->getDocumentElement()->getLastElementChild();
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(zt::utf8(side->getTagName()), "Side");
        std::remove(path.c_str());
    }
    for (const std::size_t levels : {kMaxSaveDepth, std::size_t{100000}}) {
        ZORVMiXMLWriter w(1.0);
        chain(w, levels);
        for (const std::string& target : {path, std::string("/dev/stdout")}) {
            try {
                w.Save(target);
                ADD_FAILURE() << levels << " levels saved to " << target;
            } catch (const DOMLSException& e) {
                EXPECT_EQ(e.code, DOMLSException::SERIALIZE_ERR);
                const auto* detail = dynamic_cast<const std::length_error*>(&e);
                ASSERT_NE(detail, nullptr);
                const std::string what = detail->what();
                EXPECT_NE(what.find(std::to_string(levels + 1) + " levels deep"), std::string::npos) << what;
                EXPECT_NE(what.find("at most " + std::to_string(kMaxSaveDepth)), std::string::npos) << what;
            }
        }
        EXPECT_TRUE(zt::listDirectory(dir).empty());
    }
}

// ---- A process killed while saving ----------------------------------------------

// Killed at the 100th block of a document of about 40 MB, the save leaves
// the old file as it was and nothing beside it or in $TMPDIR, both for the
// rename and for the write in place.
TEST_F(SaveTest, KilledInTheMiddleLeavesTheOldFileAndNothingElse)
{
    for (const bool hardLinks : {false, true}) {
        std::remove((dir + "/other.xml").c_str());
        zt::writeFile(path, kPrevious);
        if (hardLinks) {
            ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
        }
        const int status = inChild(false, [&] {
            ZORVMiXMLWriter w(1.0);
            fill(w, 1000000);
            Injection in;
            in.killAtWrite = 20;  // some megabytes in, whatever the serializer's chunk (64 to 256 KiB)
            Inject inject(in);
            w.Save(path);
            return 0;
        });
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_EQ(zt::readFile(path), kPrevious);
        const std::vector<std::string> names =
            hardLinks ? std::vector<std::string>{"other.xml", "out.xml"} : std::vector<std::string>{"out.xml"};
        EXPECT_EQ(zt::listDirectory(dir), names);
        EXPECT_EQ(zt::listDirectory(tmp), std::vector<std::string>{});
    }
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
        const Node got = zt::parseFile(path);
        ASSERT_TRUE(got == docA || got == docB) << "round " << round << ": a mix of the two";
        seen.insert(got == docA ? "a" : "b");
        ASSERT_EQ(zt::listDirectory(dir), std::vector<std::string>{"out.xml"}) << "round " << round;
    }
    std::printf("[ RACES    ] last saver of a round: %s\n", seen.size() == 2 ? "both seen" : "one seen");
}

// ---- The overloads ----------------------------------------------------------------

template <class Arg, class = void>
struct CanSave : std::false_type {};
template <class Arg>
struct CanSave<Arg, std::void_t<decltype(std::declval<ZORVMiXMLWriter&>().Save(std::declval<Arg>()))>>
    : std::true_type {};

// Each of these compiles, unambiguously.
static_assert(CanSave<std::nullptr_t>::value, "Save(nullptr)");
static_assert(CanSave<const wchar_t (&)[8]>::value, "Save(L\"out.xml\")");
static_assert(CanSave<const char (&)[8]>::value, "Save(\"out.xml\")");
static_assert(CanSave<wchar_t*>::value && CanSave<std::wstring>::value && CanSave<std::string>::value,
              "Save of each path type");
// The constructor converts, as its declaration in the contract does.
static_assert(std::is_convertible<double, ZORVMiXMLWriter>::value, "ZORVMiXMLWriter w = 2.0;");

TEST_F(SaveTest, OverloadsTakeWideAndUtf8Paths)
{
    ZORVMiXMLWriter w = 2.0;
    try {
        w.Save(nullptr);  // the wide pointer form: refused, not a std::string from null
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Save"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("path"), std::string::npos) << e.what();
    }
    const std::string utf8 = "Pi\xC3\xA8" "ce \xE2\x88\x85 \xF0\x9F\x94\xA9.xml";
    w.Save(dir + "/" + utf8);
    EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{utf8});
    std::remove((dir + "/" + utf8).c_str());
    w.Save(zt::wide(dir + "/" + utf8));
    EXPECT_EQ(zt::listDirectory(dir), std::vector<std::string>{utf8});
    EXPECT_EQ(zt::parseFile(dir + "/" + utf8), Node("Document"));
    EXPECT_EQ(saveStatus([&] { w.Save(std::string()); }), 100 + ENOENT);
}

} // namespace
