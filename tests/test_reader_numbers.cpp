// SPDX-License-Identifier: Apache-2.0
// Number fields as the reader takes them: every decimal form C's strtod
// reads, kept as the file spells it; the writer's own spellings of values
// that are not finite; and for anything else an Error at its element, never
// a silent NaN, unless the caller asks for the text to be kept.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Pmi.h"
#include "TestSupport.h"

namespace {

namespace pmi = zorv::pmi;

std::string saved(const pmi::Document& d, const std::string& name)
{
    const std::string path = zorv::test::tempPath(name);
    pmi::save(d, path, 1.0);
    return zorv::test::readFile(path);
}

// A dimension as the writer writes it, its value 25.4, and the same file
// with the value's text replaced.
struct Fixture {
    std::string bytes;
    std::string::size_type at; // of the value's text
    Fixture()
    {
        pmi::Document d;
        pmi::Dimension dim;
        dim.name = "Bore";
        dim.value = 25.4;
        d.items.emplace_back(dim);
        bytes = saved(d, "numbers-fixture.xml");
        at = bytes.find("\"25.400000\"") + 1;
    }
    std::string with(const std::string& text) const { return std::string(bytes).replace(at, 9, text); }
    // Where the parser stands after the value's start tag.
    void place(std::uint64_t& line, std::uint64_t& column, std::size_t extra) const
    {
        line = 1;
        std::string::size_type lineStart = 0;
        for (std::string::size_type i = 0; i < at; ++i)
            if (bytes[i] == '\n')
                ++line, lineStart = i + 1;
        column = bytes.find('>', at) - lineStart + 2 + extra - 9;
    }
};

pmi::Real valueOf(const pmi::Document& d) { return std::get<pmi::Dimension>(d.items.at(0)).value; }

TEST(ReaderNumbers, WhatStrtodReadsIsReadAndItsTextKept)
{
    const Fixture f;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
        const char* kept; // "": the writer's spelling
    };
    for (const Case& c :
         {Case{"25.400000", 25.4, ""}, Case{"+25.4", 25.4, "+25.4"}, Case{"2.54e1", 25.4, "2.54e1"},
          Case{"-2.54E+1", -25.4, "-2.54E+1"}, Case{"  25.400000", 25.4, "  25.400000"}, Case{".5", 0.5, ".5"},
          Case{"1e-310", 1e-310, "1e-310"}, Case{"inf", inf, ""}, Case{"-inf", -inf, ""}}) {
        const std::string bytes = f.with(c.text);
        const pmi::Real r = valueOf(pmi::readMemory(bytes));
        EXPECT_TRUE(r.isNumber()) << c.text;
        EXPECT_EQ(r.value(), c.value) << c.text;
        EXPECT_EQ(r.text(), c.kept) << c.text;
        EXPECT_EQ(saved(pmi::readMemory(bytes), "numbers-again.xml"), bytes) << c.text;
    }
    for (const char* nan : {"nan", "-nan"}) {
        const pmi::Real r = valueOf(pmi::readMemory(f.with(nan)));
        EXPECT_TRUE(r.isNumber()) << nan;
        EXPECT_TRUE(std::isnan(r.value())) << nan;
        EXPECT_EQ(std::signbit(r.value()), nan[0] == '-') << nan;
        EXPECT_EQ(saved(pmi::readMemory(f.with(nan)), "numbers-nan.xml"), f.with(nan));
    }
}

// The writer's own "%f" gives the double strtod gives for its text, to the
// last bit, and keeps no text: values of every magnitude it writes, both
// signs, negative zero, 15 significant digits and one more.
TEST(ReaderNumbers, TheWritersFormIsStrtodsDouble)
{
    const Fixture f;
    std::vector<std::string> texts = {"0.000000",         "-0.000000",         "999999999.999999",
                                      "123456789.123456", "-123456789.123456", "1234567890.123456",
                                      "0.000001",         "9007199.254741",    "0.100000"};
    std::uint64_t state = 12345;
    for (int i = 0; i < 120; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double magnitude = std::pow(10.0, static_cast<double>(state >> 40 & 0xFF) / 16.0 - 7.0); // 1e-7..1e9
        const double v = (state >> 63 != 0 ? -1 : 1) * magnitude * static_cast<double>(state >> 20 & 0xFFFFF) / 1e6;
        char text[64];
        std::snprintf(text, sizeof text, "%f", v);
        texts.emplace_back(text);
    }
    for (const std::string& text : texts) {
        const pmi::Real r = valueOf(pmi::readMemory(f.with(text)));
        const double expected = std::strtod(text.c_str(), nullptr);
        const double got = r.value();
        std::uint64_t gotBits = 0, expectedBits = 0;
        std::memcpy(&gotBits, &got, sizeof got);
        std::memcpy(&expectedBits, &expected, sizeof expected);
        EXPECT_EQ(gotBits, expectedBits) << text;
        EXPECT_EQ(r.text(), "") << text;
    }
}

