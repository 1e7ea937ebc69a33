// SPDX-License-Identifier: Apache-2.0
// The wide-character note of a geometric tolerance is converted to UTF-16 by
// the writer itself, in a stack buffer, instead of through a string object.
// It must give exactly what the string class gives, at and past the end of
// the stack buffer, and refuse what the string class refuses.
#include <stdexcept>
#include <string>

#include <cwchar>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMLSException.hpp>

#include "AnnotationTestSupport.h"

XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;

namespace {

struct NoteCase {
    const char* name;
    std::wstring note;
};
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

std::wstring repeated(const std::wstring& unit, std::size_t times)
{
    std::wstring s;
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// The "Note" value that `w` saved for one tolerance with this note.
std::string savedNote(ZORVMiXMLWriter& w, const std::wstring& note)
{
    ZORVMiXMLWriter::AppendChild(
        w.GetRootElement(), w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Flatness, ZORVPMIToleranceValueType_None,
                                                        0, 0, 0, 0, ZORVPMIToleranceModifier_None,
                                                        ZORVPMIToleranceModifier_None, 0, 0, false, note.c_str(), 1));
    const Node root = zorv::test::saveAndParse(w);
    return root.child("Geomtol_Annotation").child("Note").attributes.at("Value");
}

class ToleranceNoteConversion : public testing::TestWithParam<NoteCase> {};

// The string class is the reference: the saved note is its UTF-8 text.
TEST_P(ToleranceNoteConversion, SameTextAsTheStringClass)
{
    const NoteCase& c = GetParam();
    ZORVMiXMLWriter w(1.0);
    EXPECT_EQ(savedNote(w, c.note), ZORVString(c.note.c_str()).toUTF8());
}

// The stack buffer holds 256 units: texts around that size, with characters
// above U+FFFF (two units each) across the boundary.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToleranceNoteConversion,
    testing::Values(NoteCase{"Short", L"4\u00d7 \u00d89 | A | B"}, NoteCase{"Ascii255", repeated(L"a", 255)},
                    NoteCase{"Ascii256", repeated(L"b", 256)}, NoteCase{"Ascii1000", repeated(L"c", 1000)},
                    NoteCase{"Supplementary127", repeated(L"\U0001F600", 127)},
                    NoteCase{"Supplementary128", repeated(L"\U0001D53A", 128)},
                    NoteCase{"MixedAcrossTheBoundary", repeated(L"x", 253) + repeated(L"\U00010348", 4)},
                    NoteCase{"HighestCodePoint", L"end \U0010FFFF"}),
    zorv::test::ByName());

// A wide value that is no Unicode code point is refused as the string class
// refuses it, and the writer stays usable.
TEST(ToleranceNoteConversion, NoCodePointIsRefused)
{
#if WCHAR_MAX > 0xFFFF
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0x110000), 0};
    ZORVMiXMLWriter w(1.0);
    EXPECT_THROW(w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Flatness, ZORVPMIToleranceValueType_None, 0, 0, 0, 0,
                                             ZORVPMIToleranceModifier_None, ZORVPMIToleranceModifier_None, 0, 0, false,
                                             bad, 1),
                 std::invalid_argument);
    EXPECT_THROW(ZORVString{bad}, std::invalid_argument);
    EXPECT_EQ(savedNote(w, L"after"), "after");
#else
    // A 16-bit wchar_t (Windows) holds UTF-16 units only, each taken as it
    // is: a lone surrogate reaches the document, and the save refuses it as
    // a text that XML cannot carry.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    ZORVMiXMLWriter w(1.0);
    ZORVMiXMLWriter::AppendChild(
        w.GetRootElement(), w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Flatness, ZORVPMIToleranceValueType_None,
                                                        0, 0, 0, 0, ZORVPMIToleranceModifier_None,
                                                        ZORVPMIToleranceModifier_None, 0, 0, false, lone, 1));
    EXPECT_THROW(w.Save(zorv::test::wide(zorv::test::tempPath("lone-surrogate-note.xml"))), DOMLSException);
#endif
}

} // namespace
