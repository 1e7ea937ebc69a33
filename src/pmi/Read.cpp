// SPDX-License-Identifier: Apache-2.0
// The reader: a streaming SAX2 parse, one child of the root at a time.
//
// Each child of the root is first gathered into a scratch tree (names and
// values in one reused buffer, so that reading allocates nothing per element
// once the buffers have grown to the largest item), then turned into its
// typed item if it has exactly the shape the writers give it, and into a
// Node otherwise; then the scratch is emptied. What is kept is the Document,
// or nothing at all with a Sink. These steps (Assembler::Impl) serve the
// reader's own parse and, through Assembler, a parse of the caller's.
//
// Hostile input is refused as soon as the parser meets it, as the checking
// tool refuses it: the parse goes on token by token and stops at the first
// refusal, and the input is cut off, since Xerces is not safe for an
// exception thrown through it from a handler.

#include "Pmi.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "Errors.h"
#include "NumberText.h"
#include "pmi/Text.h"
#include "pmi/Vocabulary.h"

// Turns XML bytes into items and hands them to a sink in document order. parse drives a
// progressive SAX2 scan: Stream feeds and counts the bytes, Handler checks the events against the
// limits, Assembler::Impl gathers an item in Scratch, and at the item's end tag Builder makes the
// typed value or a generic Node. Stream and Handler share one InputState, through which either can
// end the input. Errors met during the scan are noted, and parse throws them once it is over. The
// last part looks up element names in the vocabulary table.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace pmi {

// A line and column of 0 mean that no place is known, as for a file that cannot be opened, a
// failed read or an overlong run.
Error::Error(const std::string& message, std::uint64_t line, std::uint64_t column)
    : std::runtime_error(message), m_line(line), m_column(column)
{
}

Sink::~Sink() = default;
void Sink::rootAttributes(std::vector<Attribute>&&) {}
// Asked once, when Assembler::Impl is built, and kept in a const member, so a sink cannot change
// its answer during a parse. With false, no paths are built and element() is not called.
bool Sink::wantsPlaces() const { return false; }
void Sink::element(const Place&) {}

namespace {

namespace vocab = detail::vocab;
using std::u16string_view;

u16string_view nameOf(Element e) { return vocab::name(e); }

// ---- Input --------------------------------------------------------------------------

// What the parse has learnt of its input, and the switch that cuts it off.
struct InputState {
    std::uint64_t maxRun = 0; // bytes without markup before the input is cut off
    // Bytes since the last '<' or '>'. It is kept here rather than in readBytes so that a run
    // spanning two buffers is counted whole.
    std::uint64_t run = 0;
    bool overlong = false;
    // Set by Stream or Handler and not cleared again: from then on readBytes returns 0, which
    // Xerces takes for the end of the input.
    bool cutOff = false;
    // Kept apart from cutOff so that parse can name the read failure rather than the XML error
    // that the shortened input leads to.
    bool readFailed = false;
};

// Bytes from memory or from a file, counted: no name, value or text longer
// than the limits lets more than InputState::maxRun bytes pass without a '<'
// or '>', so the stream ends there rather than let Xerces buffer it.
class Stream final : public BinInputStream {
public:
    // A null `file` selects the memory. Neither the memory, the file nor the state is owned, so
    // they must outlive the stream.
    Stream(std::string_view memory, std::ifstream* file, InputState& state)
        : m_memory(memory), m_file(file), m_state(state)
    {
    }
    XMLFilePos curPos() const override { return m_pos; }
    const XMLCh* getContentType() const override { return nullptr; }
    XMLSize_t readBytes(XMLByte* const buffer, const XMLSize_t max) override
    {
        if (m_state.cutOff)
            return 0;
        std::size_t n = 0;
        if (m_file == nullptr) {
            // m_pos grows by no more than what was copied, so the difference cannot fall below
            // zero; at the end of the memory it is 0, and so is the count returned.
            n = static_cast<std::size_t>(std::min<std::uint64_t>(max, m_memory.size() - m_pos));
            std::memcpy(buffer, m_memory.data() + m_pos, n);
        } else {
            // A read that meets the end of the file sets the fail bit too, so only bad() is taken
            // as an error; the bytes that did arrive are in gcount() and are still delivered.
            m_file->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(max));
            n = static_cast<std::size_t>(m_file->gcount());
            if (m_file->bad()) {
                m_state.readFailed = true;
                m_state.cutOff = true;
                return 0;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] == '<' || buffer[i] == '>') {
                // Markup ends the run. With a maxRun of 10, ten other bytes in a row pass; the
                // eleventh makes the run 11, and n becomes its index, so the bytes before it are
                // delivered and it is not.
                m_state.run = 0;
            } else if (++m_state.run > m_state.maxRun) {
                m_state.overlong = true;
                m_state.cutOff = true;
                n = i;
                break;
            }
        }
        m_pos += n;
        return n;
    }

private:
    std::string_view m_memory;
    std::ifstream* m_file;
    InputState& m_state;
    XMLFilePos m_pos = 0;
};

// Gives Xerces a new Stream for each makeStream call, which Xerces then owns and deletes. The
// streams refer to the same InputState, so a cut-off made through one holds for the parse as a
// whole.
class Source final : public InputSource {
public:
    Source(std::string_view memory, std::ifstream* file, InputState& state)
        : m_memory(memory), m_file(file), m_state(state)
    {
    }
    BinInputStream* makeStream() const override { return new Stream(m_memory, m_file, m_state); }

private:
    std::string_view m_memory;
    std::ifstream* m_file;
    InputState& m_state;
};

// ---- Numbers and names ------------------------------------------------------------------

bool sameText(const XMLCh* formatted, u16string_view text) { return u16string_view(formatted) == text; }

