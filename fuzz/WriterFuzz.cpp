// The writer fuzzer's harness; WriterFuzz.h describes the input and the
// property.
//
// The model is written from the README's output format, not from the
// writers' code: element names, attribute sets and the expected texts, with
// every number formatted by snprintf in the C locale.

#include "WriterFuzz.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLException.hpp>

#include "ZORVMiXMLWriter.h"

XERCES_CPP_NAMESPACE_USE

namespace zorvfuzz {

// ---- Tables that inputs index ---------------------------------------------------

namespace {

const double kSpecialNumbers[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 25.4, 1000.0, 0.001,
    NAN, -NAN, INFINITY, -INFINITY, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN,
    DBL_MAX, -DBL_MAX, 1e308, -1e308, 1e10, -1e10, 9999999999.999998, 1e9,
    5e-7, 4.9999999999999998e-7, 5e-9, 0.0078125, 1e-6, 1e-8, 0.1, 0.7,
    2.5, 0.125, 1.0 / 3.0, 9007199254740992.0, 9223372036854775808.0, 18446744073709551616.0, 1e15, 1e16,
    1e20, 1e22, 1e23, 1e300, 1e-300, 123456789.123456789, 0.000000005, 0.0000000049999999,
    0.15, 1.005, 2.675, 1e-7, 3.14159265358979, -2.5, 4.35, 0.000000015,
    1.5e-8, 999999.9999995, 99999999.999999995, -0.0000005, 1e-320, 2.2250738585072009e-308, 0.00000001, 12.5,
};
constexpr std::size_t kSpecialNumberCount = sizeof kSpecialNumbers / sizeof kSpecialNumbers[0];

const std::int32_t kSpecialInts[] = {
    INT_MIN, INT_MAX, -1, -2, -3, -4, -5, -9, -10, -11, -16, -21, -32, -99, -100, -128,
    -1000, -65536, INT_MIN + 1, INT_MAX - 1, 1 << 30, -(1 << 30), 255, 256, 65535, 65536, 1000000, 999999999,
};
constexpr std::size_t kSpecialIntCount = sizeof kSpecialInts / sizeof kSpecialInts[0];

// Characters that matter to XML: the three white-space controls and others,
// C1 controls, name start and name characters and near misses, line
// separators, the surrogate range edges, the non-characters U+FFFE and
// U+FFFF, and characters above U+FFFF.
const char32_t kChars[] = {
    0x09, 0x0A, 0x0D, 0x20, 0x01, 0x08, 0x0B, 0x0C, 0x0E, 0x1F, 0x7F, 0x80, 0x85, 0x9F, 0xA0, 0xB0,
    0xB1, 0xB7, 0xC0, 0xD7, 0xD8, 0xE9, 0xF7, 0xFF, 0x100, 0x2BB, 0x2D0, 0x300, 0x37E, 0x387, 0x559, 0x6DD,
    0xE33, 0x200C, 0x200D, 0x2028, 0x2029, 0x203F, 0x2070, 0x218F, 0x2C00, 0x2FEF, 0x3001, 0x3000, 0xD7FF, 0xD800,
    0xDB7F, 0xDB80, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xF8FF, 0xF900, 0xFDCF, 0xFDF0, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF,
    0x10000, 0x1F600, 0xEFFFF, 0xF0000, 0x10FFFF, U'<', U'>', U'&', U'"', U'\'', U':', U'_', U'-', U'.', U'0', U'9',
    U'A', U'z', U' ', U'=', U';', U'#', U'x', U']', 0x10FFFE, 0x1FFFE, 0x1D11E, 0x20000, 0xFFF9, 0xFFFC, 0x1100,
    0x3400, 0x4E00, 0xAC00, 0x391, 0x3C0, 0x416, 0x5D0, 0x627, 0x915, 0xF75, 0x1FBD, 0x1FBE, 0x2126, 0x212A,
    0x2160, 0x3007, 0x30FB, 0xFF10, 0xFF21, 0xFF65, 0x1D7CE, 0xE0001, 0xDC01, 0xD801, 0x02, 0x03, 0x04,
    0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
};

static_assert(sizeof kChars / sizeof kChars[0] == 128, "one character for each byte 0x80..0xFF");

const char* const kOpNames[kOpCount] = {
    "CreateElement",        "CreateChild",         "CreateChild(value)",   "CreateChild(attribute)",
    "AppendChild",          "SetAttribute",        "WriteDimensionInfo",   "WriteGeomtolAttributeInfo",
    "WriteCompositeGeomtolInfo", "WriteDatumTargetInfo", "CreateRoughnessElement", "WriteNumberOfFieldsInRoughness",
    "WriteRoughnessFieldInfo", "WriteRoughnessFooterInfo", "WriteTextInfo", "WriteFlagNoteInfo",
    "WritePMIDisplayInfo",  "WritePMILeaderInfo",  "WriteDimensionExtremetiesInfo", "WriteCaptureInfo",
    "WriteCaptureHiddenTextInfo", "WriteClippingPlaneInfo", "WriteCameraInfo", "Save",
};

// Longest text an input can expand to, and most characters all texts of
// one input together expand to; longer repeats are cut. Enough for
// documents past the save's 64 KiB buffer (up to some 300 KB), small enough
// to keep the fuzzer fast.
constexpr std::size_t kMaxTextChars = 65536;
constexpr std::size_t kMaxInputChars = 65536;
// Elements the model tracks; operations that would make more are skipped.
constexpr std::size_t kMaxElements = 4096;

Options gOptions;
std::string gScratchDir;
std::string gScratchFile;  // <dir>/out.xml
std::wstring gScratchFileWide;

// What the harness writes at the scratch path before every save. A failed
// save must leave exactly these bytes.
const char kPrevious[] = "<?xml version=\"1.0\"?>\n<Previous>must survive a failed save</Previous>\n\x01\xff\xfe";
constexpr mode_t kPreviousMode = 0640;
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// ---- Reading the input ----------------------------------------------------------

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}

    bool atEnd() const { return m_p >= m_end; }

    std::uint8_t byte() { return m_p < m_end ? *m_p++ : 0; }

    std::uint32_t be(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | byte();
        return v;
    }

    std::int32_t int32() { return static_cast<std::int32_t>(be(4)); }
    bool flag() { return (byte() & 1) != 0; }

    double number()
    {
        const std::uint8_t mode = byte();
        switch (mode % 8) {
        case 0:
            return kSpecialNumbers[byte() % kSpecialNumberCount];
        case 1:
            return static_cast<std::int16_t>(be(2)) / 100.0;
        case 2:
            return static_cast<double>(int32());
        case 3: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 4: {
            const std::int32_t mantissa = int32();
            const int exponent = byte() * 5 / 2 - 330;
            char text[48];
            std::snprintf(text, sizeof text, "%de%d", static_cast<int>(mantissa), exponent);
            return std::strtod(text, nullptr);
        }
        case 5: {
            const std::int32_t mantissa = int32();
            return std::ldexp(static_cast<double>(mantissa), -(byte() % 64));
        }
        case 6:
            return static_cast<std::int8_t>(byte());
        default: {
            double d = kSpecialNumbers[byte() % kSpecialNumberCount];
            const int steps = static_cast<std::int8_t>(byte());
            for (int i = 0; i < (steps < 0 ? -steps : steps); ++i)
                d = std::nextafter(d, steps < 0 ? -INFINITY : INFINITY);
            return d;
        }
        }
    }

