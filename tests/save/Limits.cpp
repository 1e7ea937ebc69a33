// SPDX-License-Identifier: Apache-2.0
// Limits: texts XML cannot carry, file-size limits, full devices and disks,
// paths the system cannot take, the depth limit and small stacks, signals,
// non-blocking descriptors, and the overloads.
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "DocumentDepth.h"
#include "SaveFixture.h"

XERCES_CPP_NAMESPACE_USE
using namespace zorv::test::save;

namespace {

// ---- Failures of the document and of the file system ------------------------

// A reader of a FIFO for as long as it lives, counting what reaches it. A
// save that should have failed before opening the FIFO but did not then
// finishes (and the test fails at once) instead of blocking for a reader.
class FifoWatch {
public:
    explicit FifoWatch(const std::string& fifo) : m_fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_fd >= 0)
            m_thread = std::thread([this] { drain(); });
    }
    ~FifoWatch() { stop(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool open() const { return m_fd >= 0; }
    // Stops reading; the bytes that came through.
    std::size_t stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return m_read;
    }

private:
    void drain()
    {
        char buffer[65536];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN) != 0) {
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0) {
                    m_read += static_cast<std::size_t>(n);
                    continue;
                }
            }
            ::usleep(1000); // no writer: a FIFO never written to polls as readable at once
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::size_t m_read = 0;
    std::thread m_thread;
};

// Texts XML 1.0 cannot carry make the serializer fail, before any target is
// touched: a file (also through a link), a FIFO (never opened, so a reader
// would see nothing), /dev/null. The writer saves again once the text is gone.
TEST_F(SaveTest, UnserialisableTextRaisesBeforeTheTargetIsTouched)
{
    const std::string realDir = dir + "-real";
    ASSERT_EQ(::mkdir(realDir.c_str(), 0755), 0);
    zorv::test::writeFile(realDir + "/real.xml", kPrevious);
    ASSERT_EQ(::symlink((realDir + "/real.xml").c_str(), (dir + "/link.xml").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
    for (const wchar_t* bad : {L"a\u0001b", L"\uFFFE", L"x\xD800y"}) {
        for (const std::string& target : {path, dir + "/link.xml", dir + "/pipe", std::string("/dev/null")}) {
            zorv::test::writeFile(path, kPrevious);
            ZORVMiXMLWriter w(1.0);
            fill(w, 3000); // large enough that the serializer has written blocks before it fails
            DOMElement* e = w.CreateChild(L"Bad", bad, w.GetRootElement());
            FifoWatch reader(dir + "/pipe");
            ASSERT_TRUE(reader.open());
            EXPECT_THROW(w.Save(target), DOMLSException) << target;
            EXPECT_EQ(reader.stop(), 0u) << target;
            EXPECT_EQ(zorv::test::readFile(path), kPrevious);
            EXPECT_EQ(zorv::test::readFile(realDir + "/real.xml"), kPrevious);
            EXPECT_EQ(zorv::test::listDirectory(dir), (std::vector<std::string>{"link.xml", "out.xml", "pipe"}));
            EXPECT_EQ(zorv::test::listDirectory(realDir), std::vector<std::string>{"real.xml"});
            w.GetRootElement()->removeChild(e);
            expectSavesElsewhere(w, filled(3000));
        }
    }
}

// A limit hit in the first block, in the last block, and one that the file
// just fits. Runs in a child process so that the limit does not outlive it.
TEST_F(SaveTest, FileSizeLimitAtTheFirstAndTheLastBlock)
{
    const std::size_t items = 12000; // about 290 KB: several 64 KB blocks
    {
        ZORVMiXMLWriter w(1.0);
        fill(w, items);
        w.Save(path);
    }
    const rlim_t size = static_cast<rlim_t>(statOf(path).st_size);
    ASSERT_GT(size, 3u * 65536u);
    for (const rlim_t limit : {rlim_t{100}, size - 1, size}) {
        zorv::test::writeFile(path, kPrevious);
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
            r.rlim_cur = RLIM_INFINITY; // the writer still saves once the limit is lifted
            ::setrlimit(RLIMIT_FSIZE, &r);
            w.Save(dir + "/after.xml");
            return 0;
        });
        ASSERT_EQ(status, 0) << "limit " << limit << " of " << size << " (21: wrong outcome)";
        ASSERT_EQ(::unlink((dir + "/after.xml").c_str()), 0);
        if (fits) {
            EXPECT_EQ(zorv::test::parseFile(path), filled(items));
        } else {
            EXPECT_EQ(zorv::test::readFile(path), kPrevious);
        }
        EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"});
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
    const std::string saved = zorv::test::readFile(sub + "/out.xml");
    ASSERT_EQ(::rename(sub.c_str(), (dir + "/moved").c_str()), 0);
    w.CreateChild(L"Second", L"2", w.GetRootElement());
    EXPECT_EQ(saveStatus([&] { w.Save(sub + "/out.xml"); }), 100 + ENOENT);
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"moved"});
    EXPECT_EQ(zorv::test::listDirectory(dir + "/moved"), std::vector<std::string>{"out.xml"});
    EXPECT_EQ(zorv::test::readFile(dir + "/moved/out.xml"), saved);
    expectSavesElsewhere(w, Node("Document", {}, {V("First", "1"), V("Second", "2")}));
}

