// SPDX-License-Identifier: Apache-2.0
// The first of the reader's input checks, on the bytes before the parser
// decodes them: a document type declaration (the parser, which checks
// well-formedness only, skips one, and the bare form reaches no handler of
// any of its scanners), a NUL character (which the parser would take for
// the end of the input, so that a torn file would pass), more attributes in
// one start tag than the limits allow (the parser's check for repeated
// names costs their square before any handler runs), a run of more
// characters without markup than any name or value within the limits takes
// (which the parser would gather whole into memory), and in a UTF-8 file a
// byte that is not UTF-8 (which the parser, decoding ahead in blocks, would
// report where its block starts). The input ends just before the first such
// fault, and the check keeps its line and column as the parser counts them:
// lines end at CR, LF or CR LF, columns count UTF-16 units from 1.
//
// A UTF-8 file (the writer's encoding; no byte order mark or declaration of
// another) is looked at a word or a library scan at a time: ASCII runs cost
// no branch per byte. A file in UTF-16 or UTF-32 (either byte order), or in
// an encoding of one byte a character that the XML declaration names, is
// followed a code unit at a time; the parser decodes it, and reports what
// is not of its encoding. Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv {
namespace pmi {

struct Limits;

namespace reading {

class ByteCheck {
public:
    enum class Fault : unsigned char { None, Nul, InvalidUtf8, Overlong, DocumentType, TooManyAttributes };

    // `maxRun`: code units (bytes in UTF-8) without '<' or '>' that may
    // pass; `maxAttributes`: of
    // one start tag, counted as its '=' outside quotes before the parser
    // gathers them (its check for repeated names costs their square).
    ByteCheck(std::uint64_t maxRun, std::size_t maxAttributes) : m_maxRun(maxRun), m_maxAttributes(maxAttributes) {}
    // The check that `limits` asks for: Limits::maxAttributes, and runs no
    // longer than the longest name or value takes (6 bytes a character, the
    // writer's "&quot;"). The checking tool passes its own, stricter limits.
    explicit ByteCheck(const Limits& limits);

    // Looks at the next `n` bytes of the input; returns how many of them may
    // pass (all of them unless a fault is found; then those before it).
    std::size_t scan(const unsigned char* bytes, std::size_t n);

    Fault fault() const { return m_fault; }
    std::uint64_t line() const { return m_faultLine; }
    std::uint64_t column() const { return m_faultColumn; }
    // The byte that is not UTF-8.
    unsigned byte() const { return m_byte; }
    // The encoding the file declares when it is not UTF-8; empty for UTF-8.
    const std::string& encoding() const { return m_encoding; }
    std::uint64_t maxRun() const { return m_maxRun; }
    // Where the bytes passed end: a parser's complaint of the input's end,
    // at or after this place, is the fault's doing.
    std::uint64_t cutLine() const { return m_cutLine; }
    std::uint64_t cutColumn() const { return m_cutColumn; }
    // The place after the bytes passed so far.
    std::uint64_t lineNow() const { return m_line; }
    std::uint64_t columnNow() const { return m_column + 1; }
    std::size_t maxAttributes() const { return m_maxAttributes; }
    // What the fault is, in words, e.g. "byte 0xFF is not UTF-8".
    std::string message() const { return message(m_fault, m_byte, m_maxRun, m_maxAttributes, !m_encoding.empty()); }
    // The same words for a fault found by a check on top of this one;
    // `units`: a run counted in another encoding's code units.
    static std::string message(Fault fault, unsigned byte, std::uint64_t maxRun, std::size_t maxAttributes,
                               bool units = false);

private:
    std::size_t firstFault(const unsigned char* b, std::size_t n);
    std::size_t utf8(const unsigned char* b, std::size_t n);
    std::size_t runs(const unsigned char* b, std::size_t end);
    std::size_t prolog(const unsigned char* b, std::size_t end);
    std::size_t tags(const unsigned char* b, std::size_t end);
    void count(const unsigned char* b, std::size_t n);
    std::size_t units(const unsigned char* b, std::size_t n);
    void advance(char32_t u);
    // One character of the markup before the root element; true when it
    // begins a document type declaration (it follows "<!" but begins no
    // comment).
    bool prologAt(char32_t c);
    // One character of a start tag being scanned; true when it is the '='
    // of an attribute past the bound.
    bool tagAt(char32_t c);

    std::uint64_t m_maxRun;
    std::size_t m_maxAttributes;
    // Where the scan of start tags is: outside a tag, just after a '<', in
    // a start tag, in a quoted value of one.
    enum class Tag : unsigned char { Outside, Open, In, Quoted };
    Tag m_tag = Tag::Outside;
    char32_t m_quote = 0;
    std::size_t m_attributes = 0;
    std::uint64_t m_run = 0;
    bool m_first = true;
    bool m_atStart = true; // before the first character
    Fault m_fault = Fault::None;
    std::uint64_t m_faultLine = 0, m_faultColumn = 0;
    std::uint64_t m_cutLine = 0, m_cutColumn = 0;
    // The offset in the block of the lead byte of the character being
    // decoded; kNoLead when it began in an earlier block.
    static constexpr std::size_t kNoLead = static_cast<std::size_t>(-1);
    std::size_t m_lead = kNoLead;
    std::size_t m_badAt = 0;
    unsigned m_byte = 0;
    std::string m_encoding;
    // The UTF-8 decoder between blocks: continuation bytes still wanted, and
    // the range of the next one.
    unsigned m_need = 0;
    unsigned char m_low = 0x80, m_high = 0xBF;
    // Another encoding's code units: their width in bytes, their byte
    // order, and the unit being put together from its bytes.
    unsigned m_width = 1;
    bool m_bigEndian = false;
    char32_t m_unit = 0;
    unsigned m_unitBytes = 0;
    // Where the last '<' before the root element is, for a document type
    // declaration that begins there.
    std::uint64_t m_openLine = 0, m_openColumn = 0;
    // The markup before the root element, where a document type
    // declaration can be: comments and processing instructions (the XML
    // declaration among them) are skipped.
    enum class Prolog : unsigned char { Text, Open, Bang, BangDash, Comment, Pi, Done };
    Prolog m_prolog = Prolog::Text;
    unsigned m_marks = 0;      // '-' or '?' just seen in a comment or instruction
    std::size_t m_open = 0;    // where the last '<' is in the block (a byte offset)
    bool m_openBefore = false; // that '<' was in an earlier block
    // The place of the next byte.
    std::uint64_t m_line = 1, m_column = 0;
    bool m_cr = false;
};

} // namespace reading
} // namespace pmi
} // namespace zorv