    std::int32_t integer()
    {
        // Small values are their own byte, so that the values the library
        // compares with (sub-types 4, 15, 21, ...) are found by libFuzzer's
        // comparison hints.
        const std::uint8_t b = byte();
        if (b < 0x80)
            return b;
        if (b < 0xF0)
            return kSpecialInts[(b - 0x80) % kSpecialIntCount];
        return int32();
    }

    // A text as the values of its wide characters. With `raw`, escaped values
    // stay as they are (a wchar_t may hold any of them); without, they are
    // reduced to a code point. Never a zero: the texts are zero-terminated.
    std::u32string text(bool raw = false)
    {
        std::u32string out;
        appendText(out, raw);
        return out;
    }

private:
    bool room(const std::u32string& out) const { return out.size() < kMaxTextChars && m_chars < kMaxInputChars; }

    void appendText(std::u32string& out, bool raw)
    {
        for (;;) {
            const std::uint8_t h = byte();
            if (h >= 0xFE) {
                const std::size_t count = (static_cast<std::size_t>(byte()) + 1) * (h == 0xFF ? 4 : 256);
                const char32_t c = character(raw);
                for (std::size_t i = 0; i < count && room(out); ++i, ++m_chars)
                    out.push_back(c);
                if (atEnd())
                    return;
                continue;  // and the text that follows
            }
            std::size_t n = h;
            if (h >= 0xF0)
                n = (static_cast<std::size_t>(h - 0xF0) << 8) | byte();
            for (std::size_t i = 0; i < n && !atEnd(); ++i) {
                const char32_t c = character(raw);
                if (room(out)) {
                    out.push_back(c);
                    ++m_chars;
                }
            }
            return;
        }
    }

    char32_t character(bool raw)
    {
        const std::uint8_t b = byte();
        if (b >= 0x80)
            return kChars[b - 0x80];
        if (b != 0)
            return b;
        char32_t v = be(3);
        if (!raw)
            v %= 0x110000;
        return v == 0 ? U' ' : v;
    }

    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
    std::size_t m_chars = 0;
};

// ---- Texts ----------------------------------------------------------------------

// The UTF-16 a text should arrive as: code points above U+FFFF as surrogate
// pairs, everything else (lone surrogates included) as one unit.
std::u16string utf16(const std::u32string& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u16string u16(const char* ascii)
{
    std::u16string out;
    for (; *ascii != '\0'; ++ascii)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*ascii)));
    return out;
}

std::wstring wide(const std::u32string& s) { return std::wstring(s.begin(), s.end()); }

// Calls f(codePoint) for each code point of UTF-16 text; a lone surrogate is
// passed on as it is.
template <class F>
void forEachCodePoint(const std::u16string& s, F&& f)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        f(c);
    }
}

// XML 1.0's Char production.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool carriable(const std::u16string& s)
{
    bool ok = true;
    forEachCodePoint(s, [&](char32_t c) { ok = ok && isXmlChar(c); });
    return ok;
}

// The name an element name given to CreateElement and CreateChild(name,
// parent) becomes: through the process's code page, which in the C locale
// the harness runs in holds ASCII only, so each other character is "?".
std::u16string throughCodePage(const std::u16string& s)
{
    std::u16string out;
    forEachCodePoint(s, [&](char32_t c) { out.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'?'); });
    return out;
}