// A number as the file holds it: "%f" (precision 6) or "%15.8f" (precision
// 8, width 15). The value is the text parsed exactly; the text is kept when
// formatting the value does not give it back.
Real readReal(u16string_view text, int precision, int width)
{
    // A text that does not fit the buffer is not parsed; it ends up kept as text beside a NaN
    // value.
    char ascii[detail::kNumberRoom];
    u16string_view t = text;
    // from_chars does not skip blanks, so the padding of the "%15.8f" form goes first: 1.5 is
    // written as five spaces and "1.50000000". `text` itself keeps its spaces for the comparison
    // below.
    while (!t.empty() && t.front() == u' ')
        t.remove_prefix(1);
    double value = std::numeric_limits<double>::quiet_NaN();
    bool parsed = !t.empty() && t.size() < sizeof ascii;
    for (std::size_t i = 0; parsed && i < t.size(); ++i) {
        // The cast to char would drop the upper byte and make a digit of another letter: U+0131
        // would turn into 0x31, which is '1'.
        if (t[i] > 0x7F)
            parsed = false;
        else
            ascii[i] = static_cast<char>(t[i]);
    }
    if (parsed) {
        // Both tests are needed: the pointer shows that the whole text was used ("1.5abc" stops at
        // the 'a'), the error code that the number is within the range of a double. from_chars
        // also ignores the locale, so the decimal sign is a point everywhere.
        const auto r = std::from_chars(ascii, ascii + t.size(), value);
        parsed = r.ptr == ascii + t.size() && r.ec == std::errc();
    }
    // A value that formats back to the same text needs no copy of it. "0.5" at precision 6 gives
    // the value 0.5 but formats as "0.500000", so it goes on to the lines below and its text is
    // kept.
    if (parsed && sameText(detail::Number(value, precision, width).c_str(), text))
        return Real(value);
    // A text read in part has already put a number into `value` ("1.5abc" leaves 1.5), so it is
    // set back to NaN; otherwise half a number would pass for the value.
    if (!parsed)
        value = std::numeric_limits<double>::quiet_NaN();
    std::string kept;
    appendUtf8(kept, text);
    return Real::withText(value, std::move(kept));
}

// A "%d" text exactly as the writer writes it.
bool readInt(u16string_view text, int& value)
{
    // An int takes at most 11 characters, as in "-2147483648", so a longer text is refused before
    // it is copied.
    char ascii[16];
    if (text.empty() || text.size() >= sizeof ascii)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0x7F)
            return false;
        ascii[i] = static_cast<char>(text[i]);
    }
    // Formatting the number again refuses other spellings of it: "007" is read as 7, which formats
    // as "7", so the result is false. `value` may have been written by then, so callers must not
    // use it after false.
    const auto r = std::from_chars(ascii, ascii + text.size(), value);
    return r.ptr == ascii + text.size() && r.ec == std::errc() && sameText(detail::Number(value).c_str(), text);
}

// The value an enumeration name stands for, by asking ToString for every
// value from 0 up; "Invalid" stands for the first value it is given for.
template <class Enum>
class EnumNames {
public:
    EnumNames()
    {
        // The loop ends at the first "Invalid", after that name has been recorded, or at 1024 if
        // the name does not come. A null name leaves a gap and the search goes on.
        for (std::int32_t v = 0; v < 1024; ++v) {
            const char* name = ZORVPMIEnumUtils::ToString(static_cast<Enum>(v));
            if (name == nullptr)
                continue;
            std::u16string n(name, name + std::strlen(name));
            bool known = false;
            // When several values share a name, the lowest one is kept, so reading a name gives
            // the same value each time.
            for (const auto& e : m_names)
                known = known || e.first == n;
            if (!known)
                m_names.emplace_back(std::move(n), v);
            if (std::strcmp(name, "Invalid") == 0)
                break;
        }
    }
    // The match is exact, with no trimming and no folding of case. `value` is left alone when the
    // name is not found.
    bool find(u16string_view name, Enum& value) const
    {
        for (const auto& e : m_names)
            if (e.first == name) {
                value = static_cast<Enum>(e.second);
                return true;
            }
        return false;
    }
    static const EnumNames& get()
    {
        // One table for each enumeration type, built at the first use; the language makes that
        // first use run once even when several threads arrive together.
        static const EnumNames names;
        return names;
    }

private:
    std::vector<std::pair<std::u16string, std::int32_t>> m_names;
};

template <class Enum>
bool readEnum(u16string_view text, Enum& value)
{
    return EnumNames<Enum>::get().find(text, value);
}

// ---- The scratch tree of one item ------------------------------------------------------------

struct ScratchAttr {
    // Offsets into the character buffer, not pointers: the buffer may move when it grows, and
    // offsets stay right.
    std::size_t name, nameLength, value, valueLength;
};
// Nodes lie in the order of their start tags, so the first child of node i is i + 1 and the next
// sibling starts at a node's `end`. For a root a with children b and c, and d inside b, the order
// is a, b, d, c at 0 to 3, and the ends are 4, 3, 3, 4.
struct ScratchNode {
    std::size_t name, nameLength;
    std::size_t attrBegin, attrEnd;
    std::size_t end; // one past its last descendant
};

class Scratch {
public:
    // Makes the indices and views handed out so far invalid. The buffers keep their room for the
    // next item.
    void clear()
    {
        m_chars.clear();
        m_nodes.clear();
        m_attrs.clear();
    }
    // Returns the index that close() needs later. `valueLengths` must hold one length for each
    // attribute; the caller has measured the values already, so they are not scanned for their end
    // again. Views taken earlier may dangle afterwards, since the characters can move.
    std::size_t open(const XMLCh* name, std::size_t nameLength, const Attributes& attrs, const XMLSize_t* valueLengths)
    {
        ScratchNode n;
        n.name = add(name, nameLength);
        n.nameLength = nameLength;
        n.attrBegin = m_attrs.size();
        // The attributes are added before a child can be opened, so those of one node lie side by
        // side and a begin and an end describe them.
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
            const XMLCh* an = attrs.getQName(i);
            const std::size_t anLength = std::char_traits<XMLCh>::length(an);
            ScratchAttr a;
            a.name = add(an, anLength);
            a.nameLength = anLength;
            a.value = add(attrs.getValue(i), valueLengths[i]);
            a.valueLength = valueLengths[i];
            m_attrs.push_back(a);
        }
        n.attrEnd = m_attrs.size();
        n.end = 0;
        m_nodes.push_back(n);
        return m_nodes.size() - 1;
    }
    // What was added since open() are the node's descendants, so the present size is one past the
    // last of them. Children must be closed before their parent; until then `end` is 0 and the
    // node must not be walked.
    void close(std::size_t node) { m_nodes[node].end = m_nodes.size(); }

    const ScratchNode& node(std::size_t i) const { return m_nodes[i]; }
    u16string_view name(std::size_t i) const { return view(m_nodes[i].name, m_nodes[i].nameLength); }
    u16string_view attrName(std::size_t a) const { return view(m_attrs[a].name, m_attrs[a].nameLength); }
    u16string_view attrValue(std::size_t a) const { return view(m_attrs[a].value, m_attrs[a].valueLength); }
    std::size_t attrCount(std::size_t i) const { return m_nodes[i].attrEnd - m_nodes[i].attrBegin; }
    // A leaf at index 3 ends at 4, which is not above 3 + 1. The answer holds for closed nodes
    // only.
    bool hasChildren(std::size_t i) const { return m_nodes[i].end > i + 1; }

