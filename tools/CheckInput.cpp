// SPDX-License-Identifier: Apache-2.0
#include "CheckInput.h"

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

// The width and byte order of the file's code units, from its first bytes
// as the XML recommendation's appendix on encodings reads them; and for a
// file of bytes, whether it is UTF-8 (no other encoding declared).
struct Encoding {
    unsigned width = 1;
    bool bigEndian = false;
    bool utf8 = true;
};

bool startsWith(const XMLByte* b, std::size_t n, const char* prefix, std::size_t length)
{
    return n >= length && std::memcmp(b, prefix, length) == 0;
}

Encoding sniff(const XMLByte* b, std::size_t n)
{
    Encoding e;
    if (startsWith(b, n, "\x00\x00\xFE\xFF", 4) || startsWith(b, n, "\x00\x00\x00\x3C", 4))
        return {4, true, false};
    if (startsWith(b, n, "\xFF\xFE\x00\x00", 4) || startsWith(b, n, "\x3C\x00\x00\x00", 4))
        return {4, false, false};
    if (startsWith(b, n, "\xFE\xFF", 2) || startsWith(b, n, "\x00\x3C\x00\x3F", 4))
        return {2, true, false};
    if (startsWith(b, n, "\xFF\xFE", 2) || startsWith(b, n, "\x3C\x00\x3F\x00", 4))
        return {2, false, false};
    if (startsWith(b, n, "\xEF\xBB\xBF", 3) || !startsWith(b, n, "<?xml", 5))
        return e;
    // The encoding that the declaration names, if any; the declaration ends
    // at the first '>'.
    // A declaration that names its encoding does so in its first 256 bytes
    // (a version, an encoding name and a standalone flag take fewer); the rest
    // is not looked at, so that a long first line costs nothing.
    const std::size_t limit = n < 256 ? n : 256;
    std::string decl(reinterpret_cast<const char*>(b), limit);
    decl = decl.substr(0, decl.find('>'));
    const std::string::size_type at = decl.find("encoding");
    if (at == std::string::npos)
        return e;
    const std::string::size_type quote = decl.find_first_of("\"'", at);
    if (quote == std::string::npos)
        return e;
    const std::string::size_type end = decl.find(decl[quote], quote + 1);
    std::string name = decl.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    e.utf8 = name == "utf-8" || name == "utf8";
    return e;
}

// Follows the characters of the input: their line and column, UTF-8, and
// the markup far enough to count the attributes of each start tag.
class Scanner {
public:
    // Looks at the unit `u` that starts at `bytes` of the input; false when
    // the input must end before it, with the reason in `state`.
    bool unit(char32_t u, StreamState& state)
    {
        if (u == 0)
            return fail(state, BadInput::Nul, 0);
        if (m_utf8 && !utf8(static_cast<unsigned>(u), state))
            return false;
        if (!markup(u, state))
            return false;
        advance(u);
        return true;
    }

    void useUtf8(bool on) { m_utf8 = on; }
    unsigned width = 1;
    bool bigEndian = false;

private:
    enum class Markup : unsigned char { Text, Open, Tag, Quoted, Close, Bang, Comment, CData, Pi };

    bool fail(StreamState& state, BadInput why, unsigned byte) const
    {
        state.bad = why;
        state.badLine = m_line;
        // A document type declaration is placed at its "<!", which the
        // parser does not get.
        state.badColumn = why == BadInput::DocumentType && m_column >= 2 ? m_column - 1 : m_column + 1;
        state.badByte = byte;
        return false;
    }

