// SPDX-License-Identifier: Apache-2.0
// The writer fuzzer's harness: decodes an input into a sequence of
// ZORVMiXMLWriter operations, keeps its own model of the document those
// operations should build, saves over a previous file and checks the result.
//
// The same harness runs under libFuzzer (fuzz_writer.cpp) and in the normal
// build, where replay_main.cpp runs the committed corpus and regression
// inputs through it as a CTest test.
//
// The property checked for every input, at every save:
//  (a) the save succeeded, the model holds no character that XML 1.0 cannot
//      carry, and the file read back with XercesDOMParser is the model's
//      document exactly: names, attribute sets and values (every text as
//      given, every number as printf writes it in the C locale) and children
//      in order; or
//  (b) the save raised an exception of the XML library or
//      std::invalid_argument, the model holds such a character (or the file
//      size limit the input chose was in force), the previous file is
//      byte-identical and no temporary file is left beside it.
// And at every save: its bytes are those that a bare DOMLSSerializer with
// "format-pretty-print" writes into memory for the same document, or both
// raise the same DOMLSException (code and message). A document holding
// nodes the model does not follow (OpForeign) is checked by that alone.
// An operation that raises must raise what the model predicts, and leave the
// document as it was (the model does not change either). A violation prints
// what went wrong and calls abort().
//
// Input format, read front to back (bytes past the end read as zero):
//   input   := scale:Number finalLimit:Limit finalShape:Shape op*
//   op      := code:Byte (modulo kOpCount) then the arguments that the
//              operation's function in Operations.cpp reads, in that order
//              (OpSave: Limit Shape; OpForeign: kind:Byte Elem Text Text, a
//              node or setting through the DOM itself, see Operations.cpp;
//              OpNested: Text Elem count:Byte, a chain of count * 8 + 1
//              nested elements)
//   Number  := mode:Byte, then by mode % 8: 0 table[Byte]; 1 int16 / 100;
//              2 int32; 3 the 8 bytes of a double; 4 int32 * 10^(Byte*5/2-330);
//              5 int32 / 2^(Byte % 64); 6 int8; 7 table[Byte] moved by int8
//              steps of nextafter
//   Int     := b:Byte: below 0x80 b itself; below 0xF0 an int table (with
//              the negative and extreme values); else a big-endian int32
//   Bool    := Byte & 1
//   Elem    := Byte: 0xFF null, 0xFE the element made last, else the
//              element of that number modulo the count (0 is the root;
//              every element an operation makes or returns gets the next one)
//   Array   := flag:Byte: odd is a null array, even is followed by the values
//   Text    := h:Byte: below 0xF0 h Chars; below 0xFE ((h-0xF0)<<8 | Byte)
//              Chars; 0xFF count:Byte c:Char: c (count+1)*4 times, then a
//              Text; 0xFE the same with (count+1)*256 times
//   Char    := b:Byte: 1..0x7F that character; 0x80..0xFF a table of
//              characters that matter to XML; 0 then three bytes: any value
//              (reduced to a code point except in the tolerance note, which
//              is a raw wchar_t text)
//   Limit   := Byte: the file size limit (RLIMIT_FSIZE) during the save: 0
//              none, below 0x80 4096 + 32 * b, else 8192 + 2048 * (b - 128)
//   Shape   := Byte % 16: what is at the path before the save, and the
//              path: below 7 the previous file; then 7 nothing, 8 a link to
//              the previous file, 9 a chain of two links to it, 10 a
//              dangling link, 11 a FIFO; 12 a link loop, 13 a null path,
//              14 an empty path, 15 a missing directory (these four must
//              fail)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::fuzz {

enum Op : std::uint8_t {
    OpCreateElement,
    OpCreateChild,
    OpCreateValueChild,
    OpCreateAttributeChild,
    OpAppendChild,
    OpSetAttribute,
    OpDimension,
    OpGeomtol,
    OpComposite,
    OpDatumTarget,
    OpRoughness,
    OpRoughnessCount,
    OpRoughnessField,
    OpRoughnessFooter,
    OpText,
    OpFlagNote,
    OpDisplay,
    OpLeader,
    OpExtremities,
    OpCapture,
    OpHiddenText,
    OpClippingPlane,
    OpCamera,
    OpSave,
    OpForeign,
    OpNested,
    kOpCount
};

struct Options {
    // Prints each operation and its outcome to stderr.
    bool verbose = false;
};

// Once per process: starts the XML platform (one share, held to the end) and
// makes the scratch directory, under ZORV_FUZZ_SCRATCH if set, else
// /dev/shm (or TMPDIR, /tmp); it is removed at exit and on a violation.
// Reads ZORV_FUZZ_VERBOSE from the environment
// when `fromEnvironment` is set.
void initialize(Options options, bool fromEnvironment = true);

// Runs one input; aborts with a report on stderr when the property fails.
void runOne(const std::uint8_t* data, std::size_t size);

// Writes inputs in the format above, for the seed corpus and for regression
// inputs written by hand.
class Encoder {
public:
    Encoder& byte(std::uint8_t b)
    {
        m_bytes.push_back(b);
        return *this;
    }
    Encoder& op(Op o) { return byte(o); }
    Encoder& flag(bool b) { return byte(b ? 1 : 0); }
    // An element by number, or null.
    Encoder& elem(int index) { return byte(index < 0 ? 0xFF : static_cast<std::uint8_t>(index)); }
    Encoder& nullElem() { return byte(0xFF); }
    Encoder& lastElem() { return byte(0xFE); }
    // Any double, as its 8 bytes.
    Encoder& number(double v);
    // A value of the number table by its position (see kSpecialNumbers).
    Encoder& specialNumber(std::uint8_t index) { return byte(0).byte(index); }
    Encoder& integer(std::int32_t v);
    // A text of code points; each is written so that it decodes exactly
    // (through the character table when it is there, else escaped).
    Encoder& text(const std::u32string& s);
    Encoder& text(const char* ascii);
    // A text of `count` times the character (count a multiple of 4 up to
    // 1024, or of 256 up to 65536) followed by `rest`.
    Encoder& repeated(char32_t c, int count, const std::u32string& rest = U"");
    Encoder& array(const std::vector<double>& values);
    Encoder& nullArray() { return byte(1); }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    Encoder& character(char32_t c);
    std::vector<std::uint8_t> m_bytes;
};

} // namespace zorv::fuzz
