// SPDX-License-Identifier: Apache-2.0
// The floor of saving: the least a program must do to turn this DOM into a
// synced file. One recursive walk that reads every element's name, each
// attribute's name and its text child, encodes the names once each (a cache
// by the name's address: the DOM keeps one copy of each name), escapes the
// values byte by byte, writes the bytes of Xerces' pretty printer into a
// buffer handed to write(2), and ends with fsync. No temporary, no rename,
// no checks but those of the system calls: nothing a save may not skip is
// left out, nothing else is done.

#include "Workload.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

XERCES_CPP_NAMESPACE_USE

namespace zorv::bench {

namespace {

// Which ASCII units of a value go out as they are.
struct PlainTable {
    bool plain[128];
    constexpr PlainTable() : plain()
    {
        for (int c = 0x20; c < 128; ++c)
            plain[c] = c != '&' && c != '<' && c != '"';
    }
};
constexpr PlainTable kPlain;

class FloorWriter {
public:
    explicit FloorWriter(int fd) : m_fd(fd), m_storage(new Storage) { m_pos = m_storage->buffer; }

    void document(const DOMElement* root)
    {
        static constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
        literal(declaration);
        element(root, 0);
        literal("\n");
        flush();
    }

private:
    void element(const DOMNode* e, std::size_t depth)
    {
        indent(depth == 1 ? 2 : 1, depth);
        literal("<");
        name(e->getNodeName());
        const DOMNamedNodeMap* attributes = e->getAttributes();
        const XMLSize_t count = attributes->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* a = attributes->item(i);
            literal(" ");
            name(a->getNodeName());
            literal("=\"");
            value(a->getFirstChild()->getNodeValue());
            literal("\"");
        }
        const DOMNode* child = e->getFirstChild();
        if (child == nullptr) {
            literal("/>");
            return;
        }
        literal(">");
        for (; child != nullptr; child = child->getNextSibling())
            element(child, depth + 1);
        indent(depth == 0 ? 2 : 1, depth);
        literal("</");
        name(e->getNodeName());
        literal(">");
    }

    void indent(int lineFeeds, std::size_t depth)
    {
        static constexpr char spaces[] = "                                ";
        room(2 + std::max<std::size_t>(2 * depth, sizeof spaces));
        m_pos[0] = '\n';
        m_pos[1] = '\n';
        m_pos += lineFeeds;
        if (2 * depth <= sizeof spaces - 1)
            std::memcpy(m_pos, spaces, sizeof spaces - 1); // a copy of fixed size
        else
            std::memset(m_pos, ' ', 2 * depth);
        m_pos += 2 * depth;
    }

    // A name's UTF-8, encoded on its first use only.
    void name(const XMLCh* s)
    {
        Slot& slot = m_storage->names[(reinterpret_cast<std::uintptr_t>(s) >> 4) % kSlots];
        if (slot.key != s) {
            std::string bytes;
            for (const XMLCh* c = s; *c != 0; ++c)
                utf8(bytes, *c, c);
            if (bytes.size() > sizeof slot.bytes) {
                put(bytes.data(), bytes.size());
                return;
            }
            slot.key = s;
            slot.length = static_cast<std::uint8_t>(bytes.size());
            std::memcpy(slot.bytes, bytes.data(), bytes.size());
        }
        room(sizeof slot.bytes);
        std::memcpy(m_pos, slot.bytes, sizeof slot.bytes); // a copy of fixed size
        m_pos += slot.length;
    }

    // Ten characters a turn, with room for the longest each may become.
    void value(const XMLCh* s)
    {
        for (;;) {
            room(64);
            char* p = m_pos;
            for (int k = 0; k < 10; ++k, ++s) {
                const XMLCh c = *s;
                if (c < 0x80 && kPlain.plain[c]) {
                    *p++ = static_cast<char>(c);
                    continue;
                }
                switch (c) {
                case 0: m_pos = p; return;
                case '&':
                    std::memcpy(p, "&amp;", 5);
                    p += 5;
                    break;
                case '<':
                    std::memcpy(p, "&lt;", 4);
                    p += 4;
                    break;
                case '"':
                    std::memcpy(p, "&quot;", 6);
                    p += 6;
                    break;
                case '\t':
                    std::memcpy(p, "&#x9;", 5);
                    p += 5;
                    break;
                case '\n':
                    std::memcpy(p, "&#xA;", 5);
                    p += 5;
                    break;
                case '\r':
                    std::memcpy(p, "&#xD;", 5);
                    p += 5;
                    break;
                default: {
                    std::string bytes;
                    utf8(bytes, c, s);
                    std::memcpy(p, bytes.data(), bytes.size());
                    p += bytes.size();
                }
                }
            }
            m_pos = p;
        }
    }

    // The UTF-8 of the character at `s`; advances `s` past a surrogate pair's
    // first unit. The workload's documents hold only characters XML can carry.
    static void utf8(std::string& out, XMLCh c, const XMLCh*& s)
    {
        std::uint32_t v = c;
        if (c >= 0xD800 && c <= 0xDBFF) {
            v = 0x10000 + ((v - 0xD800) << 10) + (static_cast<std::uint32_t>(s[1]) - 0xDC00);
            ++s;
        }
        if (v < 0x80) {
            out += static_cast<char>(v);
        } else if (v < 0x800) {
            out += static_cast<char>(0xC0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3F));
        } else if (v < 0x10000) {
            out += static_cast<char>(0xE0 | (v >> 12));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (v >> 18));
            out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
        }
    }

    template <std::size_t N>
    void literal(const char (&text)[N])
    {
        room(N - 1);
        std::memcpy(m_pos, text, N - 1);
        m_pos += N - 1;
    }

    void put(const char* s, std::size_t n)
    {
        while (n > 0) {
            if (m_pos == end())
                flush();
            const std::size_t part = std::min(n, static_cast<std::size_t>(end() - m_pos));
            std::memcpy(m_pos, s, part);
            m_pos += part;
            s += part;
            n -= part;
        }
    }

    void room(std::size_t n)
    {
        if (static_cast<std::size_t>(end() - m_pos) < n)
            flush();
    }

    void flush()
    {
        for (const char* p = m_storage->buffer; p < m_pos;) {
            const ssize_t n = ::write(m_fd, p, static_cast<std::size_t>(m_pos - p));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error(std::string("floor: write failed: ") + std::strerror(errno));
            p += n;
        }
        m_pos = m_storage->buffer;
    }

    char* end() { return m_storage->buffer + kSize; }

    static constexpr std::size_t kSize = 256 * 1024; // as the library's own
    static constexpr std::size_t kSlots = 1024;
    struct Slot {
        const XMLCh* key = nullptr;
        std::uint8_t length = 0;
        char bytes[55];
    };
    struct Storage {
        char buffer[kSize];
        Slot names[kSlots];
    };

    int m_fd;
    std::unique_ptr<Storage> m_storage;
    char* m_pos;
};

} // namespace

void floorSave(const DOMDocument* doc, const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("floor: cannot open " + path + ": " + std::strerror(errno));
    try {
        FloorWriter(fd).document(doc->getDocumentElement());
        if (::fsync(fd) != 0)
            throw std::runtime_error("floor: fsync failed on " + path + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

} // namespace zorv::bench