private:
    std::size_t add(const XMLCh* s, std::size_t n)
    {
        const std::size_t at = m_chars.size();
        m_chars.append(s, n);
        return at;
    }
    u16string_view view(std::size_t at, std::size_t n) const { return u16string_view(m_chars).substr(at, n); }

    std::u16string m_chars;
    std::vector<ScratchNode> m_nodes;
    std::vector<ScratchAttr> m_attrs;
};

std::string utf8Of(u16string_view s)
{
    std::string out;
    appendUtf8(out, s);
    return out;
}

// ---- From the scratch tree to an item ----------------------------------------------------------

// Turns node `n` of the scratch into typed values; every function returns
// false, leaving its output unfinished, as soon as the content is not what
// the writers make of those values.
class Builder {
public:
    // Keeps a reference, so the scratch must outlive the builder and stay unchanged while it
    // works. Node `n` and its descendants must be closed.
    explicit Builder(const Scratch& s) : m_s(s) {}

    // The name picks the one typed form to try. If the content does not fit it, the half-filled
    // value is dropped and the node is read afresh from the scratch as a Node, so a failed attempt
    // loses nothing of the input.
    Item item(std::size_t n) const
    {
        const u16string_view name = m_s.name(n);
        if (name == nameOf(Element::DimensionAnnotation)) {
            Dimension d;
            if (dimension(n, d))
                return d;
        } else if (name == nameOf(Element::GeomtolAnnotation)) {
            GeometricTolerance t;
            if (tolerance(n, t))
                return t;
        } else if (name == nameOf(Element::DatumTarget)) {
            DatumTarget t;
            if (datumTarget(n, t))
                return t;
        } else if (name == nameOf(Element::RoughnessAnnotation)) {
            Roughness r;
            if (roughness(n, r))
                return r;
        } else if (name == nameOf(Element::TextAnnotation)) {
            // Text and flag notes have the same shape; the element's name alone decides which type
            // comes out.
            Text t;
            if (textAnnotation(n, t.text, t.displays))
                return t;
        } else if (name == nameOf(Element::FlagnoteAnnotation)) {
            FlagNote t;
            if (textAnnotation(n, t.text, t.displays))
                return t;
        } else if (name == nameOf(Element::Capture)) {
            Capture c;
            if (capture(n, c))
                return c;
        }
        return node(n);
    }

    // Calls itself once for each level of nesting, so in the reader's own parse Handler's maxDepth
    // also bounds the depth of this recursion.
    Node node(std::size_t n) const
    {
        Node out;
        out.name = utf8Of(m_s.name(n));
        const ScratchNode& sn = m_s.node(n);
        out.attributes.reserve(sn.attrEnd - sn.attrBegin);
        for (std::size_t a = sn.attrBegin; a < sn.attrEnd; ++a)
            out.attributes.push_back(Attribute{utf8Of(m_s.attrName(a)), utf8Of(m_s.attrValue(a))});
        // Starts at the first child and jumps from one sibling to the next by `end`, which skips
        // the grandchildren; those are taken by the inner call.
        for (std::size_t c = n + 1; c < sn.end; c = m_s.node(c).end)
            out.children.push_back(node(c));
        return out;
    }

private:
    // The children of one node, read front to back.
    class Children {
    public:
        Children(const Scratch& s, std::size_t n) : m_s(s), m_at(n + 1), m_end(s.node(n).end) {}
        bool done() const { return m_at >= m_end; }
        std::size_t at() const { return m_at; }
        // False at the end of the children too, so callers can ask for an optional child without
        // testing done() first.
        bool is(Element e) const { return !done() && m_s.name(m_at) == nameOf(e); }
        // Must not be called once done() is true, since there is no node left to read the end
        // from.
        void next() { m_at = m_s.node(m_at).end; }

    private:
        const Scratch& m_s;
        std::size_t m_at, m_end;
    };

    // A value child named `e`: its one attribute "Value", no children.
    bool value(Children& c, Element e, u16string_view& out) const
    {
        // The cursor moves on only after the checks have passed, so a false result leaves it on
        // the same child. `out` is a view into the scratch and has to be copied before the item is
        // replaced.
        if (!c.is(e))
            return false;
        const std::size_t n = c.at();
        if (m_s.attrCount(n) != 1 || m_s.hasChildren(n))
            return false;
        const std::size_t a = m_s.node(n).attrBegin;
        if (m_s.attrName(a) != u16string_view(vocab::kValue))
            return false;
        out = m_s.attrValue(a);
        c.next();
        return true;
    }
    bool real(Children& c, Element e, Real& out) const
    {
        u16string_view v;
        if (!value(c, e, v))
            return false;
        // An odd number does not fail here: readReal keeps its text. Only a missing or misshapen
        // child gives false.
        out = readReal(v, 6, 0);
        return true;
    }
    template <class Enum>
    bool enumeration(Children& c, Element e, Enum& out) const
    {
        u16string_view v;
        // The cursor has already passed the child when the name turns out to be unknown, so the
        // caller has to give up the whole item rather than try another form.
        return value(c, e, v) && readEnum(v, out);
    }
    bool flag(Children& c, Element e, bool& out) const
    {
        u16string_view v;
        if (!value(c, e, v))
            return false;
        out = v == u16string_view(vocab::kTrue);
        // A third text leaves `out` false and returns false, so it is not taken for a plain
        // "false".
        return out || v == u16string_view(vocab::kFalse);
    }
    // A caller's text, "NULL" when it was empty; never empty itself.
    bool textOrNull(Children& c, Element e, std::string& out) const
    {
        u16string_view v;
        if (!value(c, e, v) || v.empty())
            return false;
        // For the "NULL" text `out` is not touched and stays as the caller made it, which is an
        // empty string in a new item. An empty value was refused above, since the writers do not
        // produce one here.
        if (v != u16string_view(vocab::kNull))
            out = utf8Of(v);
        return true;
    }
    bool text(Children& c, Element e, std::string& out) const
    {
        u16string_view v;
        if (!value(c, e, v))
            return false;
        // Unlike textOrNull, this takes an empty value and gives "NULL" no special meaning.
        out = utf8Of(v);
        return true;
    }

    // A coordinate element named `e`: "X", "Y", "Z", no children.
    bool point(Children& c, Element e, Vector3& out) const
    {
        if (!c.is(e))
            return false;
        const std::size_t n = c.at();
        if (m_s.attrCount(n) != 3 || m_s.hasChildren(n))
            return false;
        // The axes may come in a different order. As there are exactly three attributes and
        // neither a repeat nor a foreign name is let through, the end of the loop means that X, Y
        // and Z were each read once.
        bool seen[3] = {false, false, false};
        for (std::size_t a = m_s.node(n).attrBegin; a < m_s.node(n).attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const int axis = name == u16string_view(vocab::kX)   ? 0
                             : name == u16string_view(vocab::kY) ? 1
                             : name == u16string_view(vocab::kZ) ? 2
                                                                 : -1;
            if (axis < 0 || seen[axis])
                return false;
            seen[axis] = true;
            Real& r = axis == 0 ? out.x : axis == 1 ? out.y : out.z;
            r = readReal(m_s.attrValue(a), 8, 15);
        }
        c.next();
        return true;
    }

