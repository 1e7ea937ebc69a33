// SPDX-License-Identifier: Apache-2.0
#include "CheckInput.h"

#include "Checker.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <xercesc/util/BinInputStream.hpp>

#include "NativePath.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace check {

namespace {

// The progress is told every 4 MiB read: a few hundred times for a file of
// a gigabyte, so that the line moves, and seldom enough to cost nothing per
// byte.
constexpr std::uint64_t kProgressStep = 4u << 20;

// The width and byte order of the code units of a file that is not UTF-8,
// from its first bytes as the XML recommendation's appendix on encodings
// reads them; a single-byte encoding otherwise.
struct Encoding {
    unsigned width = 1;
    bool bigEndian = false;
};

bool startsWith(const XMLByte* b, std::size_t n, const char* prefix, std::size_t length)
{
    return n >= length && std::memcmp(b, prefix, length) == 0;
}

Encoding sniff(const XMLByte* b, std::size_t n)
{
    if (startsWith(b, n, "\x00\x00\xFE\xFF", 4) || startsWith(b, n, "\x00\x00\x00\x3C", 4))
        return {4, true};
    if (startsWith(b, n, "\xFF\xFE\x00\x00", 4) || startsWith(b, n, "\x3C\x00\x00\x00", 4))
        return {4, false};
    if (startsWith(b, n, "\xFE\xFF", 2) || startsWith(b, n, "\x00\x3C", 2))
        return {2, true};
    if (startsWith(b, n, "\xFF\xFE", 2) || startsWith(b, n, "\x3C\x00", 2))
        return {2, false};
    return {};
}

// The checker's own addition to the reader's byte check, for a file in
// another encoding than UTF-8, which that check does not decode: follows its
// code units for a NUL character, a document type declaration and the
// attributes of each start tag, with their line and column.
class Scanner {
public:
    explicit Scanner(Encoding e) : m_encoding(e) {}

    // Looks at the next `n` bytes; returns how many of them may pass, with
    // the fault in `state` when not all.
    std::size_t scan(const XMLByte* b, std::size_t n, StreamState& state)
    {
        const unsigned width = m_encoding.width;
        for (std::size_t i = 0; i < n; ++i) {
            m_unit = m_encoding.bigEndian ? (m_unit << 8) | b[i]
                                          : m_unit | static_cast<char32_t>(b[i]) << (8 * m_unitBytes);
            if (++m_unitBytes < width)
                continue;
            const char32_t u = m_unit;
            m_unit = 0;
            m_unitBytes = 0;
            const BadInput fault = u == 0 ? BadInput::Nul : markup(u);
            if (fault != BadInput::None) {
                state.bad = fault;
                state.badMessage = pmi::reading::ByteCheck::message(fault, 0, 0, kMaxAttributes);
                state.badLine = state.cutLine = m_line;
                // A document type declaration is placed at its "<!", which
                // the parser does not get.
                const bool doctype = fault == BadInput::DocumentType;
                state.badColumn = state.cutColumn = doctype && m_column >= 2 ? m_column - 1 : m_column + 1;
                const std::size_t held = std::size_t{doctype ? 3u : 1u} * width;
                return i + 1 >= held ? i + 1 - held : 0;
            }
            advance(u);
        }
        return n;
    }

private:
    enum class Markup : unsigned char { Text, Open, Tag, Quoted, Close, Bang, Comment, CData, Pi };

    BadInput markup(char32_t u)
    {
        switch (m_markup) {
        case Markup::Text:
            if (u == '<')
                m_markup = Markup::Open;
            break;
        case Markup::Open:
            m_attributes = 0;
            m_markup = u == '/' ? Markup::Close : u == '?' ? Markup::Pi : u == '!' ? Markup::Bang : Markup::Tag;
            break;
        case Markup::Tag:
            if (u == '"' || u == '\'') {
                m_quote = u;
                m_markup = Markup::Quoted;
            } else if (u == '=') {
                if (++m_attributes > kMaxAttributes)
                    return BadInput::TooManyAttributes;
            } else if (u == '>') {
                m_markup = Markup::Text;
            }
            break;
        case Markup::Quoted:
            if (u == m_quote)
                m_markup = Markup::Tag;
            break;
        case Markup::Bang:
            // Outside a document type declaration, "<!" begins a comment or
            // a CDATA section; anything else is one.
            if (u != '-' && u != '[')
                return BadInput::DocumentType;
            m_markup = u == '-' ? Markup::Comment : Markup::CData;
            m_run = 0;
            break;
        case Markup::Comment: // ends at "-->"
            if (u == '>' && m_run >= 2)
                m_markup = Markup::Text;
            m_run = u == '-' ? m_run + 1 : 0;
            break;
        case Markup::CData: // ends at "]]>"
            if (u == '>' && m_run >= 2)
                m_markup = Markup::Text;
            m_run = u == ']' ? m_run + 1 : 0;
            break;
        case Markup::Pi: // ends at "?>"
            if (u == '>' && m_run >= 1)
                m_markup = Markup::Text;
            m_run = u == '?' ? 1 : 0;
            break;
        case Markup::Close:
            if (u == '>')
                m_markup = Markup::Text;
            break;
        }
        return BadInput::None;
    }

