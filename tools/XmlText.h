// SPDX-License-Identifier: Apache-2.0
// Text for the report's HTML and SVG, and the output that writes it as it
// is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zorv {
namespace check {

// Text for XML character data and attribute values. Characters that XML
// 1.0 does not allow become U+FFFD.
std::string escaped(std::string_view s);
void appendEscaped(std::string& out, std::string_view s);

// A coordinate for SVG, with two decimals, as "%.2f" writes it in the C
// locale (never reading the process's locale).
std::string fixed(double v);
void appendFixed(std::string& out, double v);

// Where the report's text goes as it is made: appended to a string, or
// gathered in a buffer of some 64 KiB and handed to `flush` (a file's
// writer) whenever that fills, so that no page or picture is held whole.
// After a failed flush, further text is dropped and finish() is false.
class TextWriter {
public:
    using Flush = std::function<bool(std::string_view)>;
    explicit TextWriter(std::string& target) : m_text(target) {}
    explicit TextWriter(Flush flush) : m_text(m_buffer), m_flush(std::move(flush)) { m_buffer.reserve(2 * kChunk); }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    TextWriter& operator<<(std::string_view s)
    {
        m_text.append(s);
        return spill();
    }
    TextWriter& operator<<(char c)
    {
        m_text.push_back(c);
        return spill();
    }
    TextWriter& escaped(std::string_view s)
    {
        appendEscaped(m_text, s);
        return spill();
    }
    TextWriter& fixed(double v)
    {
        appendFixed(m_text, v);
        return spill();
    }
    TextWriter& count(std::uint64_t n);
    // ` name="v"`, v with two decimals.
    TextWriter& attribute(const char* name, double v)
    {
        m_text += ' ';
        m_text += name;
        m_text += "=\"";
        appendFixed(m_text, v);
        m_text += '"';
        return spill();
    }

    // Hands on what is left; false when any flush failed.
    bool finish();

private:
    static constexpr std::size_t kChunk = std::size_t{64} * 1024;
    TextWriter& spill()
    {
        if (m_flush && m_text.size() >= kChunk)
            flushNow();
        return *this;
    }
    void flushNow();

    std::string m_buffer;
    std::string& m_text;
    Flush m_flush;
    bool m_failed = false;
};

} // namespace check
} // namespace zorv
