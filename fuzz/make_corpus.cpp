// SPDX-License-Identifier: Apache-2.0
// Writes the fuzzer's seed corpus (fuzz/corpus/) and the hand-made
// regression inputs (fuzz/regressions/):
//
//   zorv-fuzz-make-corpus FUZZ_DIR
//
// Each seed is a short sequence of operations that reaches a few writers
// with typical and edge values; the fuzzer mutates from there. Elements are
// numbered as the harness numbers them: 0 is the root, then each element an
// operation makes or returns, in order (WriterFuzz.h).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "WriterFuzz.h"

using zorv::fuzz::Encoder;
using namespace zorv::fuzz;

namespace {

int g_failures = 0;

void write(const std::string& path, const Encoder& e)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(e.bytes().data(), 1, e.bytes().size(), f) != e.bytes().size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++g_failures;
    }
    if (f != nullptr)
        std::fclose(f);
}

// The input's header: scale factor, the final save's file size limit and
// what is at the path before it.
Encoder start(double scale, std::uint8_t limit = 0, std::uint8_t shape = 0)
{
    Encoder e;
    e.number(scale).byte(limit).byte(shape);
    return e;
}

// What is at the path before a save (WriterFuzz.h, Shape).
constexpr std::uint8_t kNothing = 7, kLink = 8, kLinkChain = 9, kDangling = 10, kFifo = 11, kMissingDirectory = 15;

