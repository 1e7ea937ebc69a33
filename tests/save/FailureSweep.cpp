// SPDX-License-Identifier: Apache-2.0
// The failure sweep: every file operation of a save failed in turn, for each
// way of writing; the refusals that turn a save to another way; the failures
// that a save must report or must survive, one a row.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "SaveFixture.h"

XERCES_CPP_NAMESPACE_USE
using namespace zorv::test::save;

namespace {

// ---- Every failure point, for each way of writing ---------------------------

enum class Way { Rename, InPlace, Device, Descriptor }; // as the save's own

struct SweepCase {
    const char* name;
    Way way;
    std::size_t items; // one block, or several megabytes
    int error;
    bool fallBack = false; // a comment after the items: Xerces' serializer writes it
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// What the exception's text says for each operation that fails a save.
const std::map<std::string, std::string> kReported = {
    {"open directory", "cannot open"},
    {"check directory", "cannot open"},
    {"look", "cannot open"},
    {"access", "cannot open"},
    {"check descriptor", "cannot open"},
    {"open temporary directory", "cannot create a temporary file for"},
    {"create", "cannot create a temporary file for"},
    {"chmod temporary", "cannot create a temporary file for"},
    {"list attributes", "cannot give the file's extended attributes to the new file for"},
    {"chmod", "cannot give the file's permissions to the new file for"},
    {"write", "cannot write"},
    {"fsync", "cannot fsync the new file for"},
    {"link", "cannot name the new file for"},
    {"close", "cannot close the new file for"},
    {"rename", "cannot rename the new file over"},
    {"open", "cannot open"},
    {"lock", "cannot lock"},
    {"create backup", "cannot create the backup of"},
    {"chmod backup", "cannot create the backup of"},
    {"read target", "cannot read, to back it up,"},
    {"backup", "cannot write the backup of"},
    {"fsync backup", "cannot fsync the backup of"},
    {"link backup", "cannot name the backup of"},
    {"reserve", "cannot reserve the room for the new content of"},
    {"truncate", "cannot cut to its new size"},
    {"empty", "cannot empty the new file for"},
    {"rewind", "cannot empty the new file for"},
    {"read", "cannot read the new file for"},
    {"copy", "cannot write"},
    {"fsync target", "cannot fsync"},
    {"close target", "cannot close"},
};

// Operations whose failure does not fail the save: write-back is a hint, the
// directory's sync and close come once the file is in place, as do the
// backup's removal and, after the file is synced, its close; a temporary
// whose owner cannot be set makes the save write in place.
bool tolerated(Way way, const std::string& op)
{
    static const std::set<std::string> always = {"write-back", "fsync directory", "chown", "fsync backup directory",
                                                 "unlink backup"};
    return always.count(op) != 0 || (way == Way::InPlace && op == "close target");
}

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
        zorv::test::writeFile(path, kPrevious);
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
        const std::string content = c.way == Way::Device ? kPrevious : zorv::test::readFile(path);
        const std::string saved = c.way == Way::Descriptor && content.size() >= kPrevious.size()
                                      ? content.substr(kPrevious.size())
                                      : content;
        std::vector<std::string> listed = zorv::test::listDirectory(dir);
        if (in.failed == "unlink backup" && listed.size() == names.size() + 1 &&
            listed.back().compare(0, 13, "out.xml.zorv-") == 0) {
            // A backup that could not be removed after the save stays.
            EXPECT_EQ(zorv::test::readFile(dir + "/" + listed.back()), kPrevious);
            std::remove((dir + "/" + listed.back()).c_str());
            listed.pop_back();
        }
        EXPECT_EQ(listed, names) << "failing operation " << failAt;
        EXPECT_EQ(zorv::test::listDirectory(tmp), std::vector<std::string>{}) << "failing operation " << failAt;
        if (in.failed.empty()) { // the sweep has passed the last operation
            ASSERT_FALSE(threw) << what;
            if (c.way != Way::Device) {
                EXPECT_EQ(parseText(saved, dir + "-saved.xml"), expected);
            }
            points = failAt - 1;
            break;
        }
        kinds.insert(in.failed);
        const std::string where = "failing operation " + std::to_string(failAt) + " (" + in.failed + ")";
        const auto copyStarted = std::find_if(in.seen.begin(), in.seen.end(),
                                              [](const std::string& op) { return op == "copy"; }) != in.seen.end();
        // A write of what the own serializer wrote before it declined.
        const auto restart = std::find(in.seen.begin(), in.seen.end(), "empty");
        const bool discarded = c.fallBack && in.failed == "write" && restart != in.seen.end() &&
                               failAt - 1 < restart - in.seen.begin();
        if (threw) {
            ++fatal;
            EXPECT_FALSE(discarded) << where << ": a write of bytes thrown away failed the save: " << what;
            ASSERT_TRUE(kReported.count(in.failed)) << where << ": " << what;
            EXPECT_NE(what.find(kReported.at(in.failed) + " '" + target + "'"), std::string::npos)
                << where << ": " << what;
            EXPECT_NE(what.find(std::strerror(c.error)), std::string::npos) << where << ": " << what;
            if (c.way == Way::Rename || c.way == Way::InPlace) {
                // Put back, where writing the file had begun.
                EXPECT_EQ(content, kPrevious) << where;
                EXPECT_NE(what.find("; the file at the path is unchanged"), std::string::npos) << where << ": " << what;
            } else if (!copyStarted) {
                EXPECT_EQ(content, kPrevious) << where;
            }
        } else {
            EXPECT_TRUE(tolerated(c.way, in.failed) || discarded) << where << " failed and the save reported success";
            if (c.way != Way::Device) {
                EXPECT_EQ(parseText(saved, dir + "-saved.xml"), expected) << where;
            }
        }
    }
    std::printf("[ SWEEP    ] %s: %d failure points, %d of them fail the save\n", c.name, points, fatal);