    // A UTF-8 decoder's checks: lead bytes, continuation bytes, overlong
    // forms, surrogates and code points above U+10FFFF.
    bool utf8(unsigned b, StreamState& state)
    {
        if (m_need > 0) {
            if (b < m_low || b > m_high)
                return fail(state, BadInput::InvalidUtf8, b);
            --m_need;
            m_low = 0x80, m_high = 0xBF;
            return true;
        }
        if (b < 0x80)
            return true;
        m_low = 0x80, m_high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            if (b == 0xE0)
                m_low = 0xA0;
            else if (b == 0xED)
                m_high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            if (b == 0xF0)
                m_low = 0x90;
            else if (b == 0xF4)
                m_high = 0x8F;
        } else {
            return fail(state, BadInput::InvalidUtf8, b);
        }
        return true;
    }

    bool markup(char32_t u, StreamState& state)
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
                    return fail(state, BadInput::TooManyAttributes, 0);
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
                return fail(state, BadInput::DocumentType, 0);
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
        return true;
    }

    // Lines as Xerces counts them (CR, LF and CR LF each end one), columns
    // in UTF-16 units.
    void advance(char32_t u)
    {
        if (u == '\r' || (u == '\n' && !m_cr)) {
            ++m_line;
            m_column = 0;
        } else if (u != '\n') {
            const bool continuation = m_utf8 && width == 1 && u >= 0x80 && u <= 0xBF;
            if (!continuation)
                m_column += (width == 1 && m_utf8 && u >= 0xF0) || u > 0xFFFF ? 2 : 1;
        }
        m_cr = u == '\r';
    }

    std::uint64_t m_line = 1, m_column = 0;
    bool m_cr = false;
    bool m_utf8 = false;
    unsigned m_need = 0, m_low = 0x80, m_high = 0xBF;
    Markup m_markup = Markup::Text;
    char32_t m_quote = 0;
    unsigned m_run = 0;
    std::size_t m_attributes = 0;
};

class FileStream : public BinInputStream {
public:
    FileStream(std::FILE* file, StreamState* state) : m_file(file), m_state(state) {}

    XMLFilePos curPos() const override { return m_state->bytes; }

    XMLSize_t readBytes(XMLByte* const buffer, const XMLSize_t maxToRead) override
    {
        if (m_state->overlong || m_state->cutOff || m_state->bad != BadInput::None)
            return 0;
        errno = 0;
        std::size_t n = std::fread(buffer, 1, maxToRead, m_file);
        if (n == 0 && std::ferror(m_file) != 0 && m_state->readErrno == 0)
            m_state->readErrno = errno != 0 ? errno : EIO;
        if (m_state->bytes == 0 && n > 0) {
            const Encoding e = sniff(buffer, n);
            m_scanner.width = e.width;
            m_scanner.bigEndian = e.bigEndian;
            m_scanner.useUtf8(e.width == 1 && e.utf8);
        }
        n = scan(buffer, n);
        m_state->bytes += n;
        if (m_state->progress != nullptr && *m_state->progress && m_state->bytes >= m_nextProgress) {
            m_nextProgress = m_state->bytes + kProgressStep;
            (*m_state->progress)(m_state->bytes, m_state->total);
        }
        return n;
    }

    const XMLCh* getContentType() const override { return nullptr; }

private:
    // Looks at the bytes just read; returns how many of them Xerces gets.
    std::size_t scan(const XMLByte* buffer, std::size_t n)
    {
        const unsigned width = m_scanner.width;
        for (std::size_t i = 0; i < n; ++i) {
            // Every name, attribute value and text lies between two '<': a
            // run longer than any allowed value ends the input here, before
            // Xerces gathers it into memory.
            if (buffer[i] == '<') {
                m_run = 0;
            } else if (++m_run > kMaxRunBytes) {
                m_state->overlong = true;
                return i;
            }
            // The unit that this byte completes.
            m_unit = m_scanner.bigEndian ? (m_unit << 8) | buffer[i]
                                         : m_unit | static_cast<char32_t>(buffer[i]) << (8 * m_unitBytes);
            if (++m_unitBytes < width)
                continue;
            const char32_t u = m_unit;
            m_unit = 0;
            m_unitBytes = 0;
            if (!m_scanner.unit(u, *m_state)) {
                const std::size_t held = std::size_t{m_state->bad == BadInput::DocumentType ? 3u : 1u} * width;
                return i + 1 >= held ? i + 1 - held : 0;
            }
        }
        return n;
    }

    std::FILE* m_file;
    StreamState* m_state;
    Scanner m_scanner;
    char32_t m_unit = 0;
    unsigned m_unitBytes = 0;
    std::uint64_t m_run = 0;
    std::uint64_t m_nextProgress = kProgressStep;
};

} // namespace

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
