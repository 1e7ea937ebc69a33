// SPDX-License-Identifier: Apache-2.0
// The reader as the gate of other people's files: paths it must not take
// for another, files that would make it wait forever, and the place and
// operation of every refusal.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Pmi.h"
#include "TestSupport.h"

namespace {

namespace pmi = zorv::pmi;

class CountingSink final : public pmi::Sink {
public:
    void item(pmi::Item&&, std::uint64_t, std::uint64_t) override { ++items; }
    std::size_t items = 0;
};

// What the call raised, "" when it raised nothing.
std::string raised(const std::function<void()>& f, std::uint64_t* line = nullptr, std::uint64_t* column = nullptr)
{
    try {
        f();
    } catch (const pmi::Error& e) {
        if (line != nullptr)
            *line = e.line();
        if (column != nullptr)
            *column = e.column();
        return e.what();
    }
    return "";
}

const char* const kFile = "<Document><Text_Annotation Text=\"t\"/></Document>\n";

#if !defined(_WIN32)
// A directory every user can reach, with its files readable by all: the
// file tests run again as user 65534 when the suite runs as root.
std::string sharedDir()
{
    static const std::string dir = [] {
        char name[] = "/tmp/zorv-reader-gate-XXXXXX";
        const char* made = ::mkdtemp(name);
        std::string d = made != nullptr ? made : "/tmp";
        ::chmod(d.c_str(), 0755);
        return d;
    }();
    return dir;
}

// Runs `body` here, and as user 65534 in a forked child when running as
// root; the child's failures come back as its exit status.
void asRootAndUser(const std::function<void()>& body)
{
    body();
    if (::geteuid() != 0)
        return;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
        body();
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "as user 65534 (126: could not become that user)";
}

// A path holding U+0000 names no file: it raises before anything is opened,
// though the file before the U+0000 exists, and the message shows the whole
// path.
TEST(ReaderPaths, AU0000InThePathIsRefusedBeforeAnythingIsOpened)
{
    const std::string dir = sharedDir();
    zorv::test::writeFile(dir + "/a", kFile);
    ::chmod((dir + "/a").c_str(), 0644);
    asRootAndUser([&] {
        const std::string path = dir + std::string("/a\0b", 4);
        CountingSink sink;
        const std::string expected = ": the path '" + dir + "/a\\x00b' holds U+0000, which no file name can";
        std::uint64_t line = 9, column = 9;
        EXPECT_EQ(raised([&] { pmi::read(path); }, &line, &column).rfind("zorv::pmi::read" + expected, 0), 0u);
        EXPECT_EQ(line, 0u);
        EXPECT_EQ(column, 0u);
        EXPECT_EQ(raised([&] { pmi::stream(path, sink); }).rfind("zorv::pmi::stream" + expected, 0), 0u);
        EXPECT_EQ(sink.items, 0u);
        EXPECT_EQ(pmi::read(dir + "/a").items.size(), 1u);
    });
}

// Open failures give the operation, the path and the system's reason.
TEST(ReaderPaths, OpenFailuresSayWhy)
{
    const std::string dir = sharedDir();
    zorv::test::writeFile(dir + "/locked.xml", kFile);
    ::chmod((dir + "/locked.xml").c_str(), 0);
    asRootAndUser([&] {
        CountingSink sink;
        EXPECT_EQ(raised([&] { pmi::read(dir + "/no-such-file.xml"); }),
                  "zorv::pmi::read: cannot open '" + dir + "/no-such-file.xml': No such file or directory");
        EXPECT_EQ(raised([&] { pmi::stream(dir, sink); }),
                  "zorv::pmi::stream: cannot open '" + dir + "': Is a directory");
        const std::string locked = raised([&] { pmi::read(dir + "/locked.xml"); });
        if (::geteuid() == 0)
            EXPECT_EQ(locked, "");
        else
            EXPECT_EQ(locked, "zorv::pmi::read: cannot open '" + dir + "/locked.xml': Permission denied");
    });
}

// A FIFO that nobody writes would make open() or read() wait forever: it is
// refused at once. A device with something to read is read like a file.
TEST(ReaderPaths, AFifoWithoutAWriterIsRefusedAtOnce)
{
    const std::string fifo = sharedDir() + "/fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    asRootAndUser([&] {
        for (const bool streaming : {false, true}) {
            auto reading = std::async(std::launch::async, [&] {
                CountingSink sink;
                return raised([&] { streaming ? pmi::stream(fifo, sink) : static_cast<void>(pmi::read(fifo)); });
            });
            if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                // Let the reader go, so that the test ends.
                const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                ADD_FAILURE() << "the read of a FIFO without a writer waits";
                reading.wait();
                ::close(w);
                continue;
            }
            EXPECT_EQ(reading.get(), std::string(streaming ? "zorv::pmi::stream" : "zorv::pmi::read") +
                                         ": cannot open '" + fifo +
                                         "': not a regular file, and nothing to read from it now (Resource "
                                         "temporarily unavailable): reading would block");
        }
        std::uint64_t line = 0, column = 0;
        EXPECT_EQ(raised([] { pmi::read("/dev/null"); }, &line, &column),
                  "zorv::pmi::read: '/dev/null': not well-formed XML: invalid document structure");
        EXPECT_EQ(line, 1u);
        EXPECT_EQ(column, 1u);
        EXPECT_EQ(raised([] { pmi::read("/dev/zero"); }, &line, &column),
                  "zorv::pmi::read: '/dev/zero': not well-formed XML: a NUL character, which XML does not allow: the "
                  "file is torn or not text");
        EXPECT_EQ(line, 1u);
        EXPECT_EQ(column, 1u);
    });
}