// ---- Depth ------------------------------------------------------------------------

// A chain of `levels` elements under the root, built with the DOM directly
// (fast at any depth).
DOMElement* chain(ZORVMiXMLWriter& w, std::size_t levels)
{
    DOMElement* e = w.GetRootElement();
    for (std::size_t i = 0; i < levels; ++i)
        e = static_cast<DOMElement*>(e->appendChild(e->getOwnerDocument()->createElement(u"E")));
    return e;
}

std::size_t savedDepth(const std::string& file)
{
    // Xerces' parser, measured without recursion (the tests' own tree of the
    // file is built recursively), while a writer keeps the platform up.
    const ZORVMiXMLWriter session(1.0);
    XercesDOMParser parser;
    parser.parse(file.c_str());
    EXPECT_EQ(parser.getErrorCount(), 0u);
    return zorv::detail::documentDepth(parser.getDocument());
}

// The limit is 10,000 levels, for both serializers: a document of 10,000 is
// saved, one of 10,001 or more is refused before anything is created, with
// a DOMLSException that is also a std::length_error naming both figures.
TEST_F(SaveTest, TenThousandLevelsAreSavedAndOneMoreIsRefused)
{
    constexpr std::size_t kLimit = 10000;   // pinned here, not read from the library
    for (const bool text : {false, true}) { // the own serializer; Xerces', for the text
        ZORVMiXMLWriter w(1.0);
        EXPECT_EQ(zorv::detail::documentDepth(w.GetRootElement()->getOwnerDocument()), 1u);
        DOMElement* deepest = chain(w, kLimit - 1 - (text ? 1 : 0)); // a text is a level too
        if (text)
            deepest->appendChild(deepest->getOwnerDocument()->createTextNode(u"t"));
        w.CreateChild(L"Side", w.GetRootElement()); // a second branch, shallower
        w.Save(path);
        EXPECT_EQ(savedDepth(path), kLimit) << text;
        std::remove(path.c_str());
    }
    for (const std::size_t levels : {kLimit, std::size_t{100000}}) {
        for (const bool text : {false, true}) {
            ZORVMiXMLWriter w(1.0);
            DOMElement* deepest = chain(w, levels);
            if (text)
                deepest->appendChild(deepest->getOwnerDocument()->createTextNode(u"t"));
            for (const std::string& target : {path, std::string("/dev/stdout")}) {
                try {
                    w.Save(target);
                    ADD_FAILURE() << levels << " levels saved to " << target;
                } catch (const DOMLSException& e) {
                    EXPECT_EQ(e.code, DOMLSException::SERIALIZE_ERR);
                    const auto* detail = dynamic_cast<const std::length_error*>(&e);
                    ASSERT_NE(detail, nullptr);
                    const std::string what = detail->what();
                    EXPECT_NE(what.find(std::to_string(levels + 1 + (text ? 1 : 0)) + " levels deep"),
                              std::string::npos)
                        << what;
                    EXPECT_NE(what.find("at most 10000"), std::string::npos) << what;
                }
            }
            EXPECT_TRUE(zorv::test::listDirectory(dir).empty());
        }
    }
}

struct StackRun {
    std::size_t levels;
    std::string path;
    int status = -1;
};

void* saveDeep(void* p)
{
    auto* run = static_cast<StackRun*>(p);
    ZORVMiXMLWriter w(1.0);
    DOMElement* deepest = chain(w, run->levels - 2);                         // the root and the text are levels too
    deepest->appendChild(deepest->getOwnerDocument()->createTextNode(u"t")); // Xerces' to write
    run->status = saveStatus([&] { w.Save(run->path); });
    return nullptr;
}

