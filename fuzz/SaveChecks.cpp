// SPDX-License-Identifier: Apache-2.0
// Saving in the fuzzer: the shapes of the path, the FIFO reader, the file
// size limit, and the checks of the saved file and of a failed save.

#include "SaveChecks.h"

#include "Pmi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "BarePrettyXml.h"
#include "TargetShapes.h"
#include "ZORVMiXMLWriter.h"
#include "ZorvSupport.h"
#include "prettyxml/PrettyXml.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv::fuzz {

std::string g_scratchDir;
std::string g_scratchFile;
std::wstring g_scratchFileWide;

namespace {

// What the harness writes at the scratch path before every save. A failed
// save must leave exactly these bytes.
const char kPrevious[] = "<?xml version=\"1.0\"?>\n<Previous>must survive a failed save</Previous>\n\x01\xff\xfe";
constexpr mode_t kPreviousMode = 0640;
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// ---- Files --------------------------------------------------------------------------

std::string readFile(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        violated("cannot read " + path + ": " + std::strerror(errno));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// What is at the scratch path before a save, and which path the save is
// given, chosen by the input (Byte % 16: below 7 the first, else the one of
// number Byte % 16 - 6, in this order). The save goes to out.xml; a link is
// followed and the file it names is the one that is replaced or created,
// the links stay as they were.
enum class ShapeKind {
    Previous,         // out.xml, the previous file (mode 0640)
    Nothing,          // nothing at the path
    Link,             // out.xml -> target.xml (a relative link), the previous file
    LinkChain,        // out.xml -> <dir>/link.xml -> target.xml (absolute, then relative)
    DanglingLink,     // out.xml -> target.xml, which does not exist
    Fifo,             // out.xml, a FIFO that the harness reads: written in place
    LinkLoop,         // out.xml -> out.xml: must raise, as the next three
    NullPath,         // a null path: std::invalid_argument
    EmptyPath,        // an empty path
    MissingDirectory, // <dir>/missing/out.xml, in a directory that does not exist
};

struct Shape {
    ShapeKind kind = ShapeKind::Previous;
    std::string file; // the file the save must replace or create
    bool previous = false;
    std::vector<std::string> names; // what the directory holds, temporaries aside
    bool mustFail() const { return kind >= ShapeKind::LinkLoop; }
};

Shape shapeOf(std::uint8_t b)
{
    Shape s;
    s.kind = static_cast<ShapeKind>(b % 16 < 7 ? 0 : b % 16 - 6);
    s.previous = s.kind == ShapeKind::Previous || s.kind == ShapeKind::Link || s.kind == ShapeKind::LinkChain;
    s.file = g_scratchFile;
    return s;
}

// The target shape that the save tests make too, for the kinds that are one.
bool targetShapeOf(ShapeKind kind, zorv::support::TargetShape& shape)
{
    using zorv::support::TargetShape;
    switch (kind) {
    case ShapeKind::Previous: shape = TargetShape::Previous; return true;
    case ShapeKind::Nothing: shape = TargetShape::Nothing; return true;
    case ShapeKind::Link: shape = TargetShape::Link; return true;
    case ShapeKind::LinkChain: shape = TargetShape::LinkChain; return true;
    case ShapeKind::DanglingLink: shape = TargetShape::DanglingLink; return true;
    case ShapeKind::Fifo: shape = TargetShape::Fifo; return true;
    case ShapeKind::LinkLoop: shape = TargetShape::LinkLoop; return true;
    case ShapeKind::NullPath:
    case ShapeKind::EmptyPath:
    case ShapeKind::MissingDirectory: return false;
    }
    return false;
}

std::vector<std::string> scratchEntries()
{
    try {
        return zorv::support::listDirectory(g_scratchDir);
    } catch (const std::system_error&) {
        violated("cannot list the scratch directory");
    }
}

// Empties the scratch directory and makes the shape there, filling in the
// file that the save writes and what the directory then holds.
void prepare(Shape& s)
{
    for (const std::string& n : scratchEntries())
        ::unlink((g_scratchDir + '/').append(n).c_str());
    zorv::support::TargetShape target{};
    if (!targetShapeOf(s.kind, target))
        return;
    const mode_t mode = s.kind == ShapeKind::Fifo ? 0600 : kPreviousMode;
    try {
        zorv::support::MadeTarget made = zorv::support::makeTarget(target, g_scratchDir,
                                                                   std::string_view(kPrevious, sizeof kPrevious - 1),
                                                                   mode);
        s.file = std::move(made.file);
        s.names = std::move(made.names);
    } catch (const std::system_error& e) {
        violated(e.what());
    }
}

// Reads a FIFO while a save writes into it, so that the save neither blocks
// on opening it nor on a full pipe.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            violated("cannot open the FIFO for reading: " + std::string(std::strerror(errno)));
        m_thread = std::thread([this] { run(); });
    }
    ~FifoReader() { finish(); }

