// SPDX-License-Identifier: Apache-2.0
// The Windows save: a table of targets (new file, one link, two hard links,
// read-only, hidden, a file open elsewhere without FILE_SHARE_DELETE, a
// missing folder, a long path, a name in several scripts, NUL), the paths'
// conversions, and a sweep that fails each Win32 call of each way through
// the seam. Saves go into %TEMP%. Built with the library's sources and the
// seam compiled in (ZORV_FILE_FAULTS), like the POSIX save's tests.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include "TestSupport.h"
#include "ZORVMiXMLWriter.h"

XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;

// ---- The seam ------------------------------------------------------------------

namespace {

struct Injection {
    int failAt = 0; // the n-th operation (from 1) fails with `error`
    int error = 0;
    std::string failName; // and the first `failTimes` operations of this name
    int failTimes = 0;
    std::vector<std::string> seen;
    std::string failed;
};
Injection* g_injection = nullptr;

} // namespace

namespace zorv::faults {

int fileFault(const char* operation, int)
{
    if (g_injection == nullptr)
        return 0;
    g_injection->seen.emplace_back(operation);
    if (g_injection->failTimes > 0 && g_injection->failName == operation) {
        --g_injection->failTimes;
        g_injection->failed = operation;
        return g_injection->error;
    }
    if (static_cast<int>(g_injection->seen.size()) == g_injection->failAt) {
        g_injection->failed = operation;
        return g_injection->error;
    }
    return 0;
}

void fileName(char*, std::size_t) {}

} // namespace zorv::faults

namespace {

struct Inject {
    explicit Inject(Injection& in) { g_injection = &in; }
    ~Inject() { g_injection = nullptr; }
};

// ---- Helpers --------------------------------------------------------------------

const std::string kPrevious = "<?xml version=\"1.0\"?>\n<Document><Old/></Document>\n";
const Node kNew("Document", {}, {V("New", "v")});

void fillNew(ZORVMiXMLWriter& w) { w.CreateChild(L"New", L"v", w.GetRootElement()); }

// A folder of the test's own in %TEMP%, UTF-8 with '/'.
std::string freshDir(const std::string& name)
{
    static int counter = 0;
    const std::string dir = zorv::test::tempPath(name + "-" + std::to_string(++counter));
    EXPECT_TRUE(::CreateDirectoryW(zorv::test::wide(dir).c_str(), nullptr));
    return dir;
}

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesW(zorv::test::wide(path).c_str()); }

BY_HANDLE_FILE_INFORMATION infoOf(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE h = ::CreateFileW(zorv::test::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::GetFileInformationByHandle(h, &info);
        ::CloseHandle(h);
    }
    return info;
}

DWORD g_indexBefore = 0; // the OneLink row's file, before the save

// What a failed save raised: its Windows error code, or 0 for success.
struct Outcome {
    bool threw = false;
    int code = 0;
    bool systemCategory = false;
    bool xercesIo = false;
    std::string what;
};

Outcome save(const std::function<void(ZORVMiXMLWriter&)>& call)
{
    ZORVMiXMLWriter w(1.0);
    fillNew(w);
    Outcome o;
    try {
        call(w);
    } catch (const XMLPlatformUtilsException& e) {
        o.threw = true;
        o.xercesIo = true;
        if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
            o.code = s->code().value();
            o.systemCategory = s->code().category() == std::system_category();
            o.what = s->what();
        }
    }
    return o;
}

Outcome saveTo(const std::string& path)
{
    return save([&](ZORVMiXMLWriter& w) { w.Save(zorv::test::wide(path)); });
}

// The names in `dir` that a save leaves besides the files of the test.
std::vector<std::string> leftovers(const std::string& dir)
{
    std::vector<std::string> left;
    for (const std::string& n : zorv::test::listDirectory(dir))
        if (n.rfind(".zorv-", 0) == 0)
            left.push_back(n);
    return left;
}

// ---- The table ---------------------------------------------------------------------

