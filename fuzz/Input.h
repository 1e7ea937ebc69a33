// SPDX-License-Identifier: Apache-2.0
// The writer fuzzer's input decoding: the Reader that turns an input's bytes
// into numbers, integers, flags and texts (WriterFuzz.h gives the format),
// and the tables that its bytes index.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zorv::fuzz {

extern const double kSpecialNumbers[];
extern const std::size_t kSpecialNumberCount;
extern const std::int32_t kSpecialInts[];
extern const std::size_t kSpecialIntCount;
// Characters that matter to XML, one for each byte 0x80..0xFF.
extern const char32_t kChars[128];

// Longest text an input can expand to, and most characters all texts of
// one input together expand to; longer repeats are cut. Enough for
// documents past the save's 64 KiB buffer (up to some 300 KB), small enough
// to keep the fuzzer fast.
constexpr std::size_t kMaxTextChars = 65536;
constexpr std::size_t kMaxInputChars = 65536;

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
        case 0: return kSpecialNumbers[byte() % kSpecialNumberCount];
        case 1: return static_cast<std::int16_t>(be(2)) / 100.0;
        case 2: return static_cast<double>(int32());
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
        case 6: return static_cast<std::int8_t>(byte());
        default: {
            double d = kSpecialNumbers[byte() % kSpecialNumberCount];
            // The byte as a signed number of steps, -128 to 127.
            const int b = byte();
            const int steps = b < 128 ? b : b - 256;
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
                continue; // and the text that follows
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

} // namespace zorv::fuzz