    std::set<std::string> all;
    const std::set<std::string> resolving = {"open directory", "check directory", "look"};
    switch (c.way) {
    case Way::Rename:
        all = {"access", "create", "chmod temporary", "chown",  "list attributes", "chmod", "write",
               "fsync",  "link",   "close",           "rename", "fsync directory"};
        break;
    case Way::InPlace:
        all = {"access",
               "create",
               "chmod temporary",
               "write",
               "fsync",
               "open",
               "lock",
               "create backup",
               "chmod backup",
               "read target",
               "backup",
               "fsync backup",
               "link backup",
               "fsync backup directory",
               "reserve",
               "read",
               "copy",
               "truncate",
               "fsync target",
               "unlink backup",
               "close target"};
        break;
    case Way::Device:
        all = {"access", "create", "chmod temporary", "write", "fsync", "open", "read", "copy", "close target"};
        break;
    case Way::Descriptor:
        all = {"check descriptor",
               "open temporary directory",
               "create",
               "chmod temporary",
               "write",
               "fsync",
               "lock",
               "read",
               "copy",
               "fsync target"};
        break;
    }
    if (c.way != Way::Descriptor)
        all.insert(resolving.begin(), resolving.end());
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
    const std::pair<const char*, Way> ways[] = {{"Rename", Way::Rename},
                                                {"HardLinks", Way::InPlace},
                                                {"DevNull", Way::Device},
                                                {"Descriptor", Way::Descriptor}};
    static std::vector<std::string> names; // the cases point into it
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

INSTANTIATE_TEST_SUITE_P(Cases, FailurePoints, ::testing::ValuesIn(sweepCases()), zorv::test::ByName());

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
        EXPECT_EQ(zorv::test::parseFile(path), kNew) << where;
        EXPECT_EQ(statOf(path).st_ino == inode, c.inPlace) << where;
        EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"}) << where;
        EXPECT_EQ(zorv::test::listDirectory(tmp), std::vector<std::string>{}) << where;
    }
}

// A save in place whose copy fails and whose putting back fails too keeps
// the previous content in the backup, and says where.
TEST_F(SaveTest, FailedRestoreNamesTheBackup)
{
    existing(path, ::geteuid());
    ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
    ZORVMiXMLWriter w(1.0);
    fill(w, 60000);
    Injection in;
    in.only = "copy";
    in.failAt = 2;
    in.error = ENOSPC;
    in.failAlso = "restore";
    std::string what;
    {
        Inject inject(in);
        what = saveMessage([&] { w.Save(path); });
    }
    ASSERT_EQ(in.failed, "copy");
    std::vector<std::string> names = zorv::test::listDirectory(dir);
    ASSERT_EQ(names.size(), 3u) << what;
    const std::string backup = dir + "/" + names[2];
    EXPECT_EQ(names[2].compare(0, 13, "out.xml.zorv-"), 0) << names[2];
    EXPECT_EQ(zorv::test::readFile(backup), kPrevious);
    EXPECT_EQ(statOf(backup).st_mode & 07777, 0600u);
    EXPECT_NE(what.find("its previous content is kept in '" + backup + "'"), std::string::npos) << what;
    std::remove(backup.c_str());
}