    bool noAttributes(std::size_t n) const { return m_s.attrCount(n) == 0; }

    bool display(std::size_t n, DisplayInformation& d) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        // The placement is all or nothing: once a display point is there, the plane normal and the
        // primary direction must follow it in this order. Without it the children are leaders from
        // the start.
        if (c.is(Element::DisplayPoint)) {
            Placement p;
            if (!point(c, Element::DisplayPoint, p.point) || !point(c, Element::DisplayPlaneNormal, p.planeNormal) ||
                !point(c, Element::PrimaryDirection, p.primaryDirection))
                return false;
            d.placement = std::move(p);
        }
        // Each round uses up two children or fails, so the loop ends, and a head point without its
        // tail point refuses the element.
        while (!c.done()) {
            Leader l;
            if (!point(c, Element::LeaderHeadPoint, l.head) || !point(c, Element::LeaderTailPoint, l.tail))
                return false;
            d.leaders.push_back(std::move(l));
        }
        return true;
    }

    // Display information elements to the end of the children.
    bool displays(Children& c, std::vector<DisplayInformation>& out) const
    {
        // display() reads the children of the element with a cursor of its own, so this one still
        // stands on the element and has to be moved on by the loop.
        for (; !c.done(); c.next()) {
            DisplayInformation d;
            if (!c.is(Element::DisplayInformation) || !display(c.at(), d))
                return false;
            out.push_back(std::move(d));
        }
        return true;
    }

    bool line(std::size_t n, DimensionLine& l) const
    {
        Children c(m_s, n);
        // The final done() refuses a further child, which would otherwise be lost without notice.
        return noAttributes(n) && point(c, Element::StartExtremity, l.start) &&
               point(c, Element::EndExtremity, l.end) && c.done();
    }

    bool dimension(std::size_t n, Dimension& d) const
    {
        const ScratchNode& sn = m_s.node(n);
        // Both attributes may be absent. An empty name, or a visibility other than the "false"
        // text, sends the element to the generic Node, where its attributes are kept as they
        // stand.
        for (std::size_t a = sn.attrBegin; a < sn.attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const u16string_view v = m_s.attrValue(a);
            if (name == u16string_view(vocab::kName) && !v.empty())
                d.name = utf8Of(v);
            else if (name == u16string_view(vocab::kVisibility) && v == u16string_view(vocab::kFalse))
                d.hidden = true;
            else
                return false;
        }
        Children c(m_s, n);
        u16string_view validity;
        // The order of the tests is the order of the children: a helper that succeeds moves the
        // cursor, and || runs from left to right. Moving one of these calls changes which files
        // are accepted.
        if (!enumeration(c, Element::DimensionType, d.mainType) ||
            !enumeration(c, Element::DimensionSubType, d.subType) || !real(c, Element::DimensionValue, d.value) ||
            !real(c, Element::DimTolUpperLimit, d.upperLimit) || !real(c, Element::DimTolLowerLimit, d.lowerLimit) ||
            !real(c, Element::DimTolPrecision, d.precision) || !textOrNull(c, Element::TolAlphaNumUval, d.upperText) ||
            !textOrNull(c, Element::TolAlphaNumLval, d.lowerText) || !textOrNull(c, Element::Note, d.note) ||
            !value(c, Element::DimensionValidity, validity) || !readInt(validity, d.validity))
            return false;
        // Displays and dimension lines may be mixed; they go into one list so that their order
        // survives.
        for (; !c.done(); c.next()) {
            if (c.is(Element::DisplayInformation)) {
                DisplayInformation di;
                if (!display(c.at(), di))
                    return false;
                d.presentation.emplace_back(std::move(di));
            } else if (c.is(Element::DimensionLineExtremities)) {
                DimensionLine l;
                if (!line(c.at(), l))
                    return false;
                d.presentation.emplace_back(std::move(l));
            } else {
                return false;
            }
        }
        return true;
    }

    bool tolerance(std::size_t n, GeometricTolerance& t) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (!enumeration(c, Element::ToleranceType, t.type) || !enumeration(c, Element::ModDiaType, t.valueType) ||
            !real(c, Element::ToleranceMagnitude, t.magnitude) ||
            !real(c, Element::ToleranceRefinement, t.refinement) || !real(c, Element::RateUnit1, t.rateUnit1) ||
            !real(c, Element::RateUnit2, t.rateUnit2) || !enumeration(c, Element::ZoneModifier1, t.modifier1) ||
            !enumeration(c, Element::ZoneModifier2, t.modifier2) ||
            !real(c, Element::ProjectedMagnitude, t.projectedMagnitude) ||
            !real(c, Element::ProfileShift, t.profileShift) || !flag(c, Element::AllAround, t.allAround) ||
            !textOrNull(c, Element::Note, t.note) || !flag(c, Element::Semantic, t.semantic))
            return false;
        // A composite is a group of five children that starts with CompModDiaType. Once that first
        // one is seen the other four must follow, or the tolerance becomes a Node.
        while (c.is(Element::CompModDiaType)) {
            CompositeTolerance p;
            if (!enumeration(c, Element::CompModDiaType, p.valueType) ||
                !real(c, Element::CompTolMagnitude, p.magnitude) || !real(c, Element::CompRateUnit1, p.rateUnit1) ||
                !real(c, Element::CompRateUnit2, p.rateUnit2) || !enumeration(c, Element::CompZoneModifier, p.modifier))
                return false;
            t.composites.push_back(std::move(p));
        }
        // One list for both kinds, for the sake of their order. A datum target in here is read by
        // the same function as one directly below the root.
        for (; !c.done(); c.next()) {
            if (c.is(Element::DisplayInformation)) {
                DisplayInformation di;
                if (!display(c.at(), di))
                    return false;
                t.attached.emplace_back(std::move(di));
            } else if (c.is(Element::DatumTarget)) {
                DatumTarget dt;
                if (!datumTarget(c.at(), dt))
                    return false;
                t.attached.emplace_back(std::move(dt));
            } else {
                return false;
            }
        }
        return true;
    }

    bool datumTarget(std::size_t n, DatumTarget& t) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (!enumeration(c, Element::Type, t.type) || !textOrNull(c, Element::Note, t.note) ||
            !textOrNull(c, Element::Name, t.name))
            return false;
        // The two positions are optional independently of each other, but the first must come
        // before the second. The value is read into a local first, so the item's position is set
        // only when the point is complete.
        if (c.is(Element::OrientationPosition1)) {
            Vector3 p;
            if (!point(c, Element::OrientationPosition1, p))
                return false;
            t.position1 = std::move(p);
        }
        if (c.is(Element::OrientationPosition2)) {
            Vector3 p;
            if (!point(c, Element::OrientationPosition2, p))
                return false;
            t.position2 = std::move(p);
        }
        return displays(c, t.displays);
    }

    // "Field_<index>" with the index as "%d" writes it.
    bool fieldIndex(u16string_view name, int& index) const
    {
        // A number must follow the prefix, and in the writer's own form: "Field_7" gives 7, while
        // "Field_07" is refused by readInt.
        const u16string_view prefix = nameOf(Element::Field);
        return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
               readInt(name.substr(prefix.size()), index);
    }

    bool roughness(std::size_t n, Roughness& r) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        // Optional. The count is stored as read and is not compared with the number of fields that
        // follow.
        if (c.is(Element::Fields)) {
            const std::size_t f = c.at();
            int count = 0;
            if (m_s.attrCount(f) != 1 || m_s.hasChildren(f) ||
                m_s.attrName(m_s.node(f).attrBegin) != u16string_view(vocab::kCount) ||
                !readInt(m_s.attrValue(m_s.node(f).attrBegin), count))
                return false;
            r.fieldCount = count;
            c.next();
        }
        RoughnessField field;
        // fieldIndex writes the index into `field` as part of the test, so the record is filled in
        // two steps: the index here, the text below. The first child with another name ends the
        // loop.
        while (!c.done() && fieldIndex(m_s.name(c.at()), field.index)) {
            const std::size_t f = c.at();
            if (m_s.attrCount(f) != 1 || m_s.hasChildren(f) ||
                m_s.attrName(m_s.node(f).attrBegin) != u16string_view(vocab::kValue))
                return false;
            field.text = utf8Of(m_s.attrValue(m_s.node(f).attrBegin));
            r.fields.push_back(std::move(field));
            // The old record was moved from, so a new one is made before the next index is written
            // into it.
            field = RoughnessField();
            c.next();
        }
        // Footers come in threes: applicability, obtention, scale. An incomplete group refuses the
        // element.
        while (c.is(Element::ApplicabilityType)) {
            RoughnessFooter footer;
            if (!enumeration(c, Element::ApplicabilityType, footer.applicability) ||
                !enumeration(c, Element::ObtentionType, footer.obtention) ||
                !real(c, Element::ScaleFactor, footer.scale))
                return false;
            r.footers.push_back(std::move(footer));
        }
        return displays(c, r.displays);
    }

    bool textAnnotation(std::size_t n, std::string& t, std::vector<DisplayInformation>& d) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        return text(c, Element::Text, t) && displays(c, d);
    }

    bool camera(std::size_t n, Camera& cam) const
    {
        if (!noAttributes(n))
            return false;
        Children c(m_s, n);
        if (!textOrNull(c, Element::Name, cam.name) || !enumeration(c, Element::Type, cam.type) ||
            !real(c, Element::ViewAngle, cam.viewAngle) || !real(c, Element::Zoom, cam.zoom))
            return false;
        // A camera may end after the zoom. If anything follows, it has to be the four vectors in
        // full and nothing after them.
        if (c.done())
            return true;
        CameraVectors v;
        if (!point(c, Element::Origin, v.origin) || !point(c, Element::TargetPosition, v.target) ||
            !point(c, Element::ViewDirection, v.viewDirection) ||
            !point(c, Element::ViewDirectionNormal, v.viewDirectionNormal) || !c.done())
            return false;
        cam.vectors = std::move(v);
        return true;
    }

    bool plane(std::size_t n, ClippingPlane& p) const
    {
        Children c(m_s, n);
        return noAttributes(n) && point(c, Element::ClippingPlaneOrigin, p.origin) &&
               point(c, Element::ClippingPlaneNormal, p.normal) && c.done();
    }

    bool capture(std::size_t n, Capture& cap) const
    {
        const ScratchNode& sn = m_s.node(n);
        // The attributes appear only when they say something: hidden as "false", current as
        // "true". The opposite texts are refused here and so survive in a Node.
        for (std::size_t a = sn.attrBegin; a < sn.attrEnd; ++a) {
            const u16string_view name = m_s.attrName(a);
            const u16string_view v = m_s.attrValue(a);
            if (name == u16string_view(vocab::kName) && !v.empty())
                cap.name = utf8Of(v);
            else if (name == u16string_view(vocab::kVisibility) && v == u16string_view(vocab::kFalse))
                cap.hidden = true;
            else if (name == u16string_view(vocab::kCurrent) && v == u16string_view(vocab::kTrue))
                cap.current = true;
            else
                return false;
        }
        Children c(m_s, n);
        // Hidden texts stand before the cameras and planes; one that comes later is refused by the
        // loop below, and an empty one here.
        while (c.is(Element::HiddenText)) {
            std::string t;
            if (!text(c, Element::HiddenText, t) || t.empty())
                return false;
            cap.hiddenTexts.push_back(std::move(t));
        }
        // Cameras and clipping planes share one list, which keeps the order in which they were
        // written.
        for (; !c.done(); c.next()) {
            if (c.is(Element::CameraProperties)) {
                Camera cam;
                if (!camera(c.at(), cam))
                    return false;
                cap.views.emplace_back(std::move(cam));
            } else if (c.is(Element::ClippingPlaneInformation)) {
                ClippingPlane p;
                if (!plane(c.at(), p))
                    return false;
                cap.views.emplace_back(std::move(p));
            } else {
                return false;
            }
        }
        return true;
    }

    const Scratch& m_s;
};

} // namespace

