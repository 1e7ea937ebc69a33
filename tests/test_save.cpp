// Saving: failures are reported, and a failed save never destroys what was
// at the path.
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "TestSupport.h"

XERCES_CPP_NAMESPACE_USE
using zt::Node;
using zt::V;

namespace {

// Each test gets its own directory, so "nothing else was created" can be
// checked by listing it.
class Save : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = zt::tempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        path = dir + "/out.xml";
    }

    std::vector<std::string> entries() const { return zt::listDirectory(dir); }

    static mode_t modeOf(const std::string& p)
    {
        struct stat st;
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    // A document of about `bytes` bytes.
    static void fill(ZORVMiXMLWriter& w, size_t bytes)
    {
        for (size_t i = 0; i < bytes / 40 + 1; ++i)
            w.CreateChild(L"Item", L"0123456789", w.GetRootElement());
    }

    std::string dir;
    std::string path;
    const std::string previous = "<?xml version=\"1.0\"?><Document><Old/></Document>\n";
};

TEST_F(Save, NullPathIsRefused)
{
    ZORVMiXMLWriter w(1.0);
    try {
        w.Save(static_cast<wchar_t*>(nullptr));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Save"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("path"), std::string::npos) << e.what();
    }
}

// Texts XML 1.0 cannot carry make the serializer fail: the failure reaches
// the caller, the previous file survives whole, no temporary is left, and the
// writer saves again once the text is gone.
TEST_F(Save, UnserialisableTextRaisesAndKeepsThePreviousFile)
{
    const wchar_t* badValues[] = {L"a\u0001b", L"\uFFFE", L"x\xD800y"};
    for (const wchar_t* bad : badValues) {
        zt::writeFile(path, previous);
        ZORVMiXMLWriter w(1.0);
        fill(w, 20000);  // large enough that the serializer has written blocks before it fails
        DOMElement* e = w.CreateChild(L"Bad", bad, w.GetRootElement());
        EXPECT_THROW(w.Save(zt::wide(path)), DOMLSException);
        EXPECT_EQ(zt::readFile(path), previous);
        EXPECT_EQ(entries(), std::vector<std::string>{"out.xml"});
        w.GetRootElement()->removeChild(e);
        w.Save(zt::wide(path));
        EXPECT_EQ(zt::parseFile(path).children.size(), 20000u / 40 + 1);
    }
}

// A write that fails part-way (here: past the file-size limit) is reported,
// and the previous file survives. Runs in a child process so that the limit
// does not outlive the test.
TEST_F(Save, FailedWriteRaisesAndKeepsThePreviousFile)
{
    zt::writeFile(path, previous);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int status = 10;
        try {
            ZORVMiXMLWriter w(1.0);
            fill(w, 100000);
            w.Save(zt::wide(path));
            status = 11;  // reported success
        } catch (const XMLPlatformUtilsException&) {
            status = 0;
        } catch (...) {
            status = 12;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: the failed write was reported as success";
    EXPECT_EQ(zt::readFile(path), previous);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.xml"});
}

TEST_F(Save, MissingDirectoryRaisesAndCreatesNothing)
{
    ZORVMiXMLWriter w(1.0);
    EXPECT_THROW(w.Save(zt::wide(dir + "/missing/out.xml")), XMLPlatformUtilsException);
    EXPECT_TRUE(entries().empty());
    w.Save(zt::wide(path));
    EXPECT_EQ(zt::parseFile(path), Node("Document"));
}

TEST_F(Save, DirectoryWithoutWriteRightRaises)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    ZORVMiXMLWriter w(1.0);
    EXPECT_THROW(w.Save(zt::wide(path)), XMLPlatformUtilsException);
    ::chmod(dir.c_str(), 0755);
    EXPECT_TRUE(entries().empty());
}

TEST_F(Save, ExistingFileKeepsItsPermissionBits)
{
    zt::writeFile(path, previous);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ZORVMiXMLWriter w(1.0);
    w.Save(zt::wide(path));
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(zt::parseFile(path), Node("Document"));
}

TEST_F(Save, NewFileTakesTheUmask)
{
    const mode_t old = ::umask(027);
    ZORVMiXMLWriter w(1.0);
    w.Save(zt::wide(path));
    ::umask(old);
    EXPECT_EQ(modeOf(path), 0640u);
}

TEST_F(Save, SymbolicLinkReplacesTheFileItPointsTo)
{
    const std::string real = dir + "/real.xml";
    zt::writeFile(real, previous);
    ASSERT_EQ(::symlink("real.xml", path.c_str()), 0);
    const std::string dangling = dir + "/dangling.xml";
    ASSERT_EQ(::symlink("created.xml", dangling.c_str()), 0);

    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"New", L"n", w.GetRootElement());
    w.Save(zt::wide(path));
    w.Save(zt::wide(dangling));

    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const Node expected("Document", {}, {V("New", "n")});
    EXPECT_EQ(zt::parseFile(real), expected);
    EXPECT_EQ(zt::parseFile(dir + "/created.xml"), expected);
    EXPECT_EQ(entries(), (std::vector<std::string>{"created.xml", "dangling.xml", "out.xml", "real.xml"}));
}

// A FIFO cannot be replaced: it is written in place, and stays a FIFO.
TEST_F(Save, FifoIsWrittenInPlace)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = zt::readFile(path); });
    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"Piped", L"p", w.GetRootElement());
    w.Save(zt::wide(path));
    reader.join();
    EXPECT_NE(received.find("<Piped Value=\"p\"/>"), std::string::npos) << received;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(), std::vector<std::string>{"out.xml"});
}

TEST_F(Save, CharacterDeviceIsWrittenInPlace)
{
    ZORVMiXMLWriter w(1.0);
    w.Save(std::wstring(L"/dev/null"));
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A device that refuses every write: the error reaches the caller, however
// the serializer is in the middle of its work.
TEST_F(Save, WriteErrorOfADeviceIsReported)
{
    ZORVMiXMLWriter w(1.0);
    fill(w, 200000);
    EXPECT_THROW(w.Save(std::wstring(L"/dev/full")), XMLPlatformUtilsException);
    ZORVMiXMLWriter small(1.0);
    EXPECT_THROW(small.Save(std::wstring(L"/dev/full")), XMLPlatformUtilsException);
}

TEST_F(Save, NonAsciiPathIsUsedAsUtf8)
{
    ZORVMiXMLWriter w(1.0);
    w.Save(zt::wide(dir + "/Pi\xC3\xA8" "ce \xE2\x88\x85.xml"));
    EXPECT_EQ(entries(), std::vector<std::string>{"Pi\xC3\xA8" "ce \xE2\x88\x85.xml"});
}

} // namespace
