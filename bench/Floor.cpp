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

namespace zbench {

namespace {

class FloorWriter {
public:
    explicit FloorWriter(int fd) : m_fd(fd), m_storage(new Storage) { m_pos = m_storage->buffer; }

    void document(const DOMElement* root)
    {
        static constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
        put(declaration, sizeof declaration - 1);
        element(root, 0);
        put("\n", 1);
        flush();
    }

private:
    void element(const DOMNode* e, std::size_t depth)
    {
        indent(depth == 1 ? 2 : 1, depth);
        put("<", 1);
        name(e->getNodeName());
        const DOMNamedNodeMap* attributes = e->getAttributes();
        const XMLSize_t count = attributes->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* a = attributes->item(i);
            put(" ", 1);
            name(a->getNodeName());
            put("=\"", 2);
            value(a->getFirstChild()->getNodeValue());
            put("\"", 1);
        }
        const DOMNode* child = e->getFirstChild();
        if (child == nullptr) {
            put("/>", 2);
            return;
        }
        put(">", 1);
        for (; child != nullptr; child = child->getNextSibling())
            element(child, depth + 1);
        indent(depth == 0 ? 2 : 1, depth);
        put("</", 2);
        name(e->getNodeName());
        put(">", 1);
    }

    void indent(int lineFeeds, std::size_t depth)
    {
        room(2 + 2 * depth);
        *m_pos++ = '\n';
        if (lineFeeds == 2)
            *m_pos++ = '\n';
        std::memset(m_pos, ' ', 2 * depth);
        m_pos += 2 * depth;
    }

    void name(const XMLCh* s)
    {
        Slot& slot = m_storage->names[(reinterpret_cast<std::uintptr_t>(s) >> 4) % kSlots];
        if (slot.key != s) {
            slot.key = s;
            slot.bytes.clear();
            for (; *s != 0; ++s)
                utf8(slot.bytes, *s, s);
        }
        put(slot.bytes.data(), slot.bytes.size());
    }

    void value(const XMLCh* s)
    {
        for (; *s != 0; ++s) {
            room(8);
            const XMLCh c = *s;
            switch (c) {
            case '&': std::memcpy(m_pos, "&amp;", 5); m_pos += 5; break;
            case '<': std::memcpy(m_pos, "&lt;", 4); m_pos += 4; break;
            case '"': std::memcpy(m_pos, "&quot;", 6); m_pos += 6; break;
            case '\t': std::memcpy(m_pos, "&#x9;", 5); m_pos += 5; break;
            case '\n': std::memcpy(m_pos, "&#xA;", 5); m_pos += 5; break;
            case '\r': std::memcpy(m_pos, "&#xD;", 5); m_pos += 5; break;
            default:
                if (c < 0x80) {
                    *m_pos++ = static_cast<char>(c);
                } else {
                    std::string bytes;
                    utf8(bytes, c, s);
                    std::memcpy(m_pos, bytes.data(), bytes.size());
                    m_pos += bytes.size();
                }
            }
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

    static constexpr std::size_t kSize = 256 * 1024;  // as the library's own
    static constexpr std::size_t kSlots = 1024;
    struct Slot {
        const XMLCh* key = nullptr;
        std::string bytes;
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

} // namespace zbench