    // Lines as the parser counts them (CR, LF and CR LF each end one),
    // columns in UTF-16 units.
    void advance(char32_t u)
    {
        if (u == '\r' || (u == '\n' && !m_cr)) {
            ++m_line;
            m_column = 0;
        } else if (u != '\n') {
            m_column += u > 0xFFFF ? 2 : 1;
        }
        m_cr = u == '\r';
    }

    Encoding m_encoding;
    char32_t m_unit = 0;
    unsigned m_unitBytes = 0;
    std::uint64_t m_line = 1, m_column = 0;
    bool m_cr = false;
    Markup m_markup = Markup::Text;
    char32_t m_quote = 0;
    unsigned m_run = 0;
    std::size_t m_attributes = 0;
};

class FileStream : public BinInputStream {
public:
    FileStream(std::FILE* file, StreamState* state) : m_file(file), m_state(state), m_check(inputLimits()) {}

    XMLFilePos curPos() const override { return m_state->bytes; }

    XMLSize_t readBytes(XMLByte* const buffer, const XMLSize_t maxToRead) override
    {
        if (m_state->cutOff || m_state->bad != BadInput::None)
            return 0;
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, maxToRead, m_file);
        if (got == 0 && std::ferror(m_file) != 0 && m_state->readErrno == 0)
            m_state->readErrno = errno != 0 ? errno : EIO;
        std::size_t n = m_check.scan(buffer, got);
        if (!m_check.encoding().empty()) {
            if (!m_scanner)
                m_scanner = std::make_unique<Scanner>(sniff(buffer, got));
            n = m_scanner->scan(buffer, n, *m_state);
        }
        if (m_state->bad == BadInput::None && m_check.fault() != BadInput::None) {
            m_state->bad = m_check.fault();
            m_state->badMessage = m_check.message();
            m_state->badLine = m_check.line();
            m_state->badColumn = m_check.column();
            m_state->cutLine = m_check.cutLine();
            m_state->cutColumn = m_check.cutColumn();
        }
        m_state->bytes += n;
        if (m_state->progress != nullptr && *m_state->progress && m_state->bytes >= m_nextProgress) {
            m_nextProgress = m_state->bytes + kProgressStep;
            (*m_state->progress)(m_state->bytes, m_state->total);
        }
        return n;
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::FILE* m_file;
    StreamState* m_state;
    pmi::reading::ByteCheck m_check;
    std::unique_ptr<Scanner> m_scanner; // for a file that is not UTF-8
    std::uint64_t m_nextProgress = kProgressStep;
};

} // namespace

pmi::Limits inputLimits()
{
    pmi::Limits limits;
    limits.maxAttributes = kMaxAttributes;
    limits.maxValueLength = kMaxValueLength;
    return limits;
}

BinInputStream* FileSource::makeStream() const { return new FileStream(m_file, m_state); }

namespace {

// What a path names, through the system's own calls: on Windows the wide
// ones, so that a name in any script is opened as it was given.
struct PathKind {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;
};

#if defined(_WIN32)
bool inspect(const std::string& path, PathKind& kind)
{
    const std::wstring name = widePath(path);
    struct _stat64 st;
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    if (::_wstat64(name.c_str(), &st) != 0)
        return false;
    kind.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    kind.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    kind.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::FILE* openForReading(const std::string& path) { return ::_wfopen(widePath(path).c_str(), L"rb"); }
#else
bool inspect(const std::string& path, PathKind& kind)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    kind.directory = S_ISDIR(st.st_mode);
    kind.regular = S_ISREG(st.st_mode);
    kind.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::FILE* openForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }
#endif

} // namespace

File openFile(const std::string& path, std::string& why, std::uint64_t* size)
{
    if (path == "-")
        return File(stdin);
    PathKind kind;
    if (!inspect(path, kind)) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (kind.directory) {
        why = "is a directory";
        return nullptr;
    }
    File f(openForReading(path));
    if (!f)
        why = std::strerror(errno);
    else if (size != nullptr && kind.regular)
        *size = kind.size;
    return f;
}

} // namespace check
} // namespace zorv