const std::vector<double> kDisplay = {0.1, 0.02, 0.0, 0, 0, 1, 1, 0, 0};
const std::vector<double> kSix = {0.1, 0.02, 0.0, 0.08, 0.01, 0.0};
const std::vector<double> kCamera = {0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ_DIR\n", argv[0]);
        return 2;
    }
    const std::string corpus = std::string(argv[1]) + "/corpus/";
    const std::string regressions = std::string(argv[1]) + "/regressions/";

    { // The primitives, valid and invalid names, null parents.
        Encoder e = start(1.0);
        e.op(OpCreateElement).text("Detached");                                 // 1
        e.op(OpCreateChild).text("Child").elem(0);                              // 2
        e.op(OpCreateValueChild).text("Value_Child").text("v <&>\"'").elem(2);  // 3
        e.op(OpCreateAttributeChild).text("A").text("Unit").text("mm").elem(0); // 4
        e.op(OpAppendChild).elem(0).elem(1);
        e.op(OpSetAttribute).flag(false).elem(1).text("Extra").text("e");
        e.op(OpSetAttribute).flag(true).elem(1).text("Extra").text("replaced");
        e.op(OpSetAttribute).flag(false).elem(0).text("RootAttr").text("r");
        e.op(OpSetAttribute).flag(false).nullElem().text("").text("ignored");
        e.op(OpCreateElement).text("");
        e.op(OpCreateChild).text("1st").elem(0);
        e.op(OpCreateValueChild).text("two words").text("v").elem(0);
        e.op(OpCreateAttributeChild).text("Fine").text("-x").text("v").elem(0);
        e.op(OpCreateChild).text(U"Gr\u00f6\u00dfe").elem(0);                         // "Gr??e" through the code page
        e.op(OpCreateValueChild).text(U"Gr\u00f6\u00dfe").text(U"\u00d8 25").elem(0); // 5
        e.op(OpCreateChild).text("Orphan").nullElem();
        e.op(OpCreateValueChild).text("Orphan").text("v").nullElem();
        e.op(OpCreateAttributeChild).text("Orphan").text("A").text("v").nullElem();
        e.op(OpAppendChild).elem(2).elem(0); // the root under its own child: HIERARCHY_REQUEST_ERR
        e.op(OpAppendChild).nullElem().elem(1);
        write(corpus + "primitives", e);
    }
    { // The README's usage: a dimension with its display, leader and line,
        // and a capture with a camera.
        Encoder e = start(1000.0);
        e.op(OpDimension)
            .text("DIM-1")
            .flag(false)
            .integer(5)
            .integer(9)
            .number(0.025)
            .number(0.0001)
            .number(-0.00005)
            .number(2)
            .text("+0.1")
            .text("-0.05")
            .text(U"\u00d825 \u00b10.1")
            .integer(1)
            .elem(0);                            // 1
        e.op(OpDisplay).array(kDisplay).elem(1); // 2
        e.op(OpLeader).array(kSix).elem(2).elem(1);
        e.op(OpExtremities).array({0.0875, 0.0, 0.0, 0.1125, 0.0, 0.0}).elem(1);                    // 3
        e.op(OpCapture).text("Front").flag(false).flag(true).text("").elem(0);                      // 4
        e.op(OpCamera).text("Front camera").integer(2).array(kCamera).number(30).number(1).elem(4); // 5
        write(corpus + "usage", e);
    }
    { // An angular dimension, hidden, with empty texts and extreme numbers.
        Encoder e = start(25.4);
        e.op(OpDimension)
            .text("")
            .flag(true)
            .integer(3)
            .integer(15)
            .specialNumber(8)
            .specialNumber(10)
            .specialNumber(11)
            .specialNumber(14)
            .text("")
            .text("")
            .text("")
            .integer(INT32_MIN)
            .elem(0);
        e.op(OpDimension)
            .text("D2")
            .flag(false)
            .integer(99)
            .integer(-1)
            .specialNumber(18)
            .specialNumber(16)
            .specialNumber(27)
            .specialNumber(22)
            .text("u")
            .text("l")
            .text("n")
            .integer(INT32_MAX)
            .elem(0);
        write(corpus + "dimension-extremes", e);
    }
    { // The three angular sub-types keep their values unscaled, the others
        // (and a main type of the same number) are scaled.
        Encoder e = start(25.4);
        for (int sub : {4, 15, 21, 3, 14, 22}) {
            e.op(OpDimension)
                .text("A")
                .flag(false)
                .integer(sub == 3 ? 4 : 3)
                .integer(sub)
                .number(90)
                .number(0.5)
                .number(-0.25)
                .number(1)
                .text("")
                .text("")
                .text("")
                .integer(1)
                .elem(0);
        }
        write(corpus + "dimension-angular", e);
    }
    { // A tolerance with its composite part, a null note and a note above U+FFFF.
        Encoder e = start(2.0);
        e.op(OpGeomtol)
            .integer(2)
            .integer(1)
            .number(0.05)
            .number(0.01)
            .number(100)
            .number(25)
            .integer(1)
            .integer(0)
            .number(12.5)
            .number(0.5)
            .flag(true)
            .flag(false)
            .text(U"\U0001F600 note")
            .integer(1)
            .elem(0); // 1
        e.op(OpComposite).flag(true).integer(1).number(0.02).number(10).number(10).integer(4).elem(1);
        e.op(OpComposite).flag(false).integer(1).number(0.02).number(10).number(10).integer(4).nullElem();
        e.op(OpComposite).flag(true).integer(1).number(0.02).number(10).number(10).integer(4).nullElem();
        e.op(OpGeomtol)
            .integer(77)
            .integer(-5)
            .number(1e20)
            .number(0)
            .number(0)
            .number(0)
            .integer(11)
            .integer(3)
            .number(0)
            .number(1e20)
            .flag(false)
            .flag(true)
            .integer(0)
            .elem(0); // 2
        write(corpus + "geomtol", e);
    }
    { // A note that holds a wchar_t which is no code point: refused.
        Encoder e = start(1.0);
        e.op(OpGeomtol)
            .integer(1)
            .integer(0)
            .number(1)
            .number(1)
            .number(1)
            .number(1)
            .integer(0)
            .integer(0)
            .number(1)
            .number(1)
            .flag(false)
            .flag(false);
        e.byte(2).byte('a').byte(0).byte(0x11).byte(0).byte(0); // "a" then 0x110000
        e.integer(0).elem(0);
        write(corpus + "geomtol-bad-note", e);
    }
    { // Datum targets: both positions, none, and a null parent.
        Encoder e = start(2.0);
        e.op(OpDatumTarget).integer(1).text("n").text("A1").array({1.5, -0.25, 100}).array({1, 2, 3}).elem(0);
        e.op(OpDatumTarget).integer(9).text("").text("").nullArray().nullArray().elem(0);
        e.op(OpDatumTarget).integer(2).text("x").text("y").nullArray().array({0, 0, 0}).nullElem();
        write(corpus + "datum-target", e);
    }
    { // A roughness symbol with fields and footer.
        Encoder e = start(0.001);
        e.op(OpRoughness).elem(0);                 // 1
        e.op(OpRoughnessCount).elem(1).integer(3); // 2
        e.op(OpRoughnessField).elem(1).integer(0).text("Ra 3.2");
        e.op(OpRoughnessField).elem(1).integer(-9).text("");
        e.op(OpRoughnessField).elem(1).integer(INT32_MIN).text(U"\u221a");
        e.op(OpRoughnessFooter).elem(1).integer(1).integer(2).number(1000);
        e.op(OpRoughnessFooter).elem(1).integer(-1).integer(42).specialNumber(9);
        e.op(OpRoughnessField).nullElem().integer(1).text("x");
        e.op(OpRoughnessCount).nullElem().integer(1);
        e.op(OpRoughnessFooter).nullElem().integer(1).integer(1).number(1);
        write(corpus + "roughness", e);
    }
    { // Texts and flag notes: markup characters, white space, non-BMP; the
        // save follows a link to the previous file.
        Encoder e = start(1.0, 0, kLink);
        e.op(OpText).text(U"<&>\"' \t\n\r\n end ").elem(0);
        e.op(OpFlagNote).text(U"\u00e9\u2028\uFFFD\U0001F600\U0010FFFF").elem(0);
        e.op(OpText).text("").elem(0);
        e.op(OpFlagNote).text("kept detached").nullElem();
        write(corpus + "texts", e);
    }
    { // A control character: the save must fail and keep the previous
        // file, and when it writes into a FIFO, raise all the same.
        Encoder e = start(1.0, 0, kFifo);
        e.op(OpText).text(U"bell \u0007").elem(0);
        write(corpus + "text-control", e);
    }
    { // U+FFFE in an attribute value.
        Encoder e = start(1.0);
        e.op(OpCreateValueChild).text("A").text(U"\uFFFE").elem(0);
        write(corpus + "text-fffe", e);
    }
    { // A lone surrogate (wchar_t 0xD800) fails; 0xD800 followed by 0xDC00
        // makes a pair and saves.
        // The saves go through a chain of two links, then a dangling link.
        Encoder e = start(1.0, 0, kDangling);
        e.op(OpCreateValueChild).text("Pair").text(U"\xD800\xDC00").elem(0);
        e.op(OpSave).byte(0).byte(kLinkChain);
        e.op(OpCreateValueChild).text("Lone").text(U"a\xDBFF").elem(0);
        write(corpus + "surrogates", e);
    }
    { // Captures: hidden text, clipping planes, cameras with and without
        // vectors; no file at the path before the save.
        Encoder e = start(10.0, 0, kNothing);
        e.op(OpCapture).text("View").flag(true).flag(false).text("hidden").elem(0); // 1
        e.op(OpHiddenText).elem(1).text("more");
        e.op(OpHiddenText).nullElem().text("");
        e.op(OpHiddenText).nullElem().text("refused");
        e.op(OpClippingPlane).elem(1).array({1, 2, 3, 0, 0, 1});
        e.op(OpClippingPlane).nullElem().array({1, 2, 3, 0, 0, 1});
        e.op(OpClippingPlane).elem(1).nullArray();
        e.op(OpCamera).text("").integer(1).nullArray().number(45).number(2.5).elem(1); // 2
        e.op(OpCamera).text("c").integer(7).array(kCamera).specialNumber(10).specialNumber(8).nullElem();
        e.op(OpCapture).text("").flag(false).flag(false).text("").elem(0); // 3
        write(corpus + "views", e);
    }
    { // Display and leaders: a leader creating its display element, null
        // arrays and parents.
        Encoder e = start(1000.0);
        e.op(OpText).text("t").elem(0);                // 1
        e.op(OpLeader).array(kSix).nullElem().elem(1); // 2 (new Display_Information)
        e.op(OpLeader).array(kSix).elem(2).nullElem();
        e.op(OpLeader).array(kSix).nullElem().nullElem();
        e.op(OpLeader).nullArray().elem(2).elem(1);
        e.op(OpDisplay).nullArray().elem(1);
        e.op(OpDisplay).array(kDisplay).nullElem();
        e.op(OpDisplay).array(kDisplay).elem(1); // 3
        e.op(OpExtremities).nullArray().elem(1);
        e.op(OpExtremities).array(kSix).nullElem();
        write(corpus + "display", e);
    }
    { // Numbers at the edges of the formats: 1e308 with a scale that makes
        // it infinite, subnormals, NaN of both signs, halves that round to even.
        Encoder e = start(10.0);
        e.op(OpDatumTarget)
            .integer(1)
            .text("n")
            .text("m")
            .array({1e308, DBL_TRUE_MIN, -NAN})
            .array({0.0078125, 4.9999999999999998e-7, -0.0})
            .elem(0);
        e.op(OpCreateChild).text("Next").elem(0);
        e.op(OpGeomtol)
            .integer(1)
            .integer(1)
            .specialNumber(18)
            .specialNumber(14)
            .specialNumber(20)
            .specialNumber(22)
            .integer(1)
            .integer(1)
            .specialNumber(57)
            .specialNumber(58)
            .flag(false)
            .flag(true)
            .integer(0)
            .elem(0);
        write(corpus + "numbers", e);
    }
    { // A NaN scale factor: NaN times NaN may come out with either sign.
        Encoder e = start(-NAN);
        e.op(OpDimension)
            .text("N")
            .flag(false)
            .integer(1)
            .integer(1)
            .specialNumber(8)
            .number(1)
            .specialNumber(9)
            .specialNumber(8)
            .text("")
            .text("")
            .text("")
            .integer(0)
            .elem(0);
        e.op(OpDatumTarget).integer(1).text("n").text("m").array({NAN, -NAN, 1}).nullArray().elem(0);
        write(corpus + "nan-scale", e);
    }
    { // Long texts and names (beyond the stack buffers), a save under a
        // file size limit that the document fits in, then a final save under
        // one that it does not fit in.
        Encoder e = start(1.0, 1);
        e.op(OpCreateValueChild).text("Long").repeated(U'x', 1024, U"\u00e9").elem(0);
        e.op(OpCreateAttributeChild).repeated(U'n', 300).repeated(U'a', 260).repeated(U'v', 300).elem(0);
        e.op(OpCreateChild).repeated(U'e', 300, U"\u00e9").elem(0); // "e...e?": no name
        e.op(OpCreateChild).repeated(U'e', 300).elem(0);
        e.op(OpSave).byte(1).byte(0);
        e.op(OpText).repeated(U'y', 1024).elem(0);
        e.op(OpText).repeated(U'z', 1024).elem(0);
        write(corpus + "long-texts", e);
    }
    { // White space in attribute values must read back as it was given.
        Encoder e = start(1.0);
        e.op(OpCreateValueChild).text("Tab").text(U"a\tb").elem(0);
        e.op(OpCreateValueChild).text("Lines").text(U"a\nb\r\nc\rd").elem(0);
        e.op(OpCreateValueChild).text("Blanks").text(U"  two  blanks  ").elem(0);
        e.op(OpSetAttribute).flag(false).elem(0).text("Root").text(U"\t\r\n");
        write(corpus + "white-space", e);
    }

    { // A document of some 66 KB under a file size limit of 40 KiB: the
        // write fails while the serializer is still at work.
        Encoder e = start(1.0, 144);
        for (int i = 0; i < 4; ++i)
            e.op(OpText).repeated(U'x', 16384).elem(0);
        write(corpus + "big-limited", e);
    }
    { // A document of some 130 KB, past the save's buffer, through a link.
        Encoder e = start(1.0, 0, kLink);
        for (int i = 0; i < 4; ++i)
            e.op(OpCreateValueChild).text("Big").repeated(U'\u00e9', 16384).elem(0);
        write(corpus + "big-document", e);
    }
    { // Every kind of path: a FIFO, a link loop, null, empty, a missing
        // directory, then nothing at the path.
        Encoder e = start(1.0, 0, kNothing);
        e.op(OpCreateValueChild).text("A").text("v").elem(0);
        for (std::uint8_t shape = kFifo; shape <= kMissingDirectory; ++shape)
            e.op(OpSave).byte(0).byte(shape);
        write(corpus + "save-paths", e);
    }

    { // Every character the save escapes or must not, in values and
        // names, astral characters and empty values, then a value that
        // XML 1.0 cannot carry.
        Encoder e = start(1.0);
        e.op(OpCreateValueChild).text("Escaped").text(U"&<>\"'\t\n\r]]>&amp;").elem(0);
        e.op(OpCreateValueChild).text("Kept").text(U"\u0085\u2028\u00a0\u007f\u0080\ufffd\ufeff").elem(0);
        e.op(OpCreateValueChild).text(U"Caf\u00e9\u4e00").text(U"\U0001f600\U0010ffff\u00e9").elem(0);
        e.op(OpCreateAttributeChild).text(U"E\U00010000").text(U"a\u00b7").text("").elem(0);
        e.op(OpSetAttribute).flag(true).elem(0).text("Empty").text("");
        e.op(OpSave).byte(0).byte(0);
        e.op(OpCreateValueChild).text("Bad").text(U"a\u0001b").elem(0);
        write(corpus + "escapes", e);
    }
    { // Nodes that the library's own serializer leaves to Xerces: text, a
        // comment, CDATA, a processing instruction, namespaced elements and
        // attributes, an entity reference in a value, standalone; first a
        // second text part of a value, which it writes itself.
        Encoder e = start(1.0);
        e.op(OpCreateValueChild).text("A").text("v").elem(0); // 1
        e.op(OpForeign).byte(7).elem(1).text(U"&\"more").text("");
        e.op(OpSave).byte(0).byte(0);
        e.op(OpCreateElement).text("Detached"); // 2
        e.op(OpForeign).byte(1).elem(2).text(" detached comment ").text("");
        e.op(OpSave).byte(0).byte(0);
        const char* texts[] = {"some <text> & more", " a comment ", "x]]>y", "pi", "ns:E", "E", "ns:a"};
        for (std::uint8_t kind = 0; kind < 7; ++kind) {
            e.op(OpForeign).byte(kind).elem(1).text(texts[kind]).text("data");
            e.op(OpSave).byte(0).byte(0);
        }
        e.op(OpForeign).byte(8).elem(1).text("ent").text("");
        e.op(OpSave).byte(0).byte(0);
        e.op(OpForeign).byte(9).elem(0).text("").text("");
        write(corpus + "foreign-nodes", e);
    }
    { // Some 4,000 levels of elements (as deep as the model goes), an
        // escaped value at the bottom.
        Encoder e = start(1.0);
        e.op(OpNested).text("Level").elem(0).byte(255);
        e.op(OpNested).text("Deeper").lastElem().byte(255);
        e.op(OpCreateValueChild).text("Bottom").text(U"<&\">").lastElem();
        e.op(OpCreateChild).text("Second").elem(0);
        write(corpus + "deep", e);
    }

    // ---- Faults found while the harness was written ----
    { // An element appended to itself: Xerces let it become its own child.
        Encoder e = start(1.0);
        e.op(OpCreateChild).text("C").elem(0); // 1
        e.op(OpAppendChild).elem(1).elem(1);
        write(regressions + "append-to-itself", e);
    }
    { // The root appended under a detached element: the document lost it.
        Encoder e = start(1.0);
        e.op(OpCreateElement).text("E"); // 1
        e.op(OpAppendChild).elem(1).elem(0);
        write(regressions + "root-under-detached-element", e);
    }
    return g_failures == 0 ? 0 : 1;
}