// A document Xerces' serializer writes (it holds a text), as deep as the
// limit allows, saved from threads with small stacks and from a main thread
// under `ulimit -s 1024`: no stack overflows, the file is whole.
TEST_F(SaveTest, DeepDocumentsSaveOnSmallStacks)
{
    for (const std::size_t stack :
         {std::size_t{256} << 10, std::size_t{512} << 10, std::size_t{1} << 20, std::size_t{0}}) {
        for (const std::size_t levels : {std::size_t{4000}, std::size_t{9999}, std::size_t{10000}}) {
            const std::string where = "stack " + std::to_string(stack) + ", " + std::to_string(levels) + " levels";
            const int status = inChild(false, [&] {
                StackRun run{levels, path};
                if (stack == 0) { // the main thread, its stack limited
                    rlimit r{1 << 20, RLIM_INFINITY};
                    if (::setrlimit(RLIMIT_STACK, &r) != 0)
                        return 20;
                    saveDeep(&run);
                    return run.status;
                }
                pthread_attr_t attr;
                pthread_attr_init(&attr);
                pthread_attr_setstacksize(&attr, stack);
                pthread_t thread;
                if (::pthread_create(&thread, &attr, saveDeep, &run) != 0)
                    return 21;
                ::pthread_join(thread, nullptr);
                return run.status;
            });
            ASSERT_EQ(status, 0) << where << " (128 + signal: crashed)";
            EXPECT_EQ(savedDepth(path), levels) << where;
            std::remove(path.c_str());
        }
    }
}

// ---- Paths, signals, descriptors -----------------------------------------------

// A path with a NUL inside names a shorter path to the system: refused with
// EINVAL before anything is created, in the UTF-8 and the wide forms.
TEST_F(SaveTest, PathWithANulIsRefused)
{
    ZORVMiXMLWriter w(1.0);
    const std::string withNul = path + std::string(1, '\0') + ".bak";
    EXPECT_EQ(saveStatus([&] { w.Save(withNul); }), 100 + EINVAL);
    EXPECT_EQ(saveStatus([&] { w.Save(zorv::test::wide(path) + std::wstring(1, L'\0') + L".bak"); }), 100 + EINVAL);
    EXPECT_EQ(saveStatus([&] { w.Save(std::string(1, '\0')); }), 100 + EINVAL);
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{});
}

// The wide forms write the file name in UTF-8 in every locale, the C
// locale's ASCII too (Xerces' transcoder gives UTF-8 here). A wide path
// holding no text, a lone surrogate that no UTF-8 name can hold, is refused
// with EILSEQ before anything is created, in both wide forms, as root and as
// user 65534.
TEST_F(SaveTest, WidePathsAreUtf8AndALoneSurrogateIsRefused)
{
    for (const bool asUser : {false, true}) {
        if (asUser && !isRoot())
            continue;
        SCOPED_TRACE(asUser ? "as user 65534" : "as the test's user");
        if (asUser) {
            ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
        }
        const std::wstring named = zorv::test::wide(dir) + L"/Pi\u00E8ce.xml";
        const std::wstring lone = zorv::test::wide(dir) + L"/a" + std::wstring(1, static_cast<wchar_t>(0xD800)) +
                                  L".xml";
        const int status = inChild(asUser, [&] {
            std::setlocale(LC_ALL, "C");
            ZORVMiXMLWriter w(1.0);
            std::wstring copy = named;
            w.Save(copy.data());
            copy = lone;
            const int pointer = saveStatus([&] { w.Save(copy.data()); });
            const int string = saveStatus([&] { w.Save(lone); });
            return (pointer == 100 + EILSEQ ? 0 : 1) | (string == 100 + EILSEQ ? 0 : 2);
        });
        EXPECT_EQ(status, 0) << "1: the pointer form, 2: the std::wstring form did not refuse with EILSEQ";
        EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"Pi\xC3\xA8"
                                                                           "ce.xml"});
        EXPECT_EQ(zorv::test::parseFile(dir + "/Pi\xC3\xA8"
                                              "ce.xml"),
                  Node("Document"));
        std::remove((dir + "/Pi\xC3\xA8"
                           "ce.xml")
                        .c_str());
    }
}

// A non-blocking pipe as standard output, its reader slow: the save waits
// whenever the pipe is full and writes the whole document.
TEST_F(SaveTest, NonBlockingDescriptorGetsTheWholeDocument)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    const int status = inChild(
        false,
        [&] {
            ::close(fds[0]);
            if (::dup2(fds[1], STDOUT_FILENO) < 0 || ::fcntl(STDOUT_FILENO, F_SETFL, O_WRONLY | O_NONBLOCK) != 0)
                return 20;
            ZORVMiXMLWriter w(1.0);
            fill(w, 40000); // about 1.5 MB
            return saveStatus([&] { w.Save("/dev/stdout"); });
        },
        [&] {
            ::close(fds[1]);
            char buf[4096];
            for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
                received.append(buf, static_cast<std::size_t>(n));
                if (received.size() < (256u << 10))
                    ::usleep(200); // slow at first, so the pipe fills
            }
            ::close(fds[0]);
        });
    ASSERT_EQ(status, 0) << "100 + errno: the I/O exception";
    EXPECT_EQ(parseText(received, dir + "-received.xml"), filled(40000));
}

