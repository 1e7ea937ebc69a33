// SPDX-License-Identifier: Apache-2.0
// The backups of saves in place: after any number of kills one backup, the
// last whole document; a successful save removes what killed saves left;
// long names get the documented, visible backup name.
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "SaveFixture.h"

using namespace zorv::test::save;

namespace {

// The backups of the file named `name` in `dirs`: "NAME.zorv-" or, in
// $TMPDIR, "NAME.DEV-INO.zorv-", then ten letters.
std::vector<std::string> backupsOf(const std::string& name, const std::vector<std::string>& dirs)
{
    std::vector<std::string> found;
    for (const std::string& d : dirs)
        for (const std::string& n : zorv::test::listDirectory(d))
            if (n.size() >= name.size() + 16 && n.compare(0, name.size(), name) == 0 &&
                n.compare(n.size() - 16, 6, ".zorv-") == 0)
                found.push_back(d + "/" + n);
    return found;
}

// Three saves in place killed one after the other while they write the file
// (two links as root, a directory without write right as user 65534, whose
// backups go to $TMPDIR): one backup is left, holding the document from
// before the first kill, however torn the file; the next successful save
// removes it.
TEST_F(SaveTest, KilledSavesLeaveOneWholeBackupThatASuccessRemoves)
{
    std::string old = kPrevious;
    while (old.size() < std::size_t{256} * 1024)
        old += "<!-- the previous content, to be found whole after the kills -->\n";
    for (const bool asUser : {false, true}) {
        const std::string where = asUser ? "as 65534, no write right" : "as root, two links";
        ::chmod(dir.c_str(), 0755);
        for (const std::string& n : zorv::test::listDirectory(dir))
            std::remove((dir + "/" + n).c_str());
        zorv::test::writeFile(path, old);
        if (asUser) {
            ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
            ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
        } else {
            ASSERT_EQ(::link(path.c_str(), (dir + "/other.xml").c_str()), 0);
        }
        for (const int killAt : {3, 1, 2}) {
            const int status = inChild(asUser, [&] {
                ZORVMiXMLWriter w(1.0);
                fill(w, 100000 + static_cast<std::size_t>(killAt)); // about 4 MB
                Injection in;
                in.killOp = "copy";
                in.killAt = killAt;
                Inject inject(in);
                w.Save(path);
                return 0;
            });
            EXPECT_EQ(status, 128 + SIGKILL) << where;
            const std::vector<std::string> backups = backupsOf("out.xml", {dir, tmp});
            ASSERT_EQ(backups.size(), 1u) << where << ", killed at copy " << killAt;
            EXPECT_EQ(zorv::test::readFile(backups[0]), old) << where << ", killed at copy " << killAt;
        }
        std::printf("[ KILLED   ] %s: after 3 kills %zu backup, holding the %zu bytes from before them\n",
                    where.c_str(), backupsOf("out.xml", {dir, tmp}).size(), old.size());
        EXPECT_EQ(inChild(asUser,
                          [&] {
                              ZORVMiXMLWriter w(1.0);
                              fill(w, 10);
                              return saveStatus([&] { w.Save(path); });
                          }),
                  0)
            << where;
        EXPECT_EQ(zorv::test::parseFile(path), filled(10)) << where;
        EXPECT_EQ(backupsOf("out.xml", {dir, tmp}), std::vector<std::string>{}) << where;
    }
    ::chmod(dir.c_str(), 0755);
}

// A name too long for ".zorv-" and ten letters after it: the backup takes
// as much of the name as fits, cut between characters, visible beside the
// file.
TEST_F(SaveTest, ALongNameGetsAVisibleBackupName)
{
    std::string name(238, 'n');
    name += "\xC3\xA9\xC3\xA9\xC3\xA9x.xml"; // 249 bytes, the first "é" across the cut
    const std::string file = dir + "/" + name;
    zorv::test::writeFile(file, kPrevious);
    ASSERT_EQ(::link(file.c_str(), (dir + "/other.xml").c_str()), 0);
    EXPECT_EQ(inChild(false,
                      [&] {
                          ZORVMiXMLWriter w(1.0);
                          Injection in;
                          in.killOp = "copy";
                          in.killAt = 1;
                          Inject inject(in);
                          w.Save(file);
                          return 0;
                      }),
              128 + SIGKILL);
    std::vector<std::string> backups;
    for (const std::string& n : zorv::test::listDirectory(dir))
        if (n != name && n != "other.xml")
            backups.push_back(n);
    ASSERT_EQ(backups.size(), 1u);
    const std::string& backup = backups[0];
    EXPECT_EQ(backup.size(), static_cast<std::size_t>(NAME_MAX) - 1) << backup; // the cut falls inside an "é"
    EXPECT_EQ(backup.compare(0, 238, name, 0, 238), 0) << backup;
    EXPECT_EQ(backup.compare(238, 6, ".zorv-"), 0) << backup;
    EXPECT_NE(backup[0], '.');
    EXPECT_EQ(zorv::test::readFile(dir + "/" + backup), kPrevious);
    std::remove((dir + "/" + backup).c_str());
}

} // namespace