// ---- From elements to items ----------------------------------------------------------------------

// Gathers each child of the root into the scratch and hands it on as an item
// at its end tag; keeps the paths of the open elements for a sink that wants
// places. What it holds grows to the deepest nesting and the largest item
// once, and is reused from then on.
class Assembler::Impl {
public:
    explicit Impl(Sink& sink) : m_sink(sink), m_places(sink.wantsPlaces())
    {
        m_open.reserve(16);
        m_frames.reserve(16);
    }

    // `valueLengths`: the length of each attribute's value.
    void start(const XMLCh* name, std::size_t nameLength, const Attributes& attrs, const XMLSize_t* valueLengths,
               std::uint64_t line, std::uint64_t column)
    {
        // The root holds a slot in m_open, so the depth is the number of open elements plus one: 1
        // for the root, 2 for an item, more for what is inside the item.
        const std::size_t depth = m_open.size() + 1;
        // Comes first, so a sink hears of the element before it gets the root's attributes or the
        // item.
        if (m_places)
            place(u16string_view(name, nameLength), depth, line, column);
        if (depth == 1) {
            std::vector<Attribute> rootAttributes;
            for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
                rootAttributes.push_back(Attribute{utf8(attrs.getQName(i)), utf8(attrs.getValue(i))});
            // A placeholder that only counts for the depth: the root is not put into the scratch,
            // and end() returns before it would use this index.
            m_open.push_back(0);
            if (!rootAttributes.empty())
                m_sink.rootAttributes(std::move(rootAttributes));
            return;
        }
        if (depth == 2) {
            // The last item stays in the scratch until the next one starts. The place is noted
            // here too, since the sink gets the item at its end tag but with the place of its
            // start.
            m_scratch.clear();
            m_itemLine = line;
            m_itemColumn = column;
            m_itemElements = 0;
        }
        ++m_itemElements;
        m_open.push_back(m_scratch.open(name, nameLength, attrs, valueLengths));
    }