    // Once the save returned: the rest of what it wrote, and all of it.
    const std::string& finish()
    {
        if (m_thread.joinable()) {
            m_saveReturned = true;
            m_thread.join();
            ::close(m_fd);
            if (m_leftOpen)
                violated("the save returned with the FIFO still open for writing");
        }
        return m_bytes;
    }

private:
    void run()
    {
        char buf[65536];
        int idleAfterReturn = 0;
        for (;;) {
            const bool returned = m_saveReturned.load();
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                m_bytes.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // 0: no writer (not yet, or no more); EAGAIN: a writer, no data.
            if (returned) {
                if (n == 0)
                    return;
                if (++idleAfterReturn > 2000) { // two seconds
                    m_leftOpen = true;
                    return;
                }
            }
            struct pollfd p = {m_fd, POLLIN, 0};
            ::poll(&p, 1, 1);
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_saveReturned{false};
    bool m_leftOpen = false;
    std::string m_bytes;
};

std::string linkText(const std::string& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// The directory holds what the shape gave it (and the new file after a
// successful save where there was none), the links as they were, and no
// temporary.
void checkDirectory(const Shape& s, bool saved)
{
    const std::vector<std::string> names = scratchEntries();
    std::vector<std::string> expected = s.names;
    if (saved && (s.kind == ShapeKind::Nothing || s.kind == ShapeKind::DanglingLink)) {
        expected.emplace_back(s.kind == ShapeKind::Nothing ? "out.xml" : "target.xml");
        std::sort(expected.begin(), expected.end());
    }
    const char* after = saved ? "a successful save" : "a failed save";
    if (names != expected) {
        std::string list;
        for (const std::string& n : names)
            list += " " + n;
        violated(std::string("after ") + after + " the scratch directory holds" + list +
                 " (a temporary left behind, or a file missing)");
    }
    struct stat st;
    if (s.kind == ShapeKind::Fifo && (::lstat(g_scratchFile.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)))
        violated(std::string("after ") + after + " the FIFO at the path is no longer a FIFO");
    const bool loopOk = s.kind != ShapeKind::LinkLoop || linkText(g_scratchFile) == "out.xml";
    if (!loopOk)
        violated(std::string("after ") + after + " the link loop at the path is no longer there");
    const bool linkOk = (s.kind != ShapeKind::Link && s.kind != ShapeKind::DanglingLink) ||
                        linkText(g_scratchFile) == "target.xml";
    const bool chainOk = s.kind != ShapeKind::LinkChain || (linkText(g_scratchFile) == g_scratchDir + "/link.xml" &&
                                                            linkText(g_scratchDir + "/link.xml") == "target.xml");
    if (!linkOk || !chainOk)
        violated(std::string("after ") + after + " the link at the path is no longer the link it was");
}


} // namespace

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
void removeScratch()
{
    if (!g_scratchDir.empty())
        ::nftw(g_scratchDir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

namespace {

// ---- Reading the saved file back --------------------------------------------------

class Errors : public ErrorHandler {
public:
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override { record(e); }
    void fatalError(const SAXParseException& e) override { record(e); }
    void resetErrors() override {}
    std::string first;

private:
    void record(const SAXParseException& e)
    {
        if (!first.empty())
            return;
        std::u16string m;
        for (const XMLCh* p = e.getMessage(); p != nullptr && *p != 0; ++p)
            m.push_back(*p);
        first = "line " + std::to_string(e.getLineNumber()) + " column " + std::to_string(e.getColumnNumber()) + ": " +
                show(m);
    }
};

std::u16string str(const XMLCh* s) { return s == nullptr ? std::u16string() : std::u16string(s); }

// One element of the read-back walk: the element read back, its node in the
// model, the next of its children to look at and how many elements came
// before it.
struct Visit {
    const DOMElement* element;
    int id;
    const DOMNode* next;
    std::size_t k;
};

// Where the walk is, for a report: the names and positions down from the
// root.
std::string pathOf(const std::vector<Visit>& stack, Model& model)
{
    std::string path;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        path += "/" + show(model[stack[i].id].name, 60);
        if (i + 1 < stack.size())
            path += "[" + std::to_string(stack[i].k) + "]";
    }
    return path;
}

// Checks the element read back against its node in the model and pushes
// it: name and attributes here, the children as the walk reaches them.
void enter(std::vector<Visit>& stack, const DOMElement* e, Model& model, int id)
{
    const Node& n = model[id];
    if (str(e->getTagName()) != n.name)
        violated("at " + pathOf(stack, model) + ": element " + show(str(e->getTagName())) + " read back, " +
                 show(n.name) + " expected");
    stack.push_back(Visit{e, id, e->getFirstChild(), 0});
    DOMNamedNodeMap* attrs = e->getAttributes();
    std::map<std::u16string, std::u16string> got;
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
        got[str(attrs->item(i)->getNodeName())] = str(attrs->item(i)->getNodeValue());
    for (const auto& a : n.attributes) {
        auto it = got.find(a.first);
        if (it == got.end())
            violated("at " + pathOf(stack, model) + ": attribute " + show(a.first) + " is missing (expected " +
                     show(a.second.text) + ")");
        if (!a.second.matches(it->second))
            violated("at " + pathOf(stack, model) + ": attribute " + show(a.first) + " read back as " +
                     show(it->second, 400) + ", expected " + show(a.second.text, 400) +
                     (a.second.alt.empty() ? std::string() : " or " + show(a.second.alt)));
    }
    for (const auto& a : got)
        if (n.attributes.count(a.first) == 0)
            violated("at " + pathOf(stack, model) + ": unexpected attribute " + show(a.first) + "=" + show(a.second));
}

// The file read back is the model's document. A walk with its own stack:
// documents can be thousands of levels deep.
void compare(const DOMElement* root, Model& model)
{
    std::vector<Visit> stack;
    enter(stack, root, model, 0);
    while (!stack.empty()) {
        Visit& v = stack.back();
        const Node& n = model[v.id];
        const DOMNode* c = v.next;
        if (c == nullptr) {
            if (v.k != n.children.size())
                violated("at " + pathOf(stack, model) + ": " + std::to_string(v.k) + " children read back, " +
                         std::to_string(n.children.size()) + " expected; the first missing is " +
                         show(model[n.children[v.k]].name));
            stack.pop_back();
            if (!stack.empty())
                ++stack.back().k;
            continue;
        }
        v.next = c->getNextSibling();
        if (c->getNodeType() == DOMNode::TEXT_NODE) {
            for (const XMLCh* p = c->getNodeValue(); *p != 0; ++p)
                if (*p != u' ' && *p != u'\n' && *p != u'\t' && *p != u'\r')
                    violated("at " + pathOf(stack, model) + ": text content " + show(str(c->getNodeValue())));
            continue;
        }
        if (c->getNodeType() != DOMNode::ELEMENT_NODE)
            violated("at " + pathOf(stack, model) + ": a node of type " + std::to_string(c->getNodeType()) +
                     " read back");
        if (v.k >= n.children.size())
            violated("at " + pathOf(stack, model) + ": unexpected child " + show(str(c->getNodeName())) + " after " +
                     std::to_string(v.k) + " expected children");
        enter(stack, static_cast<const DOMElement*>(c), model, n.children[v.k]);
    }
}

void checkDocument(Model& model, const std::string& bytes);

// Checks the saved file and returns its bytes. A document with nodes the
// model does not follow is not compared with the model.
std::string checkSavedFile(Model& model, long limit, const Shape& shape, const std::string* written, bool foreign)
{
    if (written != nullptr) { // the FIFO
        checkDirectory(shape, true);
        if (!foreign)
            checkDocument(model, *written);
        return *written;
    }
    struct stat st;
    if (::lstat(shape.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        violated("the save succeeded but " + shape.file + " is not a regular file");
    if (shape.previous && (st.st_mode & 07777) != kPreviousMode)
        violated("the saved file has mode " + std::to_string(st.st_mode & 07777) + ", the previous one had " +
                 std::to_string(kPreviousMode));
    if (limit > 0 && st.st_size > limit)
        violated("the save succeeded past the file size limit");
    checkDirectory(shape, true);
    std::string bytes = readFile(shape.file);
    if (!foreign)
        checkDocument(model, bytes);
    return bytes;
}

void checkDocument(Model& model, const std::string& bytes)
{
    if (bytes.compare(0, sizeof kDeclaration - 1, kDeclaration) != 0)
        violated("the saved file does not start with the declaration: " + bytes.substr(0, 80));

    XercesDOMParser parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    Errors errors;
    parser.setErrorHandler(&errors);
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "saved file");
    try {
        parser.parse(source);
    } catch (const XMLException&) {
        violated("the saved file cannot be read back (XMLException)");
    } catch (const DOMException& e) {
        violated("the saved file cannot be read back (DOMException " + std::to_string(e.code) + ")");
    }
    if (!errors.first.empty() || parser.getErrorCount() != 0)
        violated("the saved file is not well-formed: " + errors.first + "\n---- file begins:\n" +
                 bytes.substr(0, 2000));
    DOMDocument* doc = parser.getDocument();
    if (doc == nullptr || doc->getDocumentElement() == nullptr)
        violated("the saved file has no document element:\n" + bytes.substr(0, 2000));
    for (const DOMNode* c = doc->getFirstChild(); c != nullptr; c = c->getNextSibling())
        if (c != doc->getDocumentElement())
            violated("the saved file has a node of type " + std::to_string(c->getNodeType()) +
                     " beside the document element");
    compare(doc->getDocumentElement(), model);
}

void checkPreviousKept(const Shape& shape, const char* what)
{
    if (shape.previous) {
        const std::string now = readFile(shape.file);
        if (now != std::string(kPrevious, sizeof kPrevious - 1))
            violated(std::string("the save raised ") + what + " but the previous file changed: " + now.substr(0, 200));
    }
    checkDirectory(shape, false);
}

// ---- Saving -------------------------------------------------------------------------

class FileSizeLimit {
public:
    explicit FileSizeLimit(long limit) : m_set(limit > 0)
    {
        if (!m_set)
            return;
        // A write past the limit must fail with EFBIG, not raise SIGXFSZ
        // (whose handler libFuzzer takes over after initialize()).
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit lim = m_old;
        lim.rlim_cur = static_cast<rlim_t>(limit);
        if (m_old.rlim_max != RLIM_INFINITY && lim.rlim_cur > m_old.rlim_max)
            lim.rlim_cur = m_old.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { restore(); }
    void restore()
    {
        if (m_set) {
            ::setrlimit(RLIMIT_FSIZE, &m_old);
            std::signal(SIGXFSZ, m_oldHandler);
        }
        m_set = false;
    }

private:
    bool m_set;
    void (*m_oldHandler)(int) = SIG_DFL;
    struct rlimit m_old {};
};

enum class Outcome { Saved, NotRepresentable, Io, OtherXml, Refused, DomError };

const char* outcomeName(Outcome o)
{
    switch (o) {
    case Outcome::Saved: return "nothing";
    case Outcome::NotRepresentable: return "DOMLSException";
    case Outcome::Io: return "XMLPlatformUtilsException";
    case Outcome::OtherXml: return "another XMLException";
    case Outcome::Refused: return "std::invalid_argument";
    case Outcome::DomError: return "DOMException";
    }
    return "?";
}

// The file size limit during a save: none, or from just above the longest
// input (so that libFuzzer can still write the input of a crash) to 264 KiB.
long limitOf(std::uint8_t b)
{
    if (b == 0)
        return 0;
    return b < 128 ? 4096 + 32L * b : 8192 + 2048L * (b - 128);
}


// What Xerces' own DOMLSSerializer, pretty-printing into memory, makes of
// the document: its bytes, or the exception that the library's Save raises
// for its failure (its code and message).
struct BareSave {
    bool ok = false;
    std::string bytes;
    std::string error;
};

std::string describe(const DOMLSException& e)
{
    std::string m = "DOMLSException " + std::to_string(e.code) + " \"";
    for (const XMLCh* p = e.getMessage(); p != nullptr && *p != 0; ++p)
        m += *p < 0x80 ? static_cast<char>(*p) : '?';
    return m + "\"";
}

BareSave bareSave(const DOMDocument* doc)
{
    MemBufFormatTarget target;
    BareSave r;
    try {
        r.ok = zorv::support::writeBarePrettyXml(doc, target);
        if (!r.ok) // Save raises this for a serializer that returns false
            r.error = describe(DOMLSException(DOMLSException::SERIALIZE_ERR, XMLDOMMsg::Writer_NotRepresentChar,
                                              XMLPlatformUtils::fgMemoryManager));
    } catch (const DOMLSException& e) {
        r.error = describe(e);
    } catch (const DOMException& e) {
        r.error = "DOMException " + std::to_string(e.code);
    } catch (const XMLException&) {
        r.error = "XMLException";
    }
    if (r.ok)
        r.bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    return r;
}

std::string escaped(const std::string& bytes, std::size_t from, std::size_t n)
{
    std::string out;
    for (std::size_t i = from; i < bytes.size() && i < from + n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The saved bytes are Xerces' own, byte for byte.
void requireBareBytes(const std::string& saved, const BareSave& bare)
{
    if (!bare.ok)
        violated("the save succeeded but Xerces' serializer raised " + bare.error);
    if (saved == bare.bytes)
        return;
    std::size_t i = 0;
    while (i < saved.size() && i < bare.bytes.size() && saved[i] == bare.bytes[i])
        ++i;
    const std::size_t from = i < 60 ? 0 : i - 60;
    violated("the saved file (" + std::to_string(saved.size()) + " bytes) differs from Xerces' serializer's (" +
             std::to_string(bare.bytes.size()) + " bytes) at byte " + std::to_string(i) +
             ":\n  saved: " + escaped(saved, from, 160) + "\n  Xerces: " + escaped(bare.bytes, from, 160));
}

} // namespace

namespace {

struct RoundTripCounts {
    unsigned long checked = 0;
    unsigned long beyondLimits = 0;
    RoundTripCounts() = default;
    RoundTripCounts(const RoundTripCounts&) = delete;
    RoundTripCounts& operator=(const RoundTripCounts&) = delete;
    ~RoundTripCounts()
    {
        if (checked + beyondLimits > 0)
            std::fprintf(stderr, "zorv-fuzz: round trips: %lu byte-identical, %lu refused by the reader's limits\n",
                         checked, beyondLimits);
    }
};
RoundTripCounts g_roundTrips;

} // namespace

// The reader takes every file the library writes, and saving what it read
// at scale factor 1 writes the same bytes; only a document beyond the
// reader's limits on hostile input (depth, name and value lengths,
// attributes) is refused, and then for that limit.
void requireRoundTrip(const std::string& saved)
{
    zorv::pmi::Document doc;
    try {
        doc = zorv::pmi::readMemory(saved);
    } catch (const zorv::pmi::Error& e) {
        const std::string what = e.what();
        if (what.find("nested deeper than") == std::string::npos && what.find("longer than") == std::string::npos &&
            what.find("more than") == std::string::npos)
            violated("the reader refused a file the library wrote: " + what);
        ++g_roundTrips.beyondLimits;
        return;
    }
    const std::string again = g_scratchDir + "/round-trip.xml";
    try {
        zorv::pmi::save(doc, again);
    } catch (const std::exception& e) {
        violated(std::string("saving what the reader read raised: ") + e.what());
    }
    const std::string bytes = readFile(again);
    ::unlink(again.c_str());
    // The typed save writes straight from the document; the classic build
    // of the same document, serialized into memory, must give its bytes.
    {
        ZORVMiXMLWriter classic = zorv::pmi::classicWriter(doc);
        XERCES_CPP_NAMESPACE::MemBufFormatTarget target;
        if (!zorv::detail::writePrettyXml(classic.GetRootElement()->getOwnerDocument(), target))
            violated("the own serializer declined the classic build of a document the reader read");
        const std::string built(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
        if (built != bytes)
            violated("the typed save and the classic build + Save differ (" + std::to_string(bytes.size()) + " and " +
                     std::to_string(built.size()) + " bytes)");
    }
    if (bytes != saved) {
        std::size_t i = 0;
        while (i < saved.size() && i < bytes.size() && saved[i] == bytes[i])
            ++i;
        const std::size_t from = i > 80 ? i - 80 : 0;
        violated("save(read(f)) differs from f (" + std::to_string(saved.size()) + " bytes, again " +
                 std::to_string(bytes.size()) + ") at byte " + std::to_string(i) +
                 ":\n  f:     " + escaped(saved, from, 160) + "\n  again: " + escaped(bytes, from, 160));
    }
    ++g_roundTrips.checked;
}

void save(ZORVMiXMLWriter& writer, Model& model, std::uint8_t limitByte, std::uint8_t shapeByte)
{
    const long limit = limitOf(limitByte);
    Shape shape = shapeOf(shapeByte);
    const bool savable = model.savable();
    // With nodes the model does not follow, only Xerces' serializer says
    // whether the save must succeed.
    const bool foreign = model.holdsForeign();
    prepare(shape);

    std::unique_ptr<FifoReader> fifo;
    if (shape.kind == ShapeKind::Fifo)
        fifo = std::make_unique<FifoReader>(g_scratchFile);
    std::wstring path = g_scratchFileWide;
    if (shape.kind == ShapeKind::EmptyPath)
        path.clear();
    if (shape.kind == ShapeKind::MissingDirectory)
        path = std::wstring(g_scratchDir.begin(), g_scratchDir.end()) + L"/missing/out.xml";

    Outcome outcome = Outcome::Saved;
    std::string message;
    {
        FileSizeLimit fsize(limit);
        try {
            if (shape.kind == ShapeKind::NullPath)
                writer.Save(static_cast<wchar_t*>(nullptr));
            else
                writer.Save(path);
        } catch (const DOMLSException& e) {
            outcome = Outcome::NotRepresentable;
            message = describe(e);
        } catch (const XMLPlatformUtilsException& e) {
            outcome = Outcome::Io;
            for (const XMLCh* p = e.getMessage(); p != nullptr && *p != 0; ++p)
                message += *p < 0x80 ? static_cast<char>(*p) : '?';
        } catch (const XMLException& e) {
            outcome = Outcome::OtherXml;
        } catch (const DOMException& e) {
            outcome = Outcome::DomError;
        } catch (const std::invalid_argument& e) {
            outcome = Outcome::Refused;
            message = e.what();
        } catch (const std::exception& e) {
            fsize.restore();
            violated(std::string("the save raised an unexpected std::exception: ") + e.what());
        } catch (...) {
            fsize.restore();
            violated("the save raised an unexpected exception");
        }
    }
    if (g_options.verbose)
        trace("save (shape " + std::to_string(static_cast<int>(shape.kind)) + ", limit " + std::to_string(limit) +
              "): raised " + outcomeName(outcome) + " " + message);

    const std::string* written = fifo ? &fifo->finish() : nullptr;

    if (shape.mustFail()) {
        // Nothing to save to: refused before anything is written.
        const Outcome expected = shape.kind == ShapeKind::NullPath ? Outcome::Refused : Outcome::Io;
        if (outcome != expected)
            violated(std::string("a save to ") +
                     (shape.kind == ShapeKind::LinkLoop    ? "a link loop"
                      : shape.kind == ShapeKind::NullPath  ? "a null path"
                      : shape.kind == ShapeKind::EmptyPath ? "an empty path"
                                                           : "a missing directory") +
                     " raised " + outcomeName(outcome) + ", expected " + outcomeName(expected));
        checkDirectory(shape, false);
        return;
    }
    // Every save writes what Xerces' own serializer writes, or raises what
    // the library raises for its failure.
    const BareSave bare = bareSave(writer.GetRootElement()->getOwnerDocument());
    if (outcome == Outcome::Saved) {
        if (!foreign && !savable)
            violated("the save succeeded although the document holds a character that XML 1.0 cannot carry");
        const std::string saved = checkSavedFile(model, limit, shape, written, foreign);
        requireBareBytes(saved, bare);
        // Nodes the library's API does not make (text, comments, namespaces)
        // are not the reader's to take.
        if (!foreign)
            requireRoundTrip(saved);
        return;
    }
    checkPreviousKept(shape, outcomeName(outcome));
    const bool mustSave = foreign ? bare.ok : savable;
    if (mustSave && !(outcome == Outcome::Io && limit > 0))
        violated(std::string("the save of a document that XML 1.0 can carry raised ") + outcomeName(outcome) + " " +
                 message);
    if (!mustSave && outcome != Outcome::NotRepresentable && !(outcome == Outcome::Io && limit > 0))
        violated(std::string("the save of a document with a character XML 1.0 cannot carry raised ") +
                 outcomeName(outcome) + " " + message + " instead of DOMLSException");
    if (outcome == Outcome::NotRepresentable && message != bare.error)
        violated("the save raised " + message + ", Xerces' serializer " + (bare.ok ? "succeeded" : bare.error));
    if (outcome == Outcome::Io && mustSave) {
        // The limit stopped it, so the document must be larger than the
        // limit: its bytes are Xerces' serializer's (a FIFO's size says
        // nothing of what went through it). A save without the limit must
        // then give the whole document: the failed save changed nothing.
        if (bare.ok && static_cast<long>(bare.bytes.size()) <= limit)
            violated("a save failed under a file size limit of " + std::to_string(limit) +
                     " bytes although the document (" + std::to_string(bare.bytes.size()) + " bytes) fits in it");
        save(writer, model, 0, shapeByte);
    }
}

} // namespace zorv::fuzz