TEST(ReaderNumbers, AnythingElseIsRefusedAtItsElement)
{
    const Fixture f;
    struct Case {
        const char* text;
        const char* why;
    };
    for (const Case& c :
         {Case{"abc", "not a number"}, Case{"", "not a number"}, Case{"1e999", "beyond the range of a double"},
          Case{"1e-400", "beyond the range of a double"}, Case{"0x10", "not a number"}, Case{"25,4", "not a number"},
          Case{"infinity", "not a number"}, Case{"NaN", "not a number"}, Case{"nan(1)", "not a number"},
          Case{"25.4 ", "not a number"}, Case{"+-1", "not a number"}, Case{"\xC2\xB2", "not a number"}}) {
        std::uint64_t line = 0, column = 0;
        std::size_t units = 0; // columns count UTF-16 units
        for (const char* p = c.text; *p != 0; ++p)
            units += (static_cast<unsigned char>(*p) & 0xC0) != 0x80 ? 1 : 0;
        f.place(line, column, units);
        try {
            pmi::readMemory(f.with(c.text));
            ADD_FAILURE() << "no refusal of '" << c.text << "'";
        } catch (const pmi::Error& e) {
            EXPECT_EQ(std::string(e.what()), "zorv::pmi::readMemory: memory: not a file of this format: the Value '" +
                                                 std::string(c.text) + "' of 'Dimension_Value' is " + c.why);
            EXPECT_EQ(e.line(), line) << c.text;
            EXPECT_EQ(e.column(), column) << c.text;
        }
    }
}

// Kept on request: no number, NaN, and the text again at scale 1, an empty
// one too (not "nan").
TEST(ReaderNumbers, KeptOnRequestAsNoNumber)
{
    const Fixture f;
    pmi::Limits keep;
    keep.keepNonNumbers = true;
    for (const char* text : {"", "abc", "1e999"}) {
        const pmi::Document d = pmi::readMemory(f.with(text), keep);
        const pmi::Real r = valueOf(d);
        EXPECT_FALSE(r.isNumber()) << text;
        EXPECT_TRUE(std::isnan(r.value())) << text;
        EXPECT_EQ(r.text(), text);
        const std::string path = zorv::test::tempPath("numbers-kept.xml");
        pmi::save(d, path, 1.0);
        EXPECT_EQ(zorv::test::readFile(path), f.with(text)) << text;
        // Read back by a real parser: the attribute is the text.
        EXPECT_NE(zorv::test::readFile(path).find("Value=\"" + std::string(text) + "\""), std::string::npos);
        EXPECT_EQ(zorv::test::parseFile(path).name, "Document");
    }
}

// Each kept text goes back to its own field: two fields of one item that
// both hold texts the writer would spell otherwise come back in their
// places, at scale factor 1, as the file's bytes (a writer that swapped
// them, or wrote one's text for the other, gives other bytes).
TEST(ReaderNumbers, KeptTextsGoBackToTheirOwnFields)
{
    pmi::Document d;
    pmi::Dimension dim;
    dim.name = "Slot";
    dim.value = 12;
    dim.upperLimit = 0.25;
    dim.lowerLimit = -0.125;
    d.items.emplace_back(dim);
    pmi::Camera camera;
    camera.name = "Front";
    camera.vectors = pmi::CameraVectors{{0, 0, 10}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    pmi::Capture capture;
    capture.name = "View";
    capture.views.emplace_back(camera);
    d.items.emplace_back(capture);
    const std::string written = saved(d, "kept-fields.xml");
    struct Edit {
        const char* element;
        const char* attribute;
        const char* text;
    };
    // Distinct texts in each, so that no two can stand in for each other.
    const std::vector<Edit> edits = {
        {"<Dim_Tol_UpperLimit ", "Value=\"", "+0.25"},
        {"<Dim_Tol_LowerLimit ", "Value=\"", "-1.25e-1"},
        {"<ViewDirection ", "Z=\"", "-1"},
        {"<ViewDirection ", "X=\"", "0.0"},
        {"<ViewDirectionNormal ", "Y=\"", "1e0"},
        {"<ViewDirectionNormal ", "Z=\"", "+0"},
    };
    std::string bytes = written;
    for (const Edit& e : edits) {
        const std::string::size_type element = bytes.find(e.element);
        ASSERT_NE(element, std::string::npos) << e.element;
        const std::string::size_type at = bytes.find(e.attribute, element) + std::strlen(e.attribute);
        bytes.replace(at, bytes.find('"', at) - at, e.text);
    }
    ASSERT_NE(bytes, written);
    const pmi::Document back = pmi::readMemory(bytes);
    const auto& readDim = std::get<pmi::Dimension>(back.items.at(0));
    EXPECT_EQ(readDim.upperLimit.text(), "+0.25");
    EXPECT_EQ(readDim.lowerLimit.text(), "-1.25e-1");
    const auto& vectors = *std::get<pmi::Camera>(std::get<pmi::Capture>(back.items.at(1)).views.at(0)).vectors;
    EXPECT_EQ(vectors.viewDirection.z.text(), "-1");
    EXPECT_EQ(vectors.viewDirectionNormal.y.text(), "1e0");
    EXPECT_EQ(saved(back, "kept-fields-again.xml"), bytes);
}

} // namespace