    void end()
    {
        // An end without an open element is ignored.
        if (m_open.empty())
            return;
        if (m_places) {
            // Cuts the path back to what it was before this element, index and all, so nothing has
            // to be searched for the last '/'.
            m_path.resize(m_frames.back().pathLength);
            m_frames.pop_back();
        }
        const std::size_t node = m_open.back();
        m_open.pop_back();
        if (m_open.empty())
            return; // the root
        // Must come before the builder runs, which finds its way by `end`.
        m_scratch.close(node);
        // Only the root is still open, so an item is complete. Elements deeper down just wait in
        // the scratch.
        if (m_open.size() == 1)
            m_sink.item(Builder(m_scratch).item(node), m_itemLine, m_itemColumn);
    }

    // The elements of the item being read so far, itself included.
    std::size_t itemElements() const { return m_itemElements; }

    std::vector<XMLSize_t> lengths; // for Assembler::startElement

private:
    // One for each open element: the length of the path before its name was added, and how many
    // children of each repeating kind it has had so far.
    struct Frame {
        std::size_t pathLength;
        std::uint32_t seen[vocab::kRepeating];
    };

    void place(u16string_view name, std::size_t depth, std::uint64_t line, std::uint64_t column)
    {
        const Element e = vocab::elementOf(name);
        const std::size_t pathLength = m_path.size();
        // Past the limit the path no longer grows, so deep nesting cannot swell it; a single name
        // is cut to the limit as well. The frame below is pushed in either case, so that end()
        // finds one to pop for each element.
        if (pathLength <= kPathLimit) {
            m_path += '/';
            appendUtf8(m_path, name.substr(0, kPathLimit));
            // Repeating elements are numbered from 1 among those of their kind under the same
            // parent: the third gets "[3]". The root has no parent frame and gets no number.
            const int slot = vocab::slotOf(e);
            if (slot != vocab::kNoSlot && !m_frames.empty()) {
                char digits[16];
                const auto r = std::to_chars(digits, digits + sizeof digits,
                                             ++m_frames.back().seen[static_cast<std::size_t>(slot)]);
                m_path += '[';
                m_path.append(digits, r.ptr);
                m_path += ']';
            }
        }
        // Has to follow the counting above, which needs the parent's frame at the back.
        m_frames.emplace_back();
        Frame& f = m_frames.back();
        f.pathLength = pathLength;
        std::memset(f.seen, 0, sizeof f.seen);
        m_sink.element(Place{e, m_path, line, column, depth});
    }

    Sink& m_sink;
    const bool m_places;
    Scratch m_scratch;
    std::vector<std::size_t> m_open;
    std::vector<Frame> m_frames;
    std::string m_path;
    std::uint64_t m_itemLine = 0, m_itemColumn = 0;
    std::size_t m_itemElements = 0;
};

Assembler::Assembler(Sink& sink) : m_impl(std::make_unique<Impl>(sink)) {}
// Defined here, where Impl is complete, as the unique_ptr's deleter requires.
Assembler::~Assembler() = default;

// The way in for a parse of the caller's. It measures the values itself; Handler has already done
// so for its limits and therefore calls Impl::start directly. The vector of lengths belongs to
// Impl so that its room is used again.
void Assembler::startElement(const XMLCh* name, const Attributes& attributes, std::uint64_t line, std::uint64_t column)
{
    std::vector<XMLSize_t>& lengths = m_impl->lengths;
    lengths.resize(attributes.getLength());
    for (XMLSize_t i = 0; i < lengths.size(); ++i)
        lengths[i] = std::char_traits<XMLCh>::length(attributes.getValue(i));
    m_impl->start(name, std::char_traits<XMLCh>::length(name), attributes, lengths.data(), line, column);
}

void Assembler::endElement() { m_impl->end(); }

namespace {

// ---- The SAX2 handler -----------------------------------------------------------------------------

class Handler final : public DefaultHandler {
public:
    Handler(Sink& sink, const Limits& limits, InputState& input) : m_limits(limits), m_input(input), m_assembly(sink)
    {
        m_lengths.reserve(16);
    }

    // Asked by the loop in parse before each step. Once it is true, no further token is scanned.
    bool stopped() const { return m_stopped; }
    const std::string& message() const { return m_message; }
    std::uint64_t line() const { return m_line; }
    std::uint64_t column() const { return m_column; }
    bool sawRoot() const { return m_sawRoot; }
    std::exception_ptr sinkError() const { return m_sinkError; }

