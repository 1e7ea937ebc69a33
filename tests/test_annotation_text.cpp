// SPDX-License-Identifier: Apache-2.0
// Free texts and flag notes: "Text_Annotation" and "Flagnote_Annotation".

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "AnnotationTestSupport.h"

// Runs the same checks on two writer methods that differ only in the element name they produce.
// Kind holds that name and a pointer to the method, so each test body is written once and called
// for both. Most of the proof is a save and parse round trip; the last test reads the raw bytes,
// because a parser undoes the escaping.
XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;
using zorv::test::Z;

namespace {

struct Kind {
    const char* name;
    const char* elementName;
    // Both methods must keep this exact signature to fit in the table.
    DOMElement* (ZORVMiXMLWriter::*write)(const ZORVString&);
};

const Kind kKinds[] = {
    {"Text", "Text_Annotation", &ZORVMiXMLWriter::WriteTextInfo},
    {"FlagNote", "Flagnote_Annotation", &ZORVMiXMLWriter::WriteFlagNoteInfo},
};

struct TextCase {
    const char* name;
    std::string text; // written and expected unchanged
};

// The text is stored as an attribute value, so even "]]>" needs no special care from the caller.
// "" and "NULL" must stay distinct.
const TextCase kTexts[] = {
    {"Empty", ""},
    {"LiteralNull", "NULL"},
    {"Blank", " "},
    {"Plain", "Break all sharp edges"},
    {"XmlSpecial", "a < b & c > d \"e\" 'f' ]]>"},
    {"Greek", "Ανοχή ±0,1"},
    {"Chinese", "未注公差按 GB/T 1804-m"},
    {"BeyondBmp", "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

using TextParam = std::tuple<Kind, TextCase>;

class TextAnnotations : public testing::TestWithParam<TextParam> {};

// An empty text stays an empty, present "Value"; every character arrives.
TEST_P(TextAnnotations, SavedSubtree)
{
    const Kind& kind = std::get<0>(GetParam());
    const TextCase& c = std::get<1>(GetParam());
    ZORVMiXMLWriter w(2.0);
    // The parentheses around w.*kind.write are required, since a call binds tighter than the
    // member pointer operator.
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), (w.*kind.write)(Z(c.text)));
    EXPECT_EQ(zorv::test::saveValidateAndParse(w),
              zorv::test::Document({Node(kind.elementName, {}, {V("Text", c.text)})}));
}

// Combine pairs each kind with each text: two kinds and eight texts give sixteen tests.
INSTANTIATE_TEST_SUITE_P(Cases, TextAnnotations, testing::Combine(testing::ValuesIn(kKinds), testing::ValuesIn(kTexts)),
                         zorv::test::ByName());

class TextAnnotationKinds : public testing::TestWithParam<Kind> {};

// Two calls give two independent elements; only the appended one is saved.
TEST_P(TextAnnotationKinds, DetachedUntilAppended)
{
    const Kind& kind = GetParam();
    ZORVMiXMLWriter w(1.0);
    DOMElement* const root = w.GetRootElement();
    w.CreateChild(Z("First"), root);
    DOMElement* const kept = (w.*kind.write)(Z("kept"));
    DOMElement* const dropped = (w.*kind.write)(Z("dropped"));
    ASSERT_NE(kept, dropped);
    EXPECT_EQ(kept->getParentNode(), nullptr);
    // Neither text is in the file yet, though both elements exist in the writer's document.
    EXPECT_EQ(zorv::test::saveAndParse(w), zorv::test::Document({Node("First")}));

    ZORVMiXMLWriter::AppendChild(root, kept);
    EXPECT_EQ(zorv::test::saveAndParse(w),
              zorv::test::Document({Node("First"), Node(kind.elementName, {}, {V("Text", "kept")})}));
}

// What only the bytes show: the special characters are escaped as XML
// requires, and the non-ASCII text is stored as UTF-8.
TEST_P(TextAnnotationKinds, SavedBytesEscapeAndKeepUtf8)
{
    const Kind& kind = GetParam();
    ZORVMiXMLWriter w(1.0);
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), (w.*kind.write)(Z("a&b<c\"d Ω")));
    const std::string path = zorv::test::tempPath("bytes.xml");
    w.Save(zorv::test::wide(path));
    const std::string bytes = zorv::test::readFile(path);
    // The quote must be escaped because the value itself stands in double quotes. The whole file
    // is printed on failure, as find alone would not show what was written instead.
    EXPECT_NE(bytes.find("Value=\"a&amp;b&lt;c&quot;d Ω\""), std::string::npos) << bytes;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextAnnotationKinds, testing::ValuesIn(kKinds), zorv::test::ByName());

} // namespace
