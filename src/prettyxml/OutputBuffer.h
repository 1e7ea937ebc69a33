// SPDX-License-Identifier: Apache-2.0
// The own serializer's output (PrettyXml.cpp): bytes into a buffer of fixed
// size, handed to the target whenever it is full and at the end.
//
// Handing the full buffer to a second thread that writes it while the walk
// fills another was measured on the benchmark's floor (the same bytes with
// write(2), then fsync; two CPUs): x1.11 at 10,000 annotations, x0.95 at
// 100,000 (the turns' p25-p75 0.85-1.33), no gain to pay for a thread per
// save.
#pragma once

#include <cstddef>
#include <cstring>

#include <xercesc/framework/XMLFormatter.hpp>

namespace zorv::detail {

class OutputBuffer {
public:
    // Larger than the file target's own buffer, so that it writes each chunk
    // straight to the file instead of copying it.
    static constexpr std::size_t kSize = std::size_t{256} * 1024;
    using Bytes = XMLByte[kSize];

    // Fills `bytes`, which the caller owns (the walk takes one heap block
    // for the buffer and the name cache together), and hands it to `target`.
    OutputBuffer(XERCES_CPP_NAMESPACE::XMLFormatTarget& target, Bytes& bytes)
        : m_target(target), m_start(bytes), m_pos(bytes), m_end(bytes + kSize)
    {
    }

    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Hands what is in the buffer to the target.
    void finish() { drain(); }

    void put(char c)
    {
        if (m_pos == m_end)
            drain();
        *m_pos++ = static_cast<XMLByte>(c);
    }

    void put(const char* s, std::size_t n)
    {
        while (n > 0) {
            if (m_pos == m_end)
                drain();
            const std::size_t part = n < static_cast<std::size_t>(m_end - m_pos)
                                         ? n
                                         : static_cast<std::size_t>(m_end - m_pos);
            std::memcpy(m_pos, s, part);
            m_pos += part;
            s += part;
            n -= part;
        }
    }

    // A few bytes known at compile time.
    template <std::size_t N>
    void put(const char (&text)[N])
    {
        if (static_cast<std::size_t>(m_end - m_pos) < N - 1)
            drain();
        std::memcpy(m_pos, text, N - 1);
        m_pos += N - 1;
    }

    // The first `length` of the `Room` bytes at `bytes`: all of them are
    // copied, as a copy of fixed size is quicker than one of `length`.
    template <std::size_t Room>
    void putFirst(const XMLByte (&bytes)[Room], std::size_t length)
    {
        if (static_cast<std::size_t>(m_end - m_pos) < Room)
            drain();
        std::memcpy(m_pos, bytes, Room);
        m_pos += length;
    }

    // `lineFeeds` line feeds (1 or 2) and the indentation of `depth`, two
    // spaces a level.
    void newLine(int lineFeeds, std::size_t depth)
    {
        const std::size_t spaces = 2 * depth;
        if (spaces <= 32) { // a copy of fixed size, of which `spaces` count
            if (m_end - m_pos < 34)
                drain();
            m_pos[0] = '\n';
            m_pos[1] = '\n';
            m_pos += lineFeeds;
            std::memcpy(m_pos, kSpaces, 32);
            m_pos += spaces;
            return;
        }
        put("\n\n", static_cast<std::size_t>(lineFeeds));
        for (std::size_t left = spaces; left > 0;) {
            const std::size_t part = left < sizeof kSpaces - 1 ? left : sizeof kSpaces - 1;
            put(kSpaces, part);
            left -= part;
        }
    }

    // For the encoders, which write through a pointer of their own: where
    // the next byte goes and where the buffer ends. They write below end(),
    // move the position with advanceTo, and drain() when short of room.
    XMLByte* pos() const { return m_pos; }
    XMLByte* end() const { return m_end; }
    void advanceTo(XMLByte* p) { m_pos = p; }

    // Hands the buffer to the target and starts it again from its beginning.
    void drain()
    {
        if (m_pos != m_start)
            m_target.writeChars(m_start, static_cast<XMLSize_t>(m_pos - m_start), nullptr);
        m_pos = m_start;
        ++m_drains;
    }

    // How many times the buffer was handed on: bytes written between two
    // equal counts stand whole in the buffer.
    std::size_t drains() const { return m_drains; }

private:
    static constexpr char kSpaces[] = "                                                                "
                                      "                                                                ";

    XERCES_CPP_NAMESPACE::XMLFormatTarget& m_target;
    XMLByte* const m_start;
    XMLByte* m_pos;
    XMLByte* const m_end;
    std::size_t m_drains = 0;
};

} // namespace zorv::detail