// A FIFO with a writer is a readable stream: it is read to its end.
TEST(ReaderPaths, AFifoWithAWriterIsRead)
{
    const std::string fifo = sharedDir() + "/fifo-written";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int keep = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK); // a writer, so the open finds one
    ASSERT_GE(keep, 0);
    ASSERT_EQ(::write(keep, kFile, std::char_traits<char>::length(kFile)),
              static_cast<ssize_t>(std::char_traits<char>::length(kFile)));
    auto reading = std::async(std::launch::async, [&] { return pmi::read(fifo).items.size(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(keep); // the end of the stream
    EXPECT_EQ(reading.get(), 1u);
}
#endif

// Every refusal names its operation and the input, in each of the four.
TEST(ReaderPlaces, EveryOperationNamesItself)
{
    const std::string path = zorv::test::tempPath("gate-names.xml");
    zorv::test::writeFile(path, "<Document>\n<?pi?></Document>");
    CountingSink sink;
    const std::string cause = ": not a file of this format: a processing instruction: files of this format have none";
    EXPECT_EQ(raised([&] { pmi::read(path); }), "zorv::pmi::read: '" + path + "'" + cause);
    EXPECT_EQ(raised([&] { pmi::stream(path, sink); }), "zorv::pmi::stream: '" + path + "'" + cause);
    EXPECT_EQ(raised([&] { pmi::readMemory(zorv::test::readFile(path)); }), "zorv::pmi::readMemory: memory" + cause);
    EXPECT_EQ(raised([&] { pmi::streamMemory(zorv::test::readFile(path), sink); }),
              "zorv::pmi::streamMemory: memory" + cause);
}

// The byte checks place their fault where the byte is, as the parser counts
// lines (CR, LF, CR LF) and columns (UTF-16 units), however far into the
// file: the parser itself, decoding ahead, would place it where its block
// starts.
TEST(ReaderPlaces, BytesThatAreNotTextAtTheirPlace)
{
    std::string lines;
    for (int i = 1; i < 5003; ++i)
        lines += "<Text_Annotation Text=\"line " + std::to_string(i) + " \xC3\xA9\xF0\x9F\x98\x80\"/>" +
                 (i % 3 == 0   ? "\r\n"
                  : i % 3 == 1 ? "\n"
                               : "\r");
    const std::string head = "<Document>" + lines + "<Text_Annotation Text=\"";
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
        std::uint64_t line, column;
    };
    const std::vector<Case> cases = {
        {"invalid byte", head + "0123456789\xFF\"/></Document>", "byte 0xFF is not UTF-8, the file's encoding", 5003,
         34},
        {"surrogate", head + "\xED\xA0\x80\"/></Document>", "byte 0xA0 is not UTF-8", 5003, 25},
        {"overlong form", head + "\xC0\xAF\"/></Document>", "byte 0xC0 is not UTF-8", 5003, 24},
        {"NUL", head + "ab" + std::string(1, '\0') + "\"/></Document>", "a NUL character", 5003, 26},
        {"emoji then bad", head + "\xF0\x9F\x98\x80\x80\"/></Document>", "byte 0x80 is not UTF-8", 5003, 26},
    };
    for (const Case& c : cases) {
        std::uint64_t line = 0, column = 0;
        const std::string what = raised([&] { pmi::readMemory(c.bytes); }, &line, &column);
        EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
        EXPECT_EQ(line, c.line) << c.name;
        EXPECT_EQ(column, c.column) << c.name;
    }
    // The same file but the fault reads whole.
    EXPECT_EQ(pmi::readMemory(head + "ok\"/></Document>").items.size(), 5003u);
    // Another encoding is the parser's to decode: its high bytes and its
    // zero bytes are text.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Document><Text_Annotation>"
                               "<Text Value=\"caf\xE9\"/></Text_Annotation></Document>";
    EXPECT_EQ(std::get<pmi::Text>(pmi::readMemory(latin1).items.at(0)).text, "caf\xC3\xA9");
    const std::string utf16 = std::string("\xFF\xFE<\0D\0o\0c\0u\0m\0e\0n\0t\0/\0>\0", 24);
    EXPECT_EQ(pmi::readMemory(utf16).items.size(), 0u);
}

// Every document type declaration is refused where it is, the bare one
// (which reaches no handler of the parser) included.
TEST(ReaderGate, EveryDocumentTypeDeclaration)
{
    struct Case {
        const char* xml;
        std::uint64_t line, column;
    };
    for (const Case& c :
         {Case{"<!DOCTYPE Document>\n<Document/>", 1, 1}, Case{"<!DOCTYPE X>\n<Document/>", 1, 1},
          Case{"<!DOCTYPE Document SYSTEM \"x.dtd\">\n<Document/>", 1, 1},
          Case{"<!DOCTYPE Document PUBLIC \"-//p\" \"x.dtd\">\n<Document/>", 1, 1},
          Case{"<!DOCTYPE Document []>\n<Document/>", 1, 1},
          Case{"<?xml version=\"1.0\"?>\n<!-- <!DOCTYPE x> - > -->\r\n  <!DOCTYPE Document>\n<Document/>", 3, 3}}) {
        std::uint64_t line = 0, column = 0;
        EXPECT_EQ(raised([&] { pmi::readMemory(c.xml); }, &line, &column),
                  "zorv::pmi::readMemory: memory: not a file of this format: a document type declaration: files of "
                  "this format have none, and it is not read")
            << c.xml;
        EXPECT_EQ(line, c.line) << c.xml;
        EXPECT_EQ(column, c.column) << c.xml;
    }
}

// Outside the prolog "<!DOCTYPE" is only text of a comment.
TEST(ReaderGate, ADocumentTypeInACommentOfTheRootIsNone)
{
    EXPECT_EQ(pmi::readMemory("<!-- a - b --><Document><!-- <!DOCTYPE Document> --></Document>").items.size(), 0u);
}

// A value past every bound is refused where the run of bytes passes the
// bound, not at 0:0, and before it is gathered into memory.
TEST(ReaderPlaces, AnOverlongValueAtItsPlace)
{
    pmi::Limits small;
    small.maxValueLength = 1000;
    small.maxNameLength = 10;
    std::uint64_t line = 0, column = 0;
    const std::string what = raised(
        [&] { pmi::readMemory("<Document>\n <Text_Annotation Text=\"" + std::string(10000, 'x'), small); }, &line,
        &column);
    EXPECT_EQ(what, "zorv::pmi::readMemory: memory: not a file of this format: more than 7024 bytes without markup (a "
                    "name or value beyond the limits)");
    EXPECT_EQ(line, 2u);
    EXPECT_EQ(column, 3u + 7024u); // the byte after 7024 past the '<' in column 2
}

} // namespace