// SIGPIPE and SIGXFSZ at their defaults end the process, as for any program
// writing; a program that ignores them gets the exception (EPIPE, EFBIG).
TEST_F(SaveTest, SignalsOfAClosedPipeAndAFileSizeLimit)
{
    for (const bool ignored : {false, true}) {
        const int pipeStatus = inChild(false, [&] {
            int fds[2];
            if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0)
                return 20;
            ::close(fds[0]);
            std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
            ZORVMiXMLWriter w(1.0);
            return saveStatus([&] { w.Save("/dev/stdout"); });
        });
        EXPECT_EQ(pipeStatus, ignored ? 100 + EPIPE : 128 + SIGPIPE);
        const int sizeStatus = inChild(false, [&] {
            std::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
            rlimit r{100, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
                return 20;
            ZORVMiXMLWriter w(1.0);
            fill(w, 100);
            return saveStatus([&] { w.Save(path); });
        });
        EXPECT_EQ(sizeStatus, ignored ? 100 + EFBIG : 128 + SIGXFSZ);
    }
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{});
}

// As an ordinary user: a writable file in a directory without write right,
// on a file system that is full, $TMPDIR elsewhere. The new document cannot
// fit: the save says so before the file is touched, and says that it is
// unchanged; one that fits is saved.
TEST_F(SaveTest, FullDiskFoundBeforeAFileInPlaceIsTouched)
{
    if (!isRoot()) {
        GTEST_SKIP() << "needs root to mount a small file system";
    }
    const std::string mnt = dir + "/small";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const std::string sub = mnt + "/ro";
    const std::string target = sub + "/out.xml";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    std::string old = kPrevious;
    while (old.size() < 61500)
        old += "<!-- the previous content, kept whole -->\n";
    zorv::test::writeFile(target, old);
    ASSERT_EQ(::chown(target.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    // Fill the rest of the file system.
    {
        const int fd = ::open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    std::string what;
    const int status = inChild(true, [&] {
        ZORVMiXMLWriter w(1.0);
        fill(w, 3000); // about 120 KB
        try {
            w.Save(target);
            return 0;
        } catch (const std::system_error& e) {
            std::FILE* f = std::fopen((tmp + "/what").c_str(), "w");
            std::fputs(e.what(), f);
            std::fclose(f);
            return 100 + e.code().value();
        }
    });
    if (zorv::test::fileExists(tmp + "/what")) {
        what = zorv::test::readFile(tmp + "/what");
        std::remove((tmp + "/what").c_str());
    }
    EXPECT_EQ(status, 100 + ENOSPC) << what;
    EXPECT_EQ(zorv::test::readFile(target), old);
    EXPECT_NE(what.find("the file at the path is unchanged"), std::string::npos) << what;
    EXPECT_EQ(zorv::test::listDirectory(sub), std::vector<std::string>{"out.xml"});
    // With room made, the same save goes through.
    ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
    EXPECT_EQ(inChild(true,
                      [&] {
                          ZORVMiXMLWriter w(1.0);
                          fill(w, 3000);
                          return saveStatus([&] { w.Save(target); });
                      }),
              0);
    EXPECT_EQ(zorv::test::parseFile(target), filled(3000));
    EXPECT_EQ(zorv::test::listDirectory(sub), std::vector<std::string>{"out.xml"});
    ASSERT_EQ(::umount(mnt.c_str()), 0);
}

// ---- The overloads ----------------------------------------------------------------

template <class Arg, class = void>
struct CanSave : std::false_type {
};
template <class Arg>
struct CanSave<Arg, std::void_t<decltype(std::declval<ZORVMiXMLWriter&>().Save(std::declval<Arg>()))>>
    : std::true_type {
};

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
        w.Save(nullptr); // the wide pointer form: refused, not a std::string from null
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Save"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("path"), std::string::npos) << e.what();
    }
    const std::string utf8 = "Pi\xC3\xA8"
                             "ce \xE2\x88\x85 \xF0\x9F\x94\xA9.xml";
    w.Save(dir + "/" + utf8);
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{utf8});
    std::remove((dir + "/" + utf8).c_str());
    w.Save(zorv::test::wide(dir + "/" + utf8));
    EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{utf8});
    EXPECT_EQ(zorv::test::parseFile(dir + "/" + utf8), Node("Document"));
    EXPECT_EQ(saveStatus([&] { w.Save(std::string()); }), 100 + ENOENT);
}

} // namespace