    void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        refuse("a document type declaration: files of this format have none, and it is not read");
    }
    void startCDATA() override { refuse("a CDATA section: files of this format carry data in attributes only"); }
    void startEntity(const XMLCh* const name) override
    {
        refuse("a reference to the entity '" + utf8(name) + "': files of this format use none");
    }
    void processingInstruction(const XMLCh* const, const XMLCh* const) override
    {
        refuse("a processing instruction: files of this format have none");
    }
    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        // Blanks and line ends between the tags are let through, since they are only indentation.
        for (XMLSize_t i = 0; i < length; ++i)
            if (chars[i] != u' ' && chars[i] != u'\n' && chars[i] != u'\t' && chars[i] != u'\r')
                return refuse("text content: files of this format carry data in attributes only");
    }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const Attributes& attrs) override
    {
        if (m_stopped)
            return;
        // Kept in a local until the checks are through, so a refused element does not count as
        // open. A maxDepth of 3 admits depth 3 and refuses depth 4.
        const std::size_t depth = m_depth + 1;
        if (depth > m_limits.maxDepth)
            return refuse("elements nested deeper than " + std::to_string(m_limits.maxDepth));
        const std::size_t nameLength = std::char_traits<XMLCh>::length(qname);
        if (nameLength > m_limits.maxNameLength)
            return refuse("an element name longer than " + std::to_string(m_limits.maxNameLength) + " characters");
        const XMLSize_t count = attrs.getLength();
        if (count > m_limits.maxAttributes)
            return refuse("an element with more than " + std::to_string(m_limits.maxAttributes) + " attributes");
        m_lengths.resize(count);
        for (XMLSize_t i = 0; i < count; ++i) {
            if (std::char_traits<XMLCh>::length(attrs.getQName(i)) > m_limits.maxNameLength)
                return refuse("an attribute name longer than " + std::to_string(m_limits.maxNameLength) +
                              " characters");
            // Measured once, for the limit here and for the scratch later. Lengths are in UTF-16
            // units, so a character above U+FFFF counts as two.
            m_lengths[i] = std::char_traits<XMLCh>::length(attrs.getValue(i));
            if (m_lengths[i] > m_limits.maxValueLength)
                return refuse("an attribute value longer than " + std::to_string(m_limits.maxValueLength) +
                              " characters");
        }
        // At depth 2 the counter still belongs to the item before, as Impl::start sets it back
        // only later; hence the test starts at depth 3. With a limit of 5, the fifth element of an
        // item passes and the sixth is refused.
        if (depth > 2 && m_assembly.itemElements() >= m_limits.maxItemElements)
            return refuse("an annotation or capture of more than " + std::to_string(m_limits.maxItemElements) +
                          " elements");
        if (depth == 1) {
            m_sawRoot = true;
            if (u16string_view(qname, nameLength) != nameOf(Element::Document))
                return refuse("the root element is '" + utf8(qname) + "', not 'Document'");
        }
        m_depth = depth;
        const std::uint64_t line = m_locator != nullptr ? m_locator->getLineNumber() : 0;
        const std::uint64_t column = m_locator != nullptr ? m_locator->getColumnNumber() : 0;
        // What the sink throws waits until the parse has ended.
        try {
            m_assembly.start(qname, nameLength, attrs, m_lengths.data(), line, column);
        } catch (...) {
            // An exception must not pass through Xerces, so it is stored and the input is cut off.
            sinkFailed();
        }
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        // Xerces reports the start and the end of an empty tag in one step, so an end can still
        // arrive after its start was refused. That start was not counted, and neither may its end
        // be.
        if (m_stopped || m_depth == 0)
            return;
        --m_depth;
        try {
            m_assembly.end();
        } catch (...) {
            sinkFailed();
        }
    }

    void warning(const SAXParseException&) override {}
    // Errors that Xerces would go on from stop the reading just as fatal ones do.
    void error(const SAXParseException& e) override { fail(e); }
    void fatalError(const SAXParseException& e) override { fail(e); }

    // Nothing outside the input is read.
    InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        refuse("an external entity: files of this format use none");
        // Null hands the entity to the parser's default resolution, which parse switches off, so
        // nothing is opened.
        return nullptr;
    }

    void refuse(const std::string& message)
    {
        // The first cause wins. Cutting off the input makes Xerces complain of a document that
        // ends too early, and that must not replace the real message.
        if (m_stopped)
            return;
        m_stopped = true;
        m_message = "not a file of this format: " + message;
        m_line = m_locator != nullptr ? m_locator->getLineNumber() : 0;
        m_column = m_locator != nullptr ? m_locator->getColumnNumber() : 0;
        m_input.cutOff = true;
    }

private:
    void fail(const SAXParseException& e)
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_message = "not well-formed XML: " + utf8(e.getMessage());
        // Taken from the exception, which carries the place of the error, and not from the locator
        // as in refuse().
        m_line = e.getLineNumber();
        m_column = e.getColumnNumber();
        m_input.cutOff = true;
    }

    void sinkFailed()
    {
        // Works only inside a catch block, where there is a current exception. No message is set,
        // since parse rethrows the sink's own exception unchanged.
        m_sinkError = std::current_exception();
        m_stopped = true;
        m_input.cutOff = true;
    }

    const Limits& m_limits;
    InputState& m_input;
    const Locator* m_locator = nullptr;
    Assembler::Impl m_assembly;
    std::size_t m_depth = 0;
    std::vector<XMLSize_t> m_lengths;
    bool m_stopped = false;
    bool m_sawRoot = false;
    std::exception_ptr m_sinkError;
    std::string m_message;
    std::uint64_t m_line = 0, m_column = 0;
};

// One share of the XML platform for the duration of a read.
struct Platform {
    Platform() { XMLPlatformUtils::Initialize(); }
    ~Platform() { XMLPlatformUtils::Terminate(); }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
};

void parse(const char* what, std::string_view memory, std::ifstream* file, Sink& sink, const Limits& limits)
{
    // The bound follows from the limits: with 1000 for both, it is 4 * 1000 + 1024 = 5024 bytes.
    // The widening to 64 bits comes before the multiplication, so a large limit does not wrap
    // around at 32 bits.
    InputState input;
    // No value of maxValueLength characters takes more than 4 bytes a
    // character, nor a name of maxNameLength.
    input.maxRun = 4 * static_cast<std::uint64_t>(std::max(limits.maxValueLength, limits.maxNameLength)) + 1024;
    // The outcome is collected in these variables and thrown after the block, when the reader, the
    // handler and this share of the platform are gone. Texts from Xerces are copied into `message`
    // while the platform is still up.
    std::string message;
    std::uint64_t line = 0, column = 0;
    bool failed = false;
    std::exception_ptr sinkError;
    {
        Platform platform;
        try {
            // The handler and the security manager are declared before the reader, which keeps
            // pointers to both; they are thus destroyed after it.
            Handler handler(sink, limits, input);
            SecurityManager security;
            std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
            // Handler goes by the qualified names alone, so no namespace processing is needed.
            reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
            reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
            reader->setFeature(XMLUni::fgXercesSchema, false);
            reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
            reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
            // Xerces limits the expansion of entities once it has a security manager.
            reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
            reader->setContentHandler(&handler);
            reader->setLexicalHandler(&handler);
            reader->setErrorHandler(&handler);
            reader->setEntityResolver(&handler);
            const Source source(memory, file, input);
            XMLPScanToken token;
            try {
                // parseFirst reads what precedes the root, and parseNext then goes one token
                // further at a time. stopped() is tested first, so a refusal takes effect before
                // the next token.
                if (reader->parseFirst(source, token))
                    while (!handler.stopped() && reader->parseNext(token)) {
                    }
            } catch (const SAXParseException&) {
                // Reported through the handler.
            }
            try {
                // A progressive scan that was left before its end has to be reset, so that the
                // reader lets go of the input.
                reader->parseReset(token);
            } catch (const XMLException&) {
                // The parse has ended already.
            }
            // The order matters. A sink's exception comes first; then the causes noted by Stream,
            // because the cut-off they bring about usually makes Xerces report broken XML through
            // the handler as well, and that report would hide them.
            if (handler.sinkError())
                sinkError = handler.sinkError();
            else if (input.readFailed) {
                failed = true;
                message = std::string("cannot read ") + what;
            } else if (input.overlong) {
                failed = true;
                message = "not a file of this format: more than " + std::to_string(input.maxRun) +
                          " bytes without markup (a name or value beyond the limits)";
            } else if (handler.stopped()) {
                failed = true;
                message = handler.message();
                line = handler.line();
                column = handler.column();
            } else if (!handler.sawRoot()) {
                failed = true;
                message = "not well-formed XML: no root element";
            }
        } catch (const XMLException& e) {
            // The place stays at 0 here, as this kind of exception is not tied to a position in
            // the document.
            failed = true;
            message = utf8(e.getMessage());
        } catch (const OutOfMemoryException&) {
            throw detail::OutOfMemoryError("zorv::pmi::read");
        }
    }
    // The sink's exception reaches the caller with its own type, not wrapped in an Error.
    if (sinkError)
        std::rethrow_exception(sinkError);
    if (failed)
        throw Error(std::string("zorv::pmi::read: ") + what + ": " + message, line, column);
}

