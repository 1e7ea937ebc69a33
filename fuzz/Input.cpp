// SPDX-License-Identifier: Apache-2.0
// The tables that inputs index, and the Encoder that writes inputs.

#include "Input.h"

#include <limits>

#include "WriterFuzz.h"

namespace zorv::fuzz {

// Holds the values that input bytes select, and writes inputs in the byte form that Reader takes
// apart. Reader::number() and Reader::integer() index the two number tables modulo their length,
// while kChars serves both directions: Reader turns a byte into a character and the Encoder looks
// up the byte for a character. The Encoder's calls can be chained and must follow the order in
// which an operation reads its fields, since no tag in the input says which field comes next.
const double kSpecialNumbers[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    25.4,
    1000.0,
    0.001,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    DBL_MIN,
    -DBL_MIN,
    DBL_TRUE_MIN,
    -DBL_TRUE_MIN,
    DBL_MAX,
    -DBL_MAX,
    1e308,
    -1e308,
    1e10,
    -1e10,
    9999999999.999998,
    1e9,
    5e-7,
    4.9999999999999998e-7,
    5e-9,
    0.0078125,
    1e-6,
    1e-8,
    0.1,
    0.7,
    2.5,
    0.125,
    1.0 / 3.0,
    9007199254740992.0,
    9223372036854775808.0,
    18446744073709551616.0,
    1e15,
    1e16,
    1e20,
    1e22,
    1e23,
    1e300,
    1e-300,
    123456789.123456789,
    0.000000005,
    0.0000000049999999,
    0.15,
    1.005,
    2.675,
    1e-7,
    3.14159265358979,
    -2.5,
    4.35,
    0.000000015,
    1.5e-8,
    999999.9999995,
    99999999.999999995,
    -0.0000005,
    1e-320,
    2.2250738585072009e-308,
    0.00000001,
    12.5,
};
// Reader takes a byte modulo this count, so adding or removing an entry changes what existing
// inputs mean. With 64 entries, byte 70 picks entry 6, which is 1000.0.
const std::size_t kSpecialNumberCount = sizeof kSpecialNumbers / sizeof kSpecialNumbers[0];

// Picked by the bytes 0x80 to 0xEF of Reader::integer(): 0x82 gives entry 2, which is -1.
const std::int32_t kSpecialInts[] = {
    INT_MIN, INT_MAX,    -1,  -2,  -3,    -4,    -5,      -9,        -10,         -11,
    -16,     -21,        -32, -99, -100,  -128,  -1000,   -65536,    INT_MIN + 1, INT_MAX - 1,
    1 << 30, -(1 << 30), 255, 256, 65535, 65536, 1000000, 999999999,
};
const std::size_t kSpecialIntCount = sizeof kSpecialInts / sizeof kSpecialInts[0];

// Characters that matter to XML: the three white-space controls and others,
// C1 controls, name start and name characters and near misses, line
// separators, the surrogate range edges, the non-characters U+FFFE and
// U+FFFF, and characters above U+FFFF.
const char32_t kChars[] = {
    0x09,   0x0A,   0x0D,   0x20,   0x01,   0x08,   0x0B,     0x0C,    0x0E,    0x1F,    0x7F,    0x80,    0x85,
    0x9F,   0xA0,   0xB0,   0xB1,   0xB7,   0xC0,   0xD7,     0xD8,    0xE9,    0xF7,    0xFF,    0x100,   0x2BB,
    0x2D0,  0x300,  0x37E,  0x387,  0x559,  0x6DD,  0xE33,    0x200C,  0x200D,  0x2028,  0x2029,  0x203F,  0x2070,
    0x218F, 0x2C00, 0x2FEF, 0x3001, 0x3000, 0xD7FF, 0xD800,   0xDB7F,  0xDB80,  0xDBFF,  0xDC00,  0xDFFF,  0xE000,
    0xF8FF, 0xF900, 0xFDCF, 0xFDF0, 0xFEFF, 0xFFFD, 0xFFFE,   0xFFFF,  0x10000, 0x1F600, 0xEFFFF, 0xF0000, 0x10FFFF,
    U'<',   U'>',   U'&',   U'"',   U'\'',  U':',   U'_',     U'-',    U'.',    U'0',    U'9',    U'A',    U'z',
    U' ',   U'=',   U';',   U'#',   U'x',   U']',   0x10FFFE, 0x1FFFE, 0x1D11E, 0x20000, 0xFFF9,  0xFFFC,  0x1100,
    0x3400, 0x4E00, 0xAC00, 0x391,  0x3C0,  0x416,  0x5D0,    0x627,   0x915,   0xF75,   0x1FBD,  0x1FBE,  0x2126,
    0x212A, 0x2160, 0x3007, 0x30FB, 0xFF10, 0xFF21, 0xFF65,   0x1D7CE, 0xE0001, 0xDC01,  0xD801,  0x02,    0x03,
    0x04,   0x05,   0x06,   0x07,   0x10,   0x11,   0x12,     0x13,    0x14,    0x15,    0x16,
};

static_assert(sizeof kChars / sizeof kChars[0] == 128, "one character for each byte 0x80..0xFF");

// ---- Encoder ------------------------------------------------------------------------

Encoder& Encoder::number(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Mode 3 of Reader::number(): the eight bytes of the bit pattern follow, lowest first, so that
    // -0.0 and the bits of a NaN survive.
    byte(3);
    for (int i = 0; i < 8; ++i)
        byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
}

Encoder& Encoder::integer(std::int32_t v)
{
    if (v >= 0 && v < 0x80)
        return byte(static_cast<std::uint8_t>(v));
    // The other values take the 0xF0 escape and four bytes, highest first: 300 becomes F0 00 00 01
    // 2C.
    const auto u = static_cast<std::uint32_t>(v);
    return byte(0xF0)
        .byte(static_cast<std::uint8_t>(u >> 24))
        .byte(static_cast<std::uint8_t>(u >> 16))
        .byte(static_cast<std::uint8_t>(u >> 8))
        .byte(static_cast<std::uint8_t>(u));
}

Encoder& Encoder::character(char32_t c)
{
    if (c >= 1 && c < 0x80)
        return byte(static_cast<std::uint8_t>(c));
    // The position in the table gives the byte: U+00E9 is entry 21 and becomes 0x95. A character
    // outside the table takes a zero byte and its value in three bytes, as U+00C1 does with 00 00
    // 00 C1.
    for (int i = 0; i < 128; ++i)
        if (kChars[i] == c)
            return byte(static_cast<std::uint8_t>(0x80 + i));
    return byte(0)
        .byte(static_cast<std::uint8_t>(c >> 16))
        .byte(static_cast<std::uint8_t>(c >> 8))
        .byte(static_cast<std::uint8_t>(c));
}

Encoder& Encoder::text(const std::u32string& s)
{
    if (s.size() < 0xF0) {
        byte(static_cast<std::uint8_t>(s.size()));
    } else { // up to 0xDFF characters
        // The length's high part goes into the header: 300 characters give F1 2C. From 0xE00 on
        // the header would reach 0xFE, which Reader takes for a repeat.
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
    // Counts are rounded down to the unit that Reader multiplies by: 10 is sent as 1 and read as
    // (1 + 1) * 4 = 8, and 1500 is sent as 4 and read as 5 * 256 = 1280. The count must be at
    // least 4.
    if (count > 1024)
        byte(0xFE).byte(static_cast<std::uint8_t>(count / 256 - 1));
    else
        byte(0xFF).byte(static_cast<std::uint8_t>(count / 4 - 1));
    character(c);
    // Written even when `rest` is empty, because Reader looks for another text header after a
    // repeat and would otherwise take the next field's byte for it.
    return text(rest);
}

Encoder& Encoder::array(const std::vector<double>& values)
{
    // An even byte means "not null" to the flag that comes before an array. No length is written,
    // so the caller must pass as many values as the operation reads.
    byte(0);
    for (double v : values)
        number(v);
    return *this;
}

} // namespace zorv::fuzz