bool isAsciiNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':'; }
bool isAsciiNameChar(char16_t c) { return isAsciiNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

// Whether the DOM should take `name` as an element or attribute name. ASCII
// names follow XML 1.0's Name production, decided here; for names with other
// characters the XML library's own check is the reference (the file checks
// below still make sure that what it accepts reads back).
bool validName(const std::u16string& name)
{
    if (name.empty())
        return false;
    bool ascii = true;
    for (char16_t c : name)
        ascii = ascii && c < 0x80;
    if (!ascii)
        return XMLChar1_0::isValidName(name.c_str());
    if (!isAsciiNameStart(name[0]))
        return false;
    for (char16_t c : name)
        if (!isAsciiNameChar(c))
            return false;
    return true;
}

std::string show(const std::u16string& s, std::size_t max = 200)
{
    std::string out = "\"";
    std::size_t n = 0;
    for (char16_t c : s) {
        if (++n > max) {
            out += "...(" + std::to_string(s.size()) + " units)";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

// ---- Expected numbers -------------------------------------------------------------

// An expected attribute value. `alt`, when not empty, is a second spelling
// that is just as right: the product of two NaNs of different signs is
// either of them, depending on the order the compiler chose.
struct Expected {
    std::u16string text;
    std::u16string alt;
    bool matches(const std::u16string& v) const { return v == text || (!alt.empty() && v == alt); }
};

Expected word(const char* ascii) { return Expected{u16(ascii), {}}; }
Expected textValue(const std::u16string& s) { return Expected{s, {}}; }

std::u16string printed(const char* format, double v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return u16(buf);
}

// The text of a * b in `format`.
Expected product(const char* format, double a, double b)
{
    Expected e{printed(format, a * b), {}};
    if (std::isnan(a) && std::isnan(b) && std::signbit(a) != std::signbit(b))
        e.alt = printed(format, std::signbit(a * b) ? std::fabs(a * b) : -std::fabs(a * b));
    return e;
}

Expected fixed6(double v) { return Expected{printed("%f", v), {}}; }
Expected integer(std::int32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    return Expected{u16(buf), {}};
}

// ---- The model --------------------------------------------------------------------

struct Node {
    std::u16string name;
    std::map<std::u16string, Expected> attributes;
    std::vector<int> children;
    int parent = -1;
    DOMElement* element = nullptr;
};

[[noreturn]] void violated(const std::string& what);
void removeScratch();

class Model {
public:
    explicit Model(DOMElement* root)
    {
        Node n;
        n.name = u"Document";
        n.element = root;
        m_nodes.push_back(n);
        m_index[root] = 0;
        m_handles.push_back(0);
    }

    int size() const { return static_cast<int>(m_nodes.size()); }
    bool full() const { return m_nodes.size() >= kMaxElements; }
    // The elements the library handed out, which inputs name by number.
    int handleCount() const { return static_cast<int>(m_handles.size()); }
    int handle(int number) const { return m_handles[static_cast<std::size_t>(number)]; }
    Node& operator[](int i) { return m_nodes[static_cast<std::size_t>(i)]; }
    DOMElement* element(int i) const { return i < 0 ? nullptr : m_nodes[static_cast<std::size_t>(i)].element; }
    int last() const { return m_last; }

    // A new node for an element that the library just made, under `parent`
    // (-1: detached).
    int add(DOMElement* e, const std::u16string& name, int parent)
    {
        if (e == nullptr)
            violated("an operation returned a null element for " + show(name));
        if (m_index.count(e) != 0)
            violated("an operation returned an element that already exists for " + show(name));
        Node n;
        n.name = name;
        n.element = e;
        m_nodes.push_back(n);
        const int id = size() - 1;
        m_index[e] = id;
        m_handles.push_back(id);
        if (parent >= 0)
            append(parent, id);
        m_last = id;
        return id;
    }

    // A new child of `parent` with no element of its own: the inner pieces of
    // a writer's subtree, which the library does not hand out.
    int addInner(int parent, const std::u16string& name)
    {
        Node n;
        n.name = name;
        m_nodes.push_back(n);
        const int id = size() - 1;
        append(parent, id);
        return id;
    }

    int addValue(int parent, const char* name, Expected value)
    {
        const int id = addInner(parent, u16(name));
        (*this)[id].attributes[u"Value"] = std::move(value);
        return id;
    }

    int addCoordinate(int parent, const char* name, const double* v, double factor)
    {
        const int id = addInner(parent, u16(name));
        Node& n = (*this)[id];
        n.attributes[u"X"] = product("%15.8f", v[0], factor);
        n.attributes[u"Y"] = product("%15.8f", v[1], factor);
        n.attributes[u"Z"] = product("%15.8f", v[2], factor);
        return id;
    }

    // Moves `child` to the end of `parent`'s children.
    void append(int parent, int child)
    {
        Node& c = (*this)[child];
        if (c.parent >= 0) {
            std::vector<int>& siblings = (*this)[c.parent].children;
            for (std::size_t i = 0; i < siblings.size(); ++i)
                if (siblings[i] == child) {
                    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        }
        c.parent = parent;
        (*this)[parent].children.push_back(child);
    }

    // Whether `a` is `b` or one of its ancestors.
    bool ancestorOrSelf(int a, int b) const
    {
        for (int n = b; n >= 0; n = m_nodes[static_cast<std::size_t>(n)].parent)
            if (n == a)
                return true;
        return false;
    }

    // Whether the saved part of the document holds only characters that
    // XML 1.0 can carry.
    bool savable(int n = 0) const
    {
        const Node& node = m_nodes[static_cast<std::size_t>(n)];
        for (const auto& a : node.attributes)
            if (!carriable(a.second.text))
                return false;
        for (int c : node.children)
            if (!savable(c))
                return false;
        return true;
    }

    void print(int n, int depth, std::string& out, int& budget) const
    {
        if (--budget < 0)
            return;
        const Node& node = m_nodes[static_cast<std::size_t>(n)];
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "<" + show(node.name, 60);
        for (const auto& a : node.attributes)
            out += " " + show(a.first, 40) + "=" + show(a.second.text, 60);
        out += node.children.empty() ? "/>\n" : ">\n";
        for (int c : node.children)
            print(c, depth + 1, out, budget);
    }

private:
    std::vector<Node> m_nodes;
    std::map<const DOMElement*, int> m_index;
    std::vector<int> m_handles;
    int m_last = 0;
};

// The run in progress, for the report of a violation.
struct Run {
    Model* model = nullptr;
    int opNumber = -1;
    const char* opName = "start";
};
Run gRun;

[[noreturn]] void violated(const std::string& what)
{
    std::fprintf(stderr, "\n==== zorv-fuzz: property violated at operation %d (%s)\n%s\n", gRun.opNumber,
                 gRun.opName, what.c_str());
    if (gRun.model != nullptr) {
        std::string tree;
        int budget = 200;
        gRun.model->print(0, 0, tree, budget);
        std::fprintf(stderr, "---- the model's document (first 200 elements):\n%s", tree.c_str());
    }
    std::fflush(stderr);
    removeScratch();
    std::abort();
}

void trace(const std::string& line)
{
    if (gOptions.verbose)
        std::fprintf(stderr, "[op %d] %s: %s\n", gRun.opNumber, gRun.opName, line.c_str());
}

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
// number Byte % 16 - 6):
//   0  out.xml, the previous file (mode 0640)
//   1  nothing
//   2  out.xml -> target.xml (a relative link), the previous file
//   3  out.xml -> <dir>/link.xml -> target.xml (absolute, then relative)
//   4  out.xml -> target.xml, which does not exist (a dangling link)
//   5  out.xml, a FIFO that the harness reads: written in place
//   6  out.xml -> out.xml, a link loop: must raise, as the next three
//   7  a null path: std::invalid_argument
//   8  an empty path
//   9  <dir>/missing/out.xml, in a directory that does not exist
// The save goes to out.xml; a link is followed and the file it names is the
// one that is replaced or created, the links stay as they were.
struct Shape {
    int kind = 0;
    std::string file;  // the file the save must replace or create
    bool previous = false;
    std::vector<std::string> names;  // what the directory holds, temporaries aside
    bool mustFail() const { return kind >= 6; }
};

Shape shapeOf(std::uint8_t b)
{
    Shape s;
    s.kind = b % 16 < 7 ? 0 : b % 16 - 6;
    const std::string target = gScratchDir + "/target.xml";
    switch (s.kind) {
    case 0: s.file = gScratchFile; s.previous = true; s.names = {"out.xml"}; break;
    case 1: s.file = gScratchFile; s.names = {}; break;
    case 2: s.file = target; s.previous = true; s.names = {"out.xml", "target.xml"}; break;
    case 3: s.file = target; s.previous = true; s.names = {"link.xml", "out.xml", "target.xml"}; break;
    case 4: s.file = target; s.names = {"out.xml"}; break;
    case 5: case 6: s.file = gScratchFile; s.names = {"out.xml"}; break;
    default: s.file = gScratchFile; s.names = {}; break;
    }
    return s;
}

std::vector<std::string> scratchEntries()
{
    std::vector<std::string> names;
    DIR* d = ::opendir(gScratchDir.c_str());
    if (d == nullptr)
        violated("cannot list the scratch directory");
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void writePrevious(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        violated("cannot write the previous file: " + std::string(std::strerror(errno)));
    const std::size_t n = sizeof kPrevious - 1;
    if (::write(fd, kPrevious, n) != static_cast<ssize_t>(n) || ::fchmod(fd, kPreviousMode) != 0)
        violated("cannot write the previous file: " + std::string(std::strerror(errno)));
    ::close(fd);
}

void makeLink(const std::string& to, const std::string& at)
{
    if (::symlink(to.c_str(), at.c_str()) != 0)
        violated("cannot make the link " + at + ": " + std::strerror(errno));
}

void prepare(const Shape& s)
{
    for (const std::string& n : scratchEntries())
        ::unlink((gScratchDir + "/" + n).c_str());
    if (s.previous)
        writePrevious(s.file);
    if (s.kind == 2 || s.kind == 4)
        makeLink("target.xml", gScratchFile);
    if (s.kind == 3) {
        makeLink("target.xml", gScratchDir + "/link.xml");
        makeLink(gScratchDir + "/link.xml", gScratchFile);
    }
    if (s.kind == 5 && ::mkfifo(gScratchFile.c_str(), 0600) != 0)
        violated("cannot make the FIFO: " + std::string(std::strerror(errno)));
    if (s.kind == 6)
        makeLink("out.xml", gScratchFile);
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
                if (++idleAfterReturn > 2000) {  // two seconds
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
    if (saved && (s.kind == 1 || s.kind == 4)) {
        expected.push_back(s.kind == 1 ? "out.xml" : "target.xml");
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
    if (s.kind == 5 && (::lstat(gScratchFile.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)))
        violated(std::string("after ") + after + " the FIFO at the path is no longer a FIFO");
    const bool loopOk = s.kind != 6 || linkText(gScratchFile) == "out.xml";
    if (!loopOk)
        violated(std::string("after ") + after + " the link loop at the path is no longer there");
    const bool linkOk = (s.kind != 2 && s.kind != 4) || linkText(gScratchFile) == "target.xml";
    const bool chainOk = s.kind != 3 || (linkText(gScratchFile) == gScratchDir + "/link.xml" &&
                                         linkText(gScratchDir + "/link.xml") == "target.xml");
    if (!linkOk || !chainOk)
        violated(std::string("after ") + after + " the link at the path is no longer the link it was");
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
void removeScratch()
{
    if (!gScratchDir.empty())
        ::nftw(gScratchDir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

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
        first = "line " + std::to_string(e.getLineNumber()) + " column " + std::to_string(e.getColumnNumber()) +
                ": " + show(m);
    }
};

std::u16string str(const XMLCh* s) { return s == nullptr ? std::u16string() : std::u16string(s); }

void compare(const DOMElement* e, Model& model, int id, const std::string& path)
{
    const Node& n = model[id];
    const std::string here = path + "/" + show(n.name, 60);
    if (str(e->getTagName()) != n.name)
        violated("at " + path + ": element " + show(str(e->getTagName())) + " read back, " + show(n.name) +
                 " expected");
    DOMNamedNodeMap* attrs = e->getAttributes();
    std::map<std::u16string, std::u16string> got;
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
        got[str(attrs->item(i)->getNodeName())] = str(attrs->item(i)->getNodeValue());
    for (const auto& a : n.attributes) {
        auto it = got.find(a.first);
        if (it == got.end())
            violated("at " + here + ": attribute " + show(a.first) + " is missing (expected " + show(a.second.text) +
                     ")");
        if (!a.second.matches(it->second))
            violated("at " + here + ": attribute " + show(a.first) + " read back as " + show(it->second, 400) +
                     ", expected " + show(a.second.text, 400) +
                     (a.second.alt.empty() ? std::string() : " or " + show(a.second.alt)));
    }
    for (const auto& a : got)
        if (n.attributes.count(a.first) == 0)
            violated("at " + here + ": unexpected attribute " + show(a.first) + "=" + show(a.second));
    std::size_t k = 0;
    for (const DOMNode* c = e->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::TEXT_NODE) {
            for (const XMLCh* p = c->getNodeValue(); *p != 0; ++p)
                if (*p != u' ' && *p != u'\n' && *p != u'\t' && *p != u'\r')
                    violated("at " + here + ": text content " + show(str(c->getNodeValue())));
            continue;
        }
        if (c->getNodeType() != DOMNode::ELEMENT_NODE)
            violated("at " + here + ": a node of type " + std::to_string(c->getNodeType()) + " read back");
        if (k >= n.children.size())
            violated("at " + here + ": unexpected child " + show(str(c->getNodeName())) + " after " +
                     std::to_string(k) + " expected children");
        compare(static_cast<const DOMElement*>(c), model, n.children[k], here + "[" + std::to_string(k) + "]");
        ++k;
    }
    if (k != n.children.size())
        violated("at " + here + ": " + std::to_string(k) + " children read back, " +
                 std::to_string(n.children.size()) + " expected; the first missing is " +
                 show(model[n.children[k]].name));
}

void checkDocument(Model& model, const std::string& bytes);

void checkSavedFile(Model& model, long limit, const Shape& shape, const std::string* written)
{
    if (written != nullptr) {  // the FIFO
        checkDirectory(shape, true);
        checkDocument(model, *written);
        return;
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
    checkDocument(model, readFile(shape.file));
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
        violated("the saved file is not well-formed: " + errors.first + "\n---- file begins:\n" + bytes.substr(0, 2000));
    DOMDocument* doc = parser.getDocument();
    if (doc == nullptr || doc->getDocumentElement() == nullptr)
        violated("the saved file has no document element:\n" + bytes.substr(0, 2000));
    for (const DOMNode* c = doc->getFirstChild(); c != nullptr; c = c->getNextSibling())
        if (c != doc->getDocumentElement())
            violated("the saved file has a node of type " + std::to_string(c->getNodeType()) +
                     " beside the document element");
    compare(doc->getDocumentElement(), model, 0, "");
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

void save(ZORVMiXMLWriter& writer, Model& model, std::uint8_t limitByte, std::uint8_t shapeByte)
{
    const long limit = limitOf(limitByte);
    const Shape shape = shapeOf(shapeByte);
    const bool savable = model.savable();
    prepare(shape);

    std::unique_ptr<FifoReader> fifo;
    if (shape.kind == 5)
        fifo.reset(new FifoReader(gScratchFile));
    std::wstring path = gScratchFileWide;
    if (shape.kind == 8)
        path.clear();
    if (shape.kind == 9)
        path = std::wstring(gScratchDir.begin(), gScratchDir.end()) + L"/missing/out.xml";

    Outcome outcome = Outcome::Saved;
    std::string message;
    {
        FileSizeLimit fsize(limit);
        try {
            if (shape.kind == 7)
                writer.Save(static_cast<wchar_t*>(nullptr));
            else
                writer.Save(path);
        } catch (const DOMLSException& e) {
            outcome = Outcome::NotRepresentable;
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
    if (gOptions.verbose)
        trace("save (shape " + std::to_string(shape.kind) + ", limit " + std::to_string(limit) + "): raised " +
              outcomeName(outcome) + " " + message);

    const std::string* written = fifo ? &fifo->finish() : nullptr;

    if (shape.mustFail()) {
        // Nothing to save to: refused before anything is written.
        const Outcome expected = shape.kind == 7 ? Outcome::Refused : Outcome::Io;
        if (outcome != expected)
            violated(std::string("a save to ") + (shape.kind == 6   ? "a link loop"
                                                  : shape.kind == 7 ? "a null path"
                                                  : shape.kind == 8 ? "an empty path"
                                                                    : "a missing directory") +
                     " raised " + outcomeName(outcome) + ", expected " + outcomeName(expected));
        checkDirectory(shape, false);
        return;
    }
    if (outcome == Outcome::Saved) {
        if (!savable)
            violated("the save succeeded although the document holds a character that XML 1.0 cannot carry");
        checkSavedFile(model, limit, shape, written);
        return;
    }
    checkPreviousKept(shape, outcomeName(outcome));
    if (savable && !(outcome == Outcome::Io && limit > 0))
        violated(std::string("the save of a document that XML 1.0 can carry raised ") + outcomeName(outcome) + " " +
                 message);
    if (!savable && outcome != Outcome::NotRepresentable && !(outcome == Outcome::Io && limit > 0))
        violated(std::string("the save of a document with a character XML 1.0 cannot carry raised ") +
                 outcomeName(outcome) + " " + message + " instead of DOMLSException");
    if (outcome == Outcome::Io && savable) {
        // The limit stopped it. A save without the limit must now give the
        // whole document, larger than the limit: the failed save changed
        // nothing.
        save(writer, model, 0, shapeByte);
        struct stat st;
        if (::stat(shape.file.c_str(), &st) != 0 || st.st_size <= limit)
            violated("a save failed under a file size limit of " + std::to_string(limit) +
                     " bytes although the document fits in it");
    }
}

// ---- Operations -----------------------------------------------------------------------

// What the model predicts an operation raises.
enum class Expect { Success, Refused, InvalidName, Hierarchy };

const char* expectName(Expect e)
{
    switch (e) {
    case Expect::Success: return "success";
    case Expect::Refused: return "std::invalid_argument";
    case Expect::InvalidName: return "DOMException INVALID_CHARACTER_ERR";
    case Expect::Hierarchy: return "DOMException HIERARCHY_REQUEST_ERR";
    }
    return "?";
}

// Runs `call`, checks that it raises what `expected` says, and returns
// whether it succeeded.
template <class F>
bool attempt(Expect expected, F&& call)
{
    Expect got = Expect::Success;
    std::string detail;
    try {
        call();
    } catch (const DOMException& e) {
        if (e.code == DOMException::INVALID_CHARACTER_ERR)
            got = Expect::InvalidName;
        else if (e.code == DOMException::HIERARCHY_REQUEST_ERR)
            got = Expect::Hierarchy;
        else
            violated("the operation raised DOMException " + std::to_string(e.code) + ", expected " +
                     expectName(expected));
    } catch (const std::invalid_argument& e) {
        got = Expect::Refused;
        detail = e.what();
    } catch (const XMLException&) {
        violated(std::string("the operation raised an XMLException, expected ") + expectName(expected));
    } catch (const std::exception& e) {
        violated(std::string("the operation raised ") + e.what() + ", expected " + expectName(expected));
    } catch (...) {
        violated(std::string("the operation raised an unknown exception, expected ") + expectName(expected));
    }
    if (got != expected)
        violated(std::string("the operation gave ") + expectName(got) + (detail.empty() ? "" : " (" + detail + ")") +
                 ", expected " + expectName(expected));
    if (gOptions.verbose)
        trace(expectName(got) + (detail.empty() ? std::string() : " (" + detail + ")"));
    return got == Expect::Success;
}

template <class E>
Expected enumValue(E v)
{
    return word(ZORVPMIEnumUtils::ToString(v));
}

Expected trueFalse(bool b) { return word(b ? "TRUE" : "FALSE"); }
Expected textOrNull(const std::u16string& s) { return s.empty() ? word("NULL") : textValue(s); }

class Session {
public:
    Session(ZORVMiXMLWriter& writer, Model& model, double scaleFactor, Reader& input)
        : w(writer), m(model), scale(scaleFactor), in(input)
    {
    }

    void run(std::uint8_t code)
    {
        switch (code % kOpCount) {
        case OpCreateElement: return createElement();
        case OpCreateChild: return createChild();
        case OpCreateValueChild: return createValueChild();
        case OpCreateAttributeChild: return createAttributeChild();
        case OpAppendChild: return appendChild();
        case OpSetAttribute: return setAttribute();
        case OpDimension: return dimension();
        case OpGeomtol: return geomtol();
        case OpComposite: return composite();
        case OpDatumTarget: return datumTarget();
        case OpRoughness: return roughness();
        case OpRoughnessCount: return roughnessCount();
        case OpRoughnessField: return roughnessField();
        case OpRoughnessFooter: return roughnessFooter();
        case OpText: return textAnnotation("Text_Annotation", false);
        case OpFlagNote: return textAnnotation("Flagnote_Annotation", true);
        case OpDisplay: return display();
        case OpLeader: return leader();
        case OpExtremities: return extremities();
        case OpCapture: return capture();
        case OpHiddenText: return hiddenText();
        case OpClippingPlane: return clippingPlane();
        case OpCamera: return camera();
        case OpSave: {
            const std::uint8_t limit = in.byte();
            return save(w, m, limit, in.byte());
        }
        default: return;
        }
    }

private:
    // An element by the input's number, as the model's node: -1 is null.
    int elem()
    {
        const std::uint8_t b = in.byte();
        if (b == 0xFF)
            return -1;
        if (b == 0xFE)
            return m.last();
        return m.handle(b % m.handleCount());
    }

    std::vector<double> array(std::size_t n, bool& isNull)
    {
        isNull = in.flag();
        std::vector<double> v;
        if (!isNull)
            for (std::size_t i = 0; i < n; ++i)
                v.push_back(in.number());
        return v;
    }

    void checkArray(const std::vector<double>& now, const std::vector<double>& expected, const char* what)
    {
        if (now.size() != expected.size() ||
            (!now.empty() && std::memcmp(now.data(), expected.data(), now.size() * sizeof(double)) != 0))
            violated(std::string("the caller's ") + what + " array holds other values than expected afterwards");
    }

    // The element the operation returned must be `expected` (a model number).
    void checkReturned(DOMElement* got, int expected)
    {
        if (got != m.element(expected))
            violated("the operation returned another element than expected");
    }

    // ---- Primitives ----

    void createElement()
    {
        const std::u32string given = in.text();
        const std::u16string name = throughCodePage(utf16(given));
        DOMElement* e = nullptr;
        if (attempt(validName(name) ? Expect::Success : Expect::InvalidName,
                    [&] { e = w.CreateElement(ZORVString(wide(given).c_str())); }))
            m.add(e, name, -1);
    }

    void createChild()
    {
        const std::u32string given = in.text();
        const int parent = elem();
        const std::u16string name = throughCodePage(utf16(given));
        const Expect expect = parent < 0 ? Expect::Refused : validName(name) ? Expect::Success : Expect::InvalidName;
        DOMElement* e = nullptr;
        if (attempt(expect, [&] { e = w.CreateChild(ZORVString(wide(given).c_str()), m.element(parent)); }))
            m.add(e, name, parent);
    }

    void createValueChild()
    {
        const std::u32string name = in.text();
        const std::u32string value = in.text();
        const int parent = elem();
        const Expect expect =
            parent < 0 ? Expect::Refused : validName(utf16(name)) ? Expect::Success : Expect::InvalidName;
        DOMElement* e = nullptr;
        if (attempt(expect, [&] {
                e = w.CreateChild(ZORVString(wide(name).c_str()), ZORVString(wide(value).c_str()), m.element(parent));
            })) {
            const int id = m.add(e, utf16(name), parent);
            m[id].attributes[u"Value"] = textValue(utf16(value));
        }
    }

    void createAttributeChild()
    {
        const std::u32string name = in.text();
        const std::u32string attribute = in.text();
        const std::u32string value = in.text();
        const int parent = elem();
        Expect expect = Expect::Success;
        if (parent < 0)
            expect = Expect::Refused;
        else if (!validName(utf16(name)) || !validName(utf16(attribute)))
            expect = Expect::InvalidName;
        DOMElement* e = nullptr;
        if (attempt(expect, [&] {
                e = w.CreateChild(ZORVString(wide(name).c_str()), ZORVString(wide(attribute).c_str()),
                                  ZORVString(wide(value).c_str()), m.element(parent));
            })) {
            const int id = m.add(e, utf16(name), parent);
            m[id].attributes[utf16(attribute)] = textValue(utf16(value));
        }
    }

    void appendChild()
    {
        const int parent = elem();
        const int child = elem();
        if (parent < 0 || child < 0) {
            attempt(Expect::Success, [&] { ZORVMiXMLWriter::AppendChild(m.element(parent), m.element(child)); });
            return;
        }
        // An element under itself or under one of its descendants, and the
        // root under any element, raise HIERARCHY_REQUEST_ERR and change
        // nothing.
        const Expect expect = child == 0 || m.ancestorOrSelf(child, parent) ? Expect::Hierarchy : Expect::Success;
        if (attempt(expect, [&] { ZORVMiXMLWriter::AppendChild(m.element(parent), m.element(child)); }))
            m.append(parent, child);
    }

    void setAttribute()
    {
        const bool member = in.flag();
        const int element = elem();
        const std::u32string name = in.text();
        const std::u32string value = in.text();
        // A null element: nothing happens, not even the name check.
        const Expect expect =
            element < 0 ? Expect::Success : validName(utf16(name)) ? Expect::Success : Expect::InvalidName;
        if (attempt(expect, [&] {
                const ZORVString n(wide(name).c_str());
                const ZORVString v(wide(value).c_str());
                if (member)
                    w.SetElementAttribute(m.element(element), n, v);
                else
                    ZORVMiXMLWriter::DOMElement_SetAttribute(m.element(element), n, v);
            }) &&
            element >= 0)
            m[element].attributes[utf16(name)] = textValue(utf16(value));
    }

    // ---- Annotations ----

    void dimension()
    {
        const std::u32string name = in.text();
        const bool hidden = in.flag();
        const auto mainType = static_cast<ZORVPMIDimensionMainType>(in.integer());
        const auto subType = static_cast<ZORVPMIDimensionType>(in.integer());
        const double value = in.number(), upper = in.number(), lower = in.number(), precision = in.number();
        const std::u32string upperText = in.text(), lowerText = in.text(), note = in.text();
        const std::int32_t validity = in.integer();
        DOMElement* e = nullptr;
        if (!attempt(Expect::Success, [&] {
                e = w.WriteDimensionInfo(ZORVString(wide(name).c_str()), hidden, mainType, subType, value, upper,
                                         lower, precision, ZORVString(wide(upperText).c_str()),
                                         ZORVString(wide(lowerText).c_str()), ZORVString(wide(note).c_str()),
                                         validity);
            }))
            return;
        const int id = m.add(e, u"Dimension_Annotation", -1);
        if (!name.empty())
            m[id].attributes[u"Name"] = textValue(utf16(name));
        if (hidden)
            m[id].attributes[u"Visibility"] = word("FALSE");
        const std::int32_t sub = subType;
        const double factor = sub == 4 || sub == 15 || sub == 21 ? 1.0 : scale;
        m.addValue(id, "Dimension_Type", enumValue(mainType));
        m.addValue(id, "Dimension_SubType", enumValue(subType));
        m.addValue(id, "Dimension_Value", product("%f", value, factor));
        m.addValue(id, "Dim_Tol_UpperLimit", product("%f", upper, factor));
        m.addValue(id, "Dim_Tol_LowerLimit", product("%f", lower, factor));
        m.addValue(id, "Dim_Tol_Precision", fixed6(precision));
        m.addValue(id, "Tol_AlphaNum_Uval", textOrNull(utf16(upperText)));
        m.addValue(id, "Tol_AlphaNum_Lval", textOrNull(utf16(lowerText)));
        m.addValue(id, "Note", textOrNull(utf16(note)));
        m.addValue(id, "Dimension_Validity", integer(validity));
        attachDetached(id, e);
    }

    void geomtol()
    {
        const auto type = static_cast<ZORVPMIToleranceType>(in.integer());
        const auto valueType = static_cast<ZORVPMIToleranceValueType>(in.integer());
        const double magnitude = in.number(), refinement = in.number(), rate1 = in.number(), rate2 = in.number();
        const auto modifier1 = static_cast<ZORVPMIToleranceModifier>(in.integer());
        const auto modifier2 = static_cast<ZORVPMIToleranceModifier>(in.integer());
        const double projected = in.number(), shift = in.number();
        const bool allAround = in.flag();
        const bool nullNote = in.flag();
        // The note is a raw wchar_t text: any value may reach the writer.
        const std::u32string note = nullNote ? std::u32string() : in.text(true);
        const std::int32_t semantic = in.integer();
        bool noCodePoint = false;
        for (char32_t c : note)
            noCodePoint = noCodePoint || c > 0x10FFFF;
        const std::wstring noteText = wide(note);
        DOMElement* e = nullptr;
        if (!attempt(noCodePoint ? Expect::Refused : Expect::Success, [&] {
                e = w.WriteGeomtolAttributeInfo(type, valueType, magnitude, refinement, rate1, rate2, modifier1,
                                                modifier2, projected, shift, allAround,
                                                nullNote ? nullptr : noteText.c_str(), semantic);
            })) {
            elem();  // the element it would have been appended to
            return;
        }
        const int id = m.add(e, u"Geomtol_Annotation", -1);
        m.addValue(id, "Tolerance_type", enumValue(type));
        m.addValue(id, "Mod_dia_type", enumValue(valueType));
        m.addValue(id, "Tolerance_Magnitude", product("%f", magnitude, scale));
        m.addValue(id, "Tolerance_Refinement", product("%f", refinement, scale));
        m.addValue(id, "Rate_Unit1", product("%f", rate1, scale));
        m.addValue(id, "Rate_Unit2", product("%f", rate2, scale));
        m.addValue(id, "Zone_Modifier1", enumValue(modifier1));
        m.addValue(id, "Zone_Modifier2", enumValue(modifier2));
        m.addValue(id, "Projected_Magnitude", product("%f", projected, scale));
        m.addValue(id, "Profile_Shift", fixed6(shift));
        m.addValue(id, "All_Around", trueFalse(allAround));
        m.addValue(id, "Note", textOrNull(utf16(note)));
        m.addValue(id, "Semantic", trueFalse(semantic != 0));
        attachDetached(id, e);
    }

    void composite()
    {
        const bool isComposite = in.flag();
        const auto valueType = static_cast<ZORVPMIToleranceValueType>(in.integer());
        const double magnitude = in.number(), rate1 = in.number(), rate2 = in.number();
        const auto modifier = static_cast<ZORVPMIToleranceModifier>(in.integer());
        const int parent = elem();
        DOMElement* got = nullptr;
        const Expect expect = isComposite && parent < 0 ? Expect::Refused : Expect::Success;
        if (!attempt(expect, [&] {
                got = w.WriteCompositeGeomtolInfo(isComposite, valueType, magnitude, rate1, rate2, modifier,
                                                  m.element(parent));
            }))
            return;
        checkReturned(got, parent);
        if (!isComposite)
            return;
        m.addValue(parent, "Comp_Mod_Dia_Type", enumValue(valueType));
        m.addValue(parent, "Comp_Tol_Magnitude", product("%f", magnitude, scale));
        m.addValue(parent, "Comp_Rate_Unit1", product("%f", rate1, scale));
        m.addValue(parent, "Comp_Rate_Unit2", product("%f", rate2, scale));
        m.addValue(parent, "Comp_Zone_Modifier", enumValue(modifier));
    }

    void datumTarget()
    {
        const auto type = static_cast<ZORVPMIDatumTargetType>(in.integer());
        const std::u32string note = in.text(), name = in.text();
        bool null1 = false, null2 = false;
        std::vector<double> p1 = array(3, null1), p2 = array(3, null2);
        const std::vector<double> given1 = p1, given2 = p2;
        const int parent = elem();
        DOMElement* e = nullptr;
        const bool ok = attempt(parent < 0 ? Expect::Refused : Expect::Success, [&] {
            e = w.WriteDatumTargetInfo(type, ZORVString(wide(note).c_str()), ZORVString(wide(name).c_str()),
                                       null1 ? nullptr : p1.data(), null2 ? nullptr : p2.data(), m.element(parent));
        });
        checkArray(p1, given1, "position");
        checkArray(p2, given2, "position");
        if (!ok)
            return;
        const int id = m.add(e, u"DatumTarget", parent);
        m.addValue(id, "Type", enumValue(type));
        m.addValue(id, "Note", textOrNull(utf16(note)));
        m.addValue(id, "Name", textOrNull(utf16(name)));
        if (!null1)
            m.addCoordinate(id, "Orientation_Position_1", p1.data(), scale);
        if (!null2)
            m.addCoordinate(id, "Orientation_Position_2", p2.data(), scale);
    }

    void roughness()
    {
        DOMElement* e = nullptr;
        if (attempt(Expect::Success, [&] { e = w.CreateRoughnessElement(); }))
            attachDetached(m.add(e, u"Roughness_Annotation", -1), e);
    }

    void roughnessCount()
    {
        const int parent = elem();
        const std::int32_t count = in.integer();
        DOMElement* ref = m.element(parent);
        DOMElement* e = nullptr;
        if (!attempt(parent < 0 ? Expect::Refused : Expect::Success,
                     [&] { e = w.WriteNumberOfFieldsInRoughness(ref, count); }))
            return;
        checkReturned(ref, parent);
        const int id = m.add(e, u"Fields", parent);
        m[id].attributes[u"Count"] = integer(count);
    }

    void roughnessField()
    {
        const int parent = elem();
        const std::int32_t index = in.integer();
        const std::u32string text = in.text();
        DOMElement* ref = m.element(parent);
        if (!attempt(parent < 0 ? Expect::Refused : Expect::Success,
                     [&] { w.WriteRoughnessFieldInfo(ref, index, ZORVString(wide(text).c_str())); }))
            return;
        checkReturned(ref, parent);
        char name[32];
        std::snprintf(name, sizeof name, "Field_%d", static_cast<int>(index));
        m.addValue(parent, name, textValue(utf16(text)));
    }

    void roughnessFooter()
    {
        const int parent = elem();
        const auto applicability = static_cast<ZORVPMIRoughnessApplicabilityType>(in.integer());
        const auto obtention = static_cast<ZORVPMIRoughnessObtentionType>(in.integer());
        const double factor = in.number();
        DOMElement* ref = m.element(parent);
        if (!attempt(parent < 0 ? Expect::Refused : Expect::Success,
                     [&] { w.WriteRoughnessFooterInfo(ref, applicability, obtention, factor); }))
            return;
        checkReturned(ref, parent);
        m.addValue(parent, "Applicability_type", enumValue(applicability));
        m.addValue(parent, "Obtention_type", enumValue(obtention));
        m.addValue(parent, "Scale_Factor", product("%f", factor, scale));
    }

    void textAnnotation(const char* name, bool flagNote)
    {
        const std::u32string text = in.text();
        DOMElement* e = nullptr;
        if (!attempt(Expect::Success, [&] {
                const ZORVString t(wide(text).c_str());
                e = flagNote ? w.WriteFlagNoteInfo(t) : w.WriteTextInfo(t);
            }))
            return;
        const int id = m.add(e, u16(name), -1);
        m.addValue(id, "Text", textValue(utf16(text)));
        attachDetached(id, e);
    }

    // ---- Presentation and views ----

    void display()
    {
        bool isNull = false;
        std::vector<double> d = array(9, isNull);
        const std::vector<double> given = d;
        const int parent = elem();
        DOMElement* e = nullptr;
        const bool ok = attempt(isNull || parent < 0 ? Expect::Refused : Expect::Success,
                                [&] { e = w.WritePMIDisplayInfo(isNull ? nullptr : d.data(), m.element(parent)); });
        std::vector<double> expected = given;
        if (ok)
            for (int i = 0; i < 3; ++i)
                expected[static_cast<std::size_t>(i)] = given[static_cast<std::size_t>(i)] * scale;
        // Stored back scaled when it worked, untouched when it did not.
        if (!isNull && !sameOrBothNan(d, expected))
            violated("the display array does not hold the scaled point afterwards (or changed on failure)");
        if (!ok)
            return;
        const int id = m.add(e, u"Display_Information", parent);
        m.addCoordinate(id, "Display_Point", given.data(), scale);
        m.addCoordinate(id, "Display_Plane_Normal", given.data() + 3, 1.0);
        m.addCoordinate(id, "Primary_Direction", given.data() + 6, 1.0);
    }

    void leader()
    {
        bool isNull = false;
        std::vector<double> l = array(6, isNull);
        const std::vector<double> given = l;
        const int info = elem();
        const int parent = elem();
        DOMElement* ref = m.element(info);
        Expect expect = Expect::Success;
        if (isNull || (info < 0 && parent < 0))
            expect = Expect::Refused;
        DOMElement* got = nullptr;
        const bool ok = attempt(
            expect, [&] { got = w.WritePMILeaderInfo(isNull ? nullptr : l.data(), ref, m.element(parent)); });
        checkArray(l, given, "leader");
        if (!ok) {
            checkReturned(ref, info);
            return;
        }
        if (got != ref)
            violated("WritePMILeaderInfo returned another element than the one it added the leader to");
        int target = info;
        if (info < 0)
            target = m.add(ref, u"Display_Information", parent);
        else
            checkReturned(ref, info);
        m.addCoordinate(target, "Leader_Head_Point", given.data(), scale);
        m.addCoordinate(target, "Leader_Tail_Point", given.data() + 3, scale);
    }

    void extremities()
    {
        bool isNull = false;
        std::vector<double> x = array(6, isNull);
        const std::vector<double> given = x;
        const int parent = elem();
        DOMElement* e = nullptr;
        const bool ok = attempt(isNull || parent < 0 ? Expect::Refused : Expect::Success, [&] {
            e = w.WriteDimensionExtremetiesInfo(isNull ? nullptr : x.data(), m.element(parent));
        });
        checkArray(x, given, "extremities");
        if (!ok)
            return;
        const int id = m.add(e, u"Dimension_Line_Extremities", parent);
        m.addCoordinate(id, "Start_Extremity", given.data(), scale);
        m.addCoordinate(id, "End_Extremity", given.data() + 3, scale);
    }

    void capture()
    {
        const std::u32string name = in.text();
        const bool hidden = in.flag(), current = in.flag();
        const std::u32string hiddenText = in.text();
        DOMElement* e = nullptr;
        if (!attempt(Expect::Success, [&] {
                e = w.WriteCaptureInfo(ZORVString(wide(name).c_str()), hidden, current,
                                       ZORVString(wide(hiddenText).c_str()));
            }))
            return;
        const int id = m.add(e, u"Capture", -1);
        if (!name.empty())
            m[id].attributes[u"Name"] = textValue(utf16(name));
        if (hidden)
            m[id].attributes[u"Visibility"] = word("FALSE");
        if (current)
            m[id].attributes[u"Current"] = word("TRUE");
        if (!hiddenText.empty())
            m.addValue(id, "HiddenText", textValue(utf16(hiddenText)));
        attachDetached(id, e);
    }

    void hiddenText()
    {
        const int element = elem();
        const std::u32string text = in.text();
        DOMElement* got = nullptr;
        const Expect expect = !text.empty() && element < 0 ? Expect::Refused : Expect::Success;
        if (!attempt(expect,
                     [&] { got = w.WriteCaptureHiddenTextInfo(m.element(element), ZORVString(wide(text).c_str())); }))
            return;
        checkReturned(got, element);
        if (!text.empty())
            m.addValue(element, "HiddenText", textValue(utf16(text)));
    }

    void clippingPlane()
    {
        const int parent = elem();
        bool isNull = false;
        std::vector<double> p = array(6, isNull);
        const std::vector<double> given = p;
        DOMElement* got = nullptr;
        const bool ok = attempt(isNull || parent < 0 ? Expect::Refused : Expect::Success,
                                [&] { got = w.WriteClippingPlaneInfo(m.element(parent), isNull ? nullptr : p.data()); });
        std::vector<double> expected = given;
        if (ok)
            for (int i = 0; i < 3; ++i)
                expected[static_cast<std::size_t>(i)] = given[static_cast<std::size_t>(i)] * scale;
        if (!isNull && !sameOrBothNan(p, expected))
            violated("the plane array does not hold the scaled origin afterwards (or changed on failure)");
        if (!ok)
            return;
        checkReturned(got, parent);
        const int id = m.addInner(parent, u"Clipping_Plane_Information");
        m.addCoordinate(id, "Clipping_Plane_Origin", given.data(), scale);
        m.addCoordinate(id, "Clipping_Plane_Normal", given.data() + 3, 1.0);
    }

    void camera()
    {
        const std::u32string name = in.text();
        ZORVPMICameraType type = static_cast<ZORVPMICameraType>(in.integer());
        bool isNull = false;
        std::vector<double> c = array(12, isNull);
        const std::vector<double> given = c;
        double viewAngle = in.number(), zoom = in.number();
        const ZORVPMICameraType givenType = type;
        const double givenAngle = viewAngle, givenZoom = zoom;
        const int parent = elem();
        DOMElement* e = nullptr;
        const bool ok = attempt(parent < 0 ? Expect::Refused : Expect::Success, [&] {
            e = w.WriteCameraInfo(ZORVString(wide(name).c_str()), type, isNull ? nullptr : c.data(), viewAngle, zoom,
                                  m.element(parent));
        });
        checkArray(c, given, "camera");
        if (type != givenType || std::memcmp(&viewAngle, &givenAngle, sizeof viewAngle) != 0 ||
            std::memcmp(&zoom, &givenZoom, sizeof zoom) != 0)
            violated("WriteCameraInfo changed the type, view angle or zoom that the caller passed by reference");
        if (!ok)
            return;
        const int id = m.add(e, u"CameraProperties", parent);
        m.addValue(id, "Name", textOrNull(utf16(name)));
        m.addValue(id, "Type", enumValue(givenType));
        m.addValue(id, "ViewAngle", fixed6(givenAngle));
        m.addValue(id, "Zoom", fixed6(givenZoom));
        if (isNull)
            return;
        m.addCoordinate(id, "Origin", given.data(), scale);
        m.addCoordinate(id, "TargetPosition", given.data() + 3, scale);
        m.addCoordinate(id, "ViewDirection", given.data() + 6, scale);
        m.addCoordinate(id, "ViewDirectionNormal", given.data() + 9, scale);
    }

    // A detached writer result, appended under the element the input names
    // next (none: it stays detached).
    void attachDetached(int id, DOMElement* e)
    {
        const int parent = elem();
        if (parent < 0)
            return;
        // Under itself or its own subtree: refused, as appendChild models.
        const Expect expect = m.ancestorOrSelf(id, parent) ? Expect::Hierarchy : Expect::Success;
        if (attempt(expect, [&] { ZORVMiXMLWriter::AppendChild(m.element(parent), e); }))
            m.append(parent, id);
    }

    static bool sameOrBothNan(const std::vector<double>& a, const std::vector<double>& b)
    {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::isnan(a[i]) && std::isnan(b[i]))
                continue;  // the sign of a NaN product is not fixed
            if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
                return false;
        }
        return true;
    }

    ZORVMiXMLWriter& w;
    Model& m;
    double scale;
    Reader& in;
};

} // namespace

// ---- Entry points ---------------------------------------------------------------------

void initialize(Options options, bool fromEnvironment)
{
    gOptions = options;
    if (fromEnvironment) {
        const char* verbose = std::getenv("ZORV_FUZZ_VERBOSE");
        if (verbose != nullptr && *verbose != '\0' && *verbose != '0')
            gOptions.verbose = true;
    }
    // Element names take the process's code page: the model assumes the C
    // locale's, ASCII.
    std::setlocale(LC_ALL, "C");

    // A tmpfs keeps the fsync of every save cheap.
    std::string base = "/dev/shm";
    if (const char* t = std::getenv("ZORV_FUZZ_SCRATCH"))
        base = t;
    struct stat st;
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(base.c_str(), W_OK) != 0)
        base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/zorv-fuzz.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        std::fprintf(stderr, "zorv-fuzz: cannot make a scratch directory under %s\n", base.c_str());
        std::exit(2);
    }
    gScratchDir = buf.data();
    gScratchFile = gScratchDir + "/out.xml";
    gScratchFileWide.assign(gScratchFile.begin(), gScratchFile.end());
    std::atexit(removeScratch);

    // One share of the platform for the whole process, so that each input
    // does not start and stop it (the writers' own shares still come and go,
    // and their documents are still released with the last writer).
    XMLPlatformUtils::Initialize();
}

void runOne(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    const double scale = in.number();
    const std::uint8_t finalLimit = in.byte();
    const std::uint8_t finalShape = in.byte();
    ZORVMiXMLWriter writer(scale);
    DOMElement* root = writer.GetRootElement();
    if (root == nullptr)
        violated("a new writer has no root element");
    Model model(root);
    gRun = Run{&model, -1, "start"};
    Session session(writer, model, scale, in);
    for (int n = 0; !in.atEnd() && !model.full(); ++n) {
        const std::uint8_t code = in.byte();
        gRun.opNumber = n;
        gRun.opName = kOpNames[code % kOpCount];
        session.run(code);
        if (writer.GetRootElement() != root)
            violated("GetRootElement() no longer returns the root element");
    }
    gRun.opNumber = -1;
    gRun.opName = "final Save";
    save(writer, model, finalLimit, finalShape);
    gRun = Run{};
}

// ---- Encoder ------------------------------------------------------------------------

Encoder& Encoder::number(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    byte(3);
    for (int i = 0; i < 8; ++i)
        byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
}

Encoder& Encoder::integer(std::int32_t v)
{
    if (v >= 0 && v < 0x80)
        return byte(static_cast<std::uint8_t>(v));
    const auto u = static_cast<std::uint32_t>(v);
    return byte(0xF0).byte(static_cast<std::uint8_t>(u >> 24)).byte(static_cast<std::uint8_t>(u >> 16))
        .byte(static_cast<std::uint8_t>(u >> 8)).byte(static_cast<std::uint8_t>(u));
}

Encoder& Encoder::character(char32_t c)
{
    if (c >= 1 && c < 0x80)
        return byte(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 128; ++i)
        if (kChars[i] == c)
            return byte(static_cast<std::uint8_t>(0x80 + i));
    return byte(0).byte(static_cast<std::uint8_t>(c >> 16)).byte(static_cast<std::uint8_t>(c >> 8))
        .byte(static_cast<std::uint8_t>(c));
}

Encoder& Encoder::text(const std::u32string& s)
{
    if (s.size() < 0xF0) {
        byte(static_cast<std::uint8_t>(s.size()));
    } else {  // up to 0xDFF characters
        byte(static_cast<std::uint8_t>(0xF0 + (s.size() >> 8))).byte(static_cast<std::uint8_t>(s.size()));
    }
    for (char32_t c : s)
        character(c);
    return *this;
}

Encoder& Encoder::text(const char* ascii)
{
    std::u32string s;
    for (; *ascii != '\0'; ++ascii)
        s.push_back(static_cast<unsigned char>(*ascii));
    return text(s);
}

Encoder& Encoder::repeated(char32_t c, int count, const std::u32string& rest)
{
    if (count > 1024)
        byte(0xFE).byte(static_cast<std::uint8_t>(count / 256 - 1));
    else
        byte(0xFF).byte(static_cast<std::uint8_t>(count / 4 - 1));
    character(c);
    return text(rest);
}

Encoder& Encoder::array(const std::vector<double>& values)
{
    byte(0);
    for (double v : values)
        number(v);
    return *this;
}

} // namespace zorvfuzz