class Collector final : public Sink {
public:
    explicit Collector(Document& d) : m_d(d) {}
    void rootAttributes(std::vector<Attribute>&& attributes) override { m_d.rootAttributes = std::move(attributes); }
    // Drops the item's place; a caller who needs it has to stream into a sink instead.
    void item(Item&& item, std::uint64_t, std::uint64_t) override { m_d.items.push_back(std::move(item)); }

private:
    Document& m_d;
};

} // namespace

// The sink gets items while the file is being read, so it may have received some before an Error
// is thrown for a later part.
void stream(const std::string& utf8Path, Sink& sink, const Limits& limits)
{
    std::ifstream file;
    try {
        // Building the path can throw as well, when the text cannot be converted; that is reported
        // as a failure to open, like a missing file.
        file.open(std::filesystem::u8path(utf8Path), std::ios::binary);
    } catch (const std::exception& e) {
        throw Error("zorv::pmi::read: cannot open '" + utf8Path + "': " + e.what(), 0, 0);
    }
    if (!file.is_open())
        throw Error("zorv::pmi::read: cannot open '" + utf8Path + "'", 0, 0);
    // The temporary string lives until the end of the full expression, so the pointer stays good
    // for the whole of parse.
    parse(("'" + utf8Path + "'").c_str(), std::string_view(), &file, sink, limits);
}

// The text is not copied and must stay unchanged until the call returns.
void streamMemory(std::string_view xml, Sink& sink, const Limits& limits)
{
    parse("memory", xml, nullptr, sink, limits);
}

// All or nothing: if the reading fails, the exception leaves and the items gathered so far go with
// the local document.
Document read(const std::string& utf8Path, const Limits& limits)
{
    Document d;
    Collector c(d);
    stream(utf8Path, c, limits);
    return d;
}

Document readMemory(std::string_view xml, const Limits& limits)
{
    Document d;
    Collector c(d);
    streamMemory(xml, c, limits);
    return d;
}

// ---- The vocabulary -----------------------------------------------------------------------------------

namespace {

struct InfoTable {
    ElementInfo entries[vocab::kElementCount];
    std::string names[vocab::kElementCount];
    InfoTable()
    {
        for (std::size_t i = 0; i < vocab::kElementCount; ++i) {
            const vocab::Entry& e = vocab::kElements[i];
            // The UTF-16 names of the vocabulary are converted once, so that lookups by UTF-8 text
            // need no conversion.
            names[i] = utf8(e.name);
            entries[i] = ElementInfo{names[i], e.shape, e.form, e.annotation, e.direction, e.repeats};
        }
    }
    static const InfoTable& get()
    {
        static const InfoTable table;
        return table;
    }
};

} // namespace

// Uses the enumerator's number as the index, so the rows of the vocabulary table must stand in the
// order of the enumerators. The reference stays good to the end of the program, since the table is
// static.
const ElementInfo& info(Element element) noexcept
{
    const std::size_t i = static_cast<std::size_t>(element);
    // A number beyond the table gives the last row, the one that elementOf leaves out of its
    // search.
    return InfoTable::get().entries[i < vocab::kElementCount ? i : vocab::kElementCount - 1];
}

Element elementOf(std::string_view name) noexcept
{
    const InfoTable& t = InfoTable::get();
    // Field is passed over because its entry is a prefix and not a full name; without a number
    // behind it, it is Unknown.
    for (std::size_t i = 0; i + 1 < vocab::kElementCount; ++i)
        if (t.names[i] == name && vocab::kElements[i].element != Element::Field)
            return vocab::kElements[i].element;
    const std::string& prefix = t.names[static_cast<std::size_t>(Element::Field)];
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
        int index = 0;
        const char* begin = name.data() + prefix.size();
        const auto r = std::from_chars(begin, name.data() + name.size(), index);
        // The rest must be a number to its last character: "Field_12" is a Field, "Field_1a" is
        // not. "Field_07" counts as one too; only the builder asks for the writer's exact form.
        if (r.ec == std::errc() && r.ptr == name.data() + name.size())
            return Element::Field;
    }
    return Element::Unknown;
}

} // namespace pmi

namespace detail {
namespace vocab {

Element elementOf(std::u16string_view name) noexcept
{
    struct Names {
        // The keys are views of the names in the static vocabulary table, so the map copies no
        // text and a lookup allocates nothing.
        std::unordered_map<std::u16string_view, Element> byName;
        Names()
        {
            for (const Entry& e : kElements)
                if (e.element != Element::Field && e.element != Element::Unknown)
                    byName.emplace(e.name, e.element);
        }
    };
    static const Names names;
    const auto found = names.byName.find(name);
    if (found != names.byName.end())
        return found->second;
    // "Field_<index>", the index a whole number.
    const std::u16string_view prefix = vocab::name(Element::Field);
    // At most 12 characters may follow the prefix, which an int of up to 11 fits into, so the 16
    // places of `digits` cannot overflow.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 12 || name.substr(0, prefix.size()) != prefix)
        return Element::Unknown;
    char digits[16];
    std::size_t n = 0;
    for (const char16_t c : name.substr(prefix.size())) {
        // Without this the cast would make U+0137 into 0x37, the digit '7'.
        if (c > 0x7F)
            return Element::Unknown;
        digits[n++] = static_cast<char>(c);
    }
    int index = 0;
    const auto r = std::from_chars(digits, digits + n, index);
    return r.ec == std::errc() && r.ptr == digits + n ? Element::Field : Element::Unknown;
}

} // namespace vocab
} // namespace detail
} // namespace zorv