struct Row {
    const char* name;
    // Prepares the folder and returns the path to save to.
    std::function<std::string(const std::string& dir)> prepare;
    int code; // the Windows error expected, 0 for a save that succeeds
    // Checks what the save left; `dir` is the row's folder.
    std::function<void(const std::string& dir, const std::string& path)> check;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class WindowsSaveTable : public testing::TestWithParam<Row> {};

TEST_P(WindowsSaveTable, SavesOrRefusesAsItsRowSays)
{
    const Row& row = GetParam();
    const std::string dir = freshDir(row.name);
    const std::string path = row.prepare(dir);
    const Outcome o = saveTo(path);
    if (row.code == 0) {
        EXPECT_FALSE(o.threw) << o.what;
    } else {
        ASSERT_TRUE(o.threw);
        EXPECT_TRUE(o.xercesIo);
        EXPECT_TRUE(o.systemCategory) << o.what;
        EXPECT_EQ(o.code, row.code) << o.what;
    }
    row.check(dir, path);
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

void savedNew(const std::string&, const std::string& path) { EXPECT_EQ(zorv::test::parseFile(path), kNew); }

std::string existing(const std::string& dir)
{
    zorv::test::writeFile(dir + "/doc.xml", kPrevious);
    return dir + "/doc.xml";
}

// A handle on `path` held by a reader that shares reading and writing but
// not deletion (as many editors and viewers open a file), released after
// `holdFor`.
void holdWithoutShareDelete(const std::string& path, std::chrono::milliseconds holdFor)
{
    HANDLE h = ::CreateFileW(zorv::test::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread([h, holdFor] {
        std::this_thread::sleep_for(holdFor);
        ::CloseHandle(h);
    }).detach();
}

const Row kRows[] = {
    {"NewFile", [](const std::string& dir) { return dir + "/doc.xml"; }, 0, savedNew},
    {"OneLink",
     [](const std::string& dir) {
         const std::string path = existing(dir);
         g_indexBefore = infoOf(path).nFileIndexLow;
         return path;
     },
     0,
     [](const std::string&, const std::string& path) {
         // Renamed over: a new file in the old one's place.
         EXPECT_EQ(zorv::test::parseFile(path), kNew);
         EXPECT_EQ(infoOf(path).nNumberOfLinks, 1u);
         EXPECT_NE(infoOf(path).nFileIndexLow, g_indexBefore);
     }},
    {"TwoHardLinks",
     [](const std::string& dir) {
         const std::string path = existing(dir);
         EXPECT_TRUE(
             ::CreateHardLinkW(zorv::test::wide(dir + "/other.xml").c_str(), zorv::test::wide(path).c_str(), nullptr));
         return path;
     },
     0,
     [](const std::string& dir, const std::string& path) {
         // Written in place: both names see the new content, still one file.
         EXPECT_EQ(zorv::test::parseFile(path), kNew);
         EXPECT_EQ(zorv::test::parseFile(dir + "/other.xml"), kNew);
         const BY_HANDLE_FILE_INFORMATION a = infoOf(path), b = infoOf(dir + "/other.xml");
         EXPECT_EQ(a.nNumberOfLinks, 2u);
         EXPECT_EQ(a.nFileIndexLow, b.nFileIndexLow);
         EXPECT_EQ(a.nFileIndexHigh, b.nFileIndexHigh);
     }},
    {"ReadOnly",
     [](const std::string& dir) {
         const std::string path = existing(dir);
         EXPECT_TRUE(::SetFileAttributesW(zorv::test::wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
         return path;
     },
     ERROR_ACCESS_DENIED,
     [](const std::string&, const std::string& path) {
         EXPECT_EQ(zorv::test::readFile(path), kPrevious);
         EXPECT_TRUE(attributesOf(path) & FILE_ATTRIBUTE_READONLY);
         ::SetFileAttributesW(zorv::test::wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
     }},
    {"Hidden",
     [](const std::string& dir) {
         const std::string path = existing(dir);
         EXPECT_TRUE(::SetFileAttributesW(zorv::test::wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
         return path;
     },
     0,
     [](const std::string&, const std::string& path) {
         EXPECT_EQ(zorv::test::parseFile(path), kNew);
         EXPECT_TRUE(attributesOf(path) & FILE_ATTRIBUTE_HIDDEN);
     }},
    {"OpenElsewhereWithoutShareDelete",
     [](const std::string& dir) {
         // Released within the save's retry of a sharing violation.
         const std::string path = existing(dir);
         holdWithoutShareDelete(path, std::chrono::milliseconds(300));
         return path;
     },
     0, savedNew},
    {"OpenElsewhereLongerThanTheRetry",
     [](const std::string& dir) {
         // Wine lets a rename replace a file that another handle holds
         // without FILE_SHARE_DELETE (Windows reports a sharing violation,
         // which WindowsSaveSharing below drives through the seam).
         const std::string path = existing(dir);
         holdWithoutShareDelete(path, std::chrono::milliseconds(4000));
         return path;
     },
     0, savedNew},
    {"MissingFolder", [](const std::string& dir) { return dir + "/missing/doc.xml"; }, ERROR_PATH_NOT_FOUND,
     [](const std::string& dir, const std::string&) {
         EXPECT_EQ(attributesOf(dir + "/missing"), INVALID_FILE_ATTRIBUTES);
     }},
    {"LongPath",
     [](const std::string& dir) {
         // Past MAX_PATH (260): the save takes the \\?\ form.
         std::wstring p = L"\\\\?\\" + zorv::test::wide(dir);
         for (wchar_t& c : p)
             if (c == L'/')
                 c = L'\\';
         std::string path = dir;
         for (int i = 0; i < 6; ++i) {
             const std::string part = "folder-with-a-long-name-" + std::string(24, static_cast<char>('a' + i));
             p += L"\\" + zorv::test::wide(part);
             path += "/" + part;
             EXPECT_TRUE(::CreateDirectoryW(p.c_str(), nullptr));
         }
         EXPECT_GT(path.size(), 300u);
         return path + "/doc.xml";
     },
     0,
     [](const std::string&, const std::string& path) {
         std::wstring p = L"\\\\?\\" + zorv::test::wide(path);
         for (wchar_t& c : p)
             if (c == L'/')
                 c = L'\\';
         EXPECT_NE(::GetFileAttributesW(p.c_str()), INVALID_FILE_ATTRIBUTES);
     }},
    {"UnicodeName",
     // Greek, Cyrillic, CJK, Hebrew and an astral character (a surrogate
     // pair in UTF-16).
     [](const std::string& dir) {
         return dir + "/\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-\xD0\x96-\xE5\x9B\xBE-\xD7\xA9-\xF0\x9F\x98\x80.xml";
     },
     0,
     [](const std::string& dir, const std::string& path) {
         EXPECT_EQ(zorv::test::readFile(path).find("<New Value=\"v\"/>") != std::string::npos, true);
         EXPECT_EQ(zorv::test::listDirectory(dir),
                   std::vector<std::string>{"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-\xD0\x96-\xE5\x9B\xBE-\xD7\xA9-"
                                            "\xF0\x9F\x98\x80.xml"});
     }},
    {"NulDevice", [](const std::string&) { return std::string("NUL"); }, 0,
     [](const std::string& dir, const std::string&) {
         EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{});
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowsSaveTable, testing::ValuesIn(kRows), zorv::test::ByName());

// ---- Paths ------------------------------------------------------------------------

// The wide form takes UTF-16 as it is; the UTF-8 form converts; bytes that
// are not UTF-8 are refused before anything is created.
TEST(WindowsSavePaths, WideAndUtf8FormsReachTheSameFile)
{
    const std::string dir = freshDir("paths");
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x8E\x89.xml";
    std::wstring wide = zorv::test::wide(dir + "/" + name);
    EXPECT_FALSE(save([&](ZORVMiXMLWriter& w) { w.Save(const_cast<wchar_t*>(wide.c_str())); }).threw);
    EXPECT_EQ(zorv::test::parseFile(dir + "/" + name), kNew);
    zorv::test::writeFile(dir + "/" + name, kPrevious);
    EXPECT_FALSE(save([&](ZORVMiXMLWriter& w) { w.Save(dir + "/" + name); }).threw);
    EXPECT_EQ(zorv::test::parseFile(dir + "/" + name), kNew);
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{name});

    const Outcome bad = save([&](ZORVMiXMLWriter& w) { w.Save(dir + "/bad\xFF.xml"); });
    EXPECT_TRUE(bad.threw);
    EXPECT_EQ(bad.code, ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_TRUE(bad.systemCategory);
    const Outcome nul = save(
        [&](ZORVMiXMLWriter& w) { w.Save(std::wstring(zorv::test::wide(dir + "/a.xml")) + L'\0' + L"b"); });
    EXPECT_EQ(nul.code, ERROR_INVALID_NAME);
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{name});
}

// The Windows form of a path of the tests ('/' to '\\').
std::wstring windowsForm(const std::string& path)
{
    std::wstring w = zorv::test::wide(path);
    for (wchar_t& c : w)
        if (c == L'/')
            c = L'\\';
    return w;
}

std::string readWhole(const std::wstring& path)
{
    std::string bytes;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    ::CloseHandle(h);
    return bytes;
}

void writeWhole(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
    ::CloseHandle(h);
}

// A device-looking spelling that names a regular file is a file: \\?\ takes
// every name as it is (a file called NUL), and \\.\C:\ reaches a drive's
// files. Each gets the whole new document in place of the old, never its
// bytes over the old one's head.
TEST(WindowsSavePaths, DeviceSpellingsOfRegularFilesAreSavedAsFiles)
{
    const std::string dir = freshDir("device-spellings");
    const std::wstring base = windowsForm(dir);
    std::string old = kPrevious;
    while (old.size() < 4000)
        old += "<!-- the previous content, longer than the new one -->\n";
    for (const std::wstring& target : {L"\\\\?\\" + base + L"\\NUL", L"\\\\.\\" + base + L"\\f.xml"}) {
        const std::string where = zorv::test::utf8(reinterpret_cast<const char16_t*>(target.c_str()));
        writeWhole(target, old);
        const Outcome o = save([&](ZORVMiXMLWriter& w) { w.Save(target); });
        EXPECT_FALSE(o.threw) << where << ": " << o.what;
        const std::string saved = readWhole(target);
        EXPECT_LT(saved.size(), 1000u) << where << ": the old file's tail is still there";
        EXPECT_NE(saved.find("<New"), std::string::npos) << where;
        EXPECT_EQ(saved.find("previous content"), std::string::npos) << where;
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << where;
        // Removed by the same spelling: the cleanup's plain path to a file
        // called NUL would name the device.
        EXPECT_TRUE(::DeleteFileW(target.c_str())) << where;
    }
}

// Two writers saving into one hard-linked file at once: each save is whole
// (the lock), so the file is one of the two documents.
TEST(WindowsSaveInPlace, ConcurrentSavesEndAsOneWholeDocument)
{
    const std::string dir = freshDir("concurrent");
    const std::string path = existing(dir);
    ASSERT_TRUE(
        ::CreateHardLinkW(zorv::test::wide(dir + "/other.xml").c_str(), zorv::test::wide(path).c_str(), nullptr));
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> failures{0};
        auto saver = [&](const wchar_t* name) {
            ZORVMiXMLWriter w(1.0);
            for (int i = 0; i < 2000; ++i)
                w.CreateChild(name, L"x", w.GetRootElement());
            try {
                w.Save(zorv::test::wide(path));
            } catch (...) {
                ++failures;
            }
        };
        std::thread a(saver, L"A"), b(saver, L"B");
        a.join();
        b.join();
        EXPECT_EQ(failures.load(), 0);
        const Node saved = zorv::test::parseFile(dir + "/other.xml");
        ASSERT_EQ(saved.children.size(), 2000u);
        for (const Node& c : saved.children)
            EXPECT_EQ(c.name, saved.children[0].name);
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// A sharing violation at the rename (a scanner holding the target) is
// retried for two seconds: one that ends within them is not seen, one that
// lasts is reported with the file unchanged.
TEST(WindowsSaveSharing, ViolationRetriedForTwoSecondsThenReported)
{
    const std::string dir = freshDir("sharing");
    const std::string path = existing(dir);
    Injection brief;
    brief.failName = "rename";
    brief.failTimes = 5; // about 250 ms
    brief.error = ERROR_SHARING_VIOLATION;
    {
        Inject in(brief);
        EXPECT_FALSE(saveTo(path).threw);
    }
    EXPECT_EQ(zorv::test::parseFile(path), kNew);

    zorv::test::writeFile(path, kPrevious);
    Injection lasting;
    lasting.failName = "rename";
    lasting.failTimes = 1000000;
    lasting.error = ERROR_SHARING_VIOLATION;
    const auto start = std::chrono::steady_clock::now();
    Outcome o;
    {
        Inject in(lasting);
        o = saveTo(path);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, ERROR_SHARING_VIOLATION);
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_EQ(zorv::test::readFile(path), kPrevious);
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// ---- The fault sweep -----------------------------------------------------------------

struct Shape {
    const char* name;
    std::function<std::string(const std::string& dir)> prepare;
    bool existed;
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class WindowsSaveFaults : public testing::TestWithParam<Shape> {};

// Each Win32 call of the way fails in turn: the save raises SaveError with
// that Windows error (or, for a failure it may pass over, succeeds), the
// previous file is whole, and no temporary or backup stays.
TEST_P(WindowsSaveFaults, EveryFailedCallLeavesThePreviousFile)
{
    const Shape& shape = GetParam();
    Injection count;
    {
        const std::string dir = freshDir(std::string(shape.name) + "-count");
        const std::string path = shape.prepare(dir);
        Inject in(count);
        ASSERT_FALSE(saveTo(path).threw);
    }
    ASSERT_FALSE(count.seen.empty());
    for (int n = 1; n <= static_cast<int>(count.seen.size()); ++n) {
        const std::string dir = freshDir(std::string(shape.name) + "-" + std::to_string(n));
        const std::string path = shape.prepare(dir);
        Injection fault;
        fault.failAt = n;
        fault.error = ERROR_DISK_FULL;
        Outcome o;
        {
            Inject in(fault);
            o = saveTo(path);
        }
        SCOPED_TRACE("operation " + std::to_string(n) + " '" + fault.failed + "': " + o.what);
        if (o.threw) {
            EXPECT_EQ(o.code, ERROR_DISK_FULL);
            EXPECT_TRUE(o.systemCategory);
            if (shape.existed) {
                EXPECT_EQ(zorv::test::readFile(path), kPrevious);
            } else {
                EXPECT_FALSE(zorv::test::fileExists(path));
            }
            // A new file's message may say either: nothing was there, nothing is.
            EXPECT_TRUE(o.what.find("unchanged") != std::string::npos ||
                        (!shape.existed && o.what.find("nothing was created") != std::string::npos))
                << o.what;
        } else {
            // Only a call whose failure changes nothing may pass: the removal
            // of a temporary that was renamed, or of a backup.
            EXPECT_EQ(zorv::test::parseFile(path), kNew);
        }
        // A failed removal is the one way a temporary can stay.
        if (fault.failed != "delete") {
            EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
        }
    }
}

const Shape kShapes[] = {
    {"NewFile", [](const std::string& dir) { return dir + "/doc.xml"; }, false},
    {"Replaced", existing, true},
    {"InPlace",
     [](const std::string& dir) {
         const std::string path = existing(dir);
         ::CreateHardLinkW(zorv::test::wide(dir + "/other.xml").c_str(), zorv::test::wide(path).c_str(), nullptr);
         return path;
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowsSaveFaults, testing::ValuesIn(kShapes), zorv::test::ByName());

} // namespace

// ---- As an ordinary user ---------------------------------------------------------------

namespace {

// Rows where rights matter, run as user 65534 by windows_rights.sh in a
// folder it prepared as root (ZORV_RIGHTS_DIR), with the file system's own
// rights: Wine keeps them as the Unix mode bits and owners.
std::string rightsDir()
{
    const char* dir = std::getenv("ZORV_RIGHTS_DIR");
    return dir != nullptr ? dir : "";
}

TEST(WindowsSaveRights, FolderWithoutWriteRightGetsTheFileWrittenInPlace)
{
    // locked/ is 0555; locked/doc.xml is the caller's, writable.
    const std::string path = rightsDir() + "/locked/doc.xml";
    const DWORD before = infoOf(path).nFileIndexLow;
    const Outcome o = saveTo(path);
    EXPECT_FALSE(o.threw) << o.what;
    EXPECT_EQ(zorv::test::parseFile(path), kNew);
    EXPECT_EQ(infoOf(path).nFileIndexLow, before); // the same file
    EXPECT_EQ(leftovers(rightsDir() + "/locked"), std::vector<std::string>{});
}

TEST(WindowsSaveRights, NewFileInFolderWithoutWriteRightIsRefused)
{
    const Outcome o = saveTo(rightsDir() + "/locked/new.xml");
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, ERROR_ACCESS_DENIED) << o.what;
    EXPECT_TRUE(o.systemCategory);
    EXPECT_FALSE(zorv::test::fileExists(rightsDir() + "/locked/new.xml"));
}

TEST(WindowsSaveRights, ReadOnlyFileIsRefused)
{
    // open/readonly.xml is the caller's, mode 0444: the read-only attribute.
    const std::string path = rightsDir() + "/open/readonly.xml";
    const Outcome o = saveTo(path);
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, ERROR_ACCESS_DENIED) << o.what;
    EXPECT_EQ(zorv::test::readFile(path), kPrevious);
}

TEST(WindowsSaveRights, AnotherUsersWritableFileIsSaved)
{
    // open/others.xml is root's, mode 0666 (the script checks its owner
    // afterwards).
    const std::string path = rightsDir() + "/open/others.xml";
    const Outcome o = saveTo(path);
    EXPECT_FALSE(o.threw) << o.what;
    EXPECT_EQ(zorv::test::parseFile(path), kNew);
    EXPECT_EQ(leftovers(rightsDir() + "/open"), std::vector<std::string>{});
}

} // namespace