// A failed write of a "user." attribute fails the save (only the "security."
// and "trusted." names may be left out), and the old file stays as it was.
TEST_F(SaveTest, FailedWriteOfAUserAttributeFailsTheSave)
{
    existing(path, ::geteuid());
    if (::setxattr(path.c_str(), "user.zorv", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user. extended attributes here: " << std::strerror(errno);
    }
    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"New", L"n", w.GetRootElement());
    Injection in;
    in.only = "write attribute";
    in.failAt = 1;
    in.error = ENOSPC;
    int status = 0;
    {
        Inject inject(in);
        status = saveStatus([&] { w.Save(path); });
    }
    EXPECT_EQ(in.failed, "write attribute");
    EXPECT_EQ(status, 100 + ENOSPC);
    EXPECT_EQ(zorv::test::readFile(path), kPrevious);
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"});
}

// The directory synced after the rename is the one that holds the target
// (not $TMPDIR, not the current one), for a new file and a replaced one.
TEST_F(SaveTest, TheDirectorySyncedAfterTheRenameIsTheTargets)
{
    const std::string sub = dir + "/sub";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const ino_t target = statOf(sub).st_ino;
    for (int round = 0; round < 2; ++round) {
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"New", L"n", w.GetRootElement());
        std::vector<ino_t> synced;
        Injection in;
        in.watch = [&](const char* op, int fd) {
            struct stat st;
            if (std::strcmp(op, "fsync directory") == 0 && ::fstat(fd, &st) == 0)
                synced.push_back(st.st_ino);
        };
        {
            Inject inject(in);
            w.Save(sub + "/out.xml");
        }
        EXPECT_EQ(synced, std::vector<ino_t>{target}) << "round " << round;
        EXPECT_EQ(zorv::test::parseFile(sub + "/out.xml"), kNew);
    }
}

// Where the file system has no unnamed files, the named temporary is made
// with O_EXCL: a file already at the name it drew (another user's, planted)
// is neither opened nor changed, and the save draws another name.
TEST_F(SaveTest, NamedTemporaryNeverOpensAFileAlreadyThere)
{
    const std::string planted = dir + "/.zorv-aaaaaaaaaa.tmp";
    zorv::test::writeFile(planted, "planted");
    ASSERT_EQ(::chown(planted.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"New", L"n", w.GetRootElement());
    Injection in;
    in.only = "create";
    in.failAt = 1;
    in.error = EOPNOTSUPP;
    in.names = {"aaaaaaaaaa", "bbbbbbbbbb"};
    {
        Inject inject(in);
        w.Save(path);
    }
    EXPECT_TRUE(in.names.empty()) << "the second name was not drawn";
    EXPECT_EQ(zorv::test::readFile(planted), "planted");
    EXPECT_EQ(statOf(planted).st_uid, kUser);
    EXPECT_EQ(zorv::test::parseFile(path), kNew);
    EXPECT_EQ(zorv::test::listDirectory(dir), (std::vector<std::string>{".zorv-aaaaaaaaaa.tmp", "out.xml"}));
}

// Named temporaries (a file system without O_TMPFILE) are 0600 while the
// document is written into them, whatever the umask, and a new file gets
// the umask's mode only as it takes the target's name; the temporary and
// the backup of a write in place stay 0600 throughout.
TEST_F(SaveTest, TemporariesAre0600UntilTheyReplaceTheTarget)
{
    const mode_t before = ::umask(022);
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        for (const int shape : {0, 1, 2}) { // new file, one link, two links
            const std::string where = "umask " + std::to_string(mask) + " shape " + std::to_string(shape);
            ::umask(mask);
            std::remove(path.c_str());
            std::remove((dir + "/other.xml").c_str());
            if (shape > 0)
                existing(path, ::geteuid(), 0644);
            if (shape > 1) {
                ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
            }
            ZORVMiXMLWriter w(1.0);
            fill(w, 20000);
            std::map<std::string, mode_t> modes; // every temporary or backup seen, its most open mode
            Injection in;
            in.only = "create";
            in.failAt = 1;
            in.error = EOPNOTSUPP;
            in.watch = [&](const char* op, int) {
                if (std::strcmp(op, "write") != 0 && std::strcmp(op, "copy") != 0 && std::strcmp(op, "fsync") != 0)
                    return;
                for (const std::string& d : {dir, tmp})
                    for (const std::string& name : zorv::test::listDirectory(d)) {
                        struct stat st;
                        if (name.find(".zorv-") != std::string::npos && ::lstat((d + "/" + name).c_str(), &st) == 0)
                            modes[name] |= st.st_mode & 07777;
                    }
            };
            {
                Inject inject(in);
                w.Save(path);
            }
            EXPECT_FALSE(modes.empty()) << where;
            for (const auto& [name, mode] : modes)
                EXPECT_EQ(mode, 0600u) << where << ": " << name;
            EXPECT_EQ(statOf(path).st_mode & 07777, shape == 0 ? 0666 & ~mask : 0644u) << where;
            EXPECT_EQ(zorv::test::parseFile(path), filled(20000)) << where;
        }
    }
    ::umask(before);
}

} // namespace
