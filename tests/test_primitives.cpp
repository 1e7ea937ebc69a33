// SPDX-License-Identifier: Apache-2.0
// Element and attribute primitives, and the three text paths.
#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "TestSupport.h"

XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;

namespace {

class Primitives : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    ZORVMiXMLWriter w{1.0};
    DOMElement* root = w.GetRootElement();
};

TEST_F(Primitives, ChildrenKeepCallOrderAndValues)
{
    DOMElement* a = w.CreateChild(L"A", L"first", root);
    w.CreateChild(L"Empty", L"", root);
    DOMElement* b = w.CreateChild(L"B", root);
    w.CreateChild(L"C", L"Unit", L"mm", b);
    w.CreateChild(L"D", L"Value", L"d", b);
    // Setting an attribute again replaces it.
    w.SetElementAttribute(a, L"Value", L"second");
    ZORVMiXMLWriter::DOMElement_SetAttribute(a, L"Extra", L"e");
    EXPECT_EQ(zorv::test::saveAndParse(w), Node("Document", {},
                                                {Node("A", {{"Value", "second"}, {"Extra", "e"}}), V("Empty", ""),
                                                 Node("B", {}, {Node("C", {{"Unit", "mm"}}), V("D", "d")})}));
}

TEST_F(Primitives, DetachedElementIsSavedOnlyOnceAppended)
{
    DOMElement* e = w.CreateElement(L"Detached");
    w.CreateChild(L"Inside", L"1", e);
    w.CreateChild(L"Other", L"2", root);
    EXPECT_EQ(zorv::test::saveAndParse(w), Node("Document", {}, {V("Other", "2")}));
    ZORVMiXMLWriter::AppendChild(root, e);
    EXPECT_EQ(zorv::test::saveAndParse(w),
              Node("Document", {}, {V("Other", "2"), Node("Detached", {}, {V("Inside", "1")})}));
    // Appending an element that has a parent moves it.
    ZORVMiXMLWriter::AppendChild(root, root->getFirstElementChild());
    EXPECT_EQ(zorv::test::saveAndParse(w),
              Node("Document", {}, {Node("Detached", {}, {V("Inside", "1")}), V("Other", "2")}));
}

// An append that would make a cycle, or take the root out of the document,
// raises HIERARCHY_REQUEST_ERR and leaves the document as it was: with the
// root under an element the file would hold no element at all, and an
// element appended to itself would vanish from the document.
TEST_F(Primitives, AppendsThatBreakTheTreeAreRefused)
{
    DOMElement* a = w.CreateChild(L"A", root);
    DOMElement* b = w.CreateChild(L"B", L"b", a);
    DOMElement* detached = w.CreateElement(L"Detached");
    const Node before("Document", {}, {Node("A", {}, {V("B", "b")})});
    const std::pair<DOMElement*, DOMElement*> refused[] = {{a, a}, {b, b},           {root, root}, {detached, detached},
                                                           {b, a}, {detached, root}, {a, root},    {b, root}};
    for (const auto& [parent, child] : refused) {
        try {
            ZORVMiXMLWriter::AppendChild(parent, child);
            ADD_FAILURE() << "no exception";
        } catch (const DOMException& e) {
            EXPECT_EQ(e.code, DOMException::HIERARCHY_REQUEST_ERR);
        }
        EXPECT_EQ(w.GetRootElement(), root);
        EXPECT_EQ(zorv::test::saveAndParse(w), before);
    }
    EXPECT_EQ(detached->getFirstChild(), nullptr);
}

TEST_F(Primitives, NullElementsMakeAppendAndSetAttributeDoNothing)
{
    DOMElement* e = w.CreateElement(L"E");
    ZORVMiXMLWriter::AppendChild(nullptr, e);
    ZORVMiXMLWriter::AppendChild(root, nullptr);
    ZORVMiXMLWriter::AppendChild(nullptr, nullptr);
    ZORVMiXMLWriter::DOMElement_SetAttribute(nullptr, L"A", L"v");
    w.SetElementAttribute(nullptr, L"A", L"v");
    // Not even the names are converted: an invalid one raises nothing.
    w.SetElementAttribute(nullptr, L"", L"v");
    EXPECT_EQ(e->getParentNode(), nullptr);
    EXPECT_EQ(zorv::test::saveAndParse(w), Node("Document"));
}

// Attribute names and values, and the element names of the attribute-setting
// forms, reach the document whole; the other two forms take the code page,
// which in the C locale cannot hold "ö".
TEST_F(Primitives, TextPathsDifferOnlyOutsideTheCodePage)
{
#if defined(_WIN32)
    // Windows: the ANSI code page (1252 under Wine) holds "\u00f6\u00df" but
    // not "\u03a9", and cannot be switched by the process.
    const std::string n = "Gr\xC3\xB6\xC3\x9F"
                          "e";
    const ZORVString outside = zorv::test::Z("\xCE\xA9mega");
    if (::GetACP() != 1252)
        GTEST_SKIP() << "the names are chosen for code page 1252, this process has " << ::GetACP();
#else
    // POSIX: the C locale holds neither; C.UTF-8 holds both.
    const std::string n = "Gr\xC3\xB6\xC3\x9F"
                          "e";
    const ZORVString outside = zorv::test::Z(n);
#endif
    const ZORVString name = zorv::test::Z(n);
    const ZORVString value = zorv::test::Z("\xC3\x98 12 \xC2\xB1 0,1\xC2\xB0 <&>\"' \xF0\x9F\x98\x80");
    w.CreateChild(name, value, root);
    w.CreateChild(name, name, value, root);
    EXPECT_THROW(w.CreateElement(outside), DOMException); // "Gr??e" or "?mega" is no XML name
    EXPECT_THROW(w.CreateChild(outside, root), DOMException);

    // Where the code page holds the characters, all four agree.
#if !defined(_WIN32)
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
#endif
    ZORVMiXMLWriter::AppendChild(root, w.CreateElement(name));
    w.CreateChild(name, root);

    const std::string v = "\xC3\x98 12 \xC2\xB1 0,1\xC2\xB0 <&>\"' \xF0\x9F\x98\x80";
    EXPECT_EQ(zorv::test::saveAndParse(w), Node("Document", {}, {V(n, v), Node(n, {{n, v}}), Node(n), Node(n)}));
}

#if !defined(_WIN32)
// POSIX only: a Windows process's code page (the ANSI code page) is fixed
// for its life; TextPathsDifferOnlyOutsideTheCodePage shows what it holds.
//
// Switches the process to de_DE in `charmap`, built with localedef under
// LOCPATH (beside the decimal-comma tests' locale). Returns why it failed, or
// an empty text.
std::string useGermanLocale(const std::string& charmap)
{
    const std::string dir = zorv::test::tempPath("locales");
    const std::string name = "de_DE." + charmap;
    if (!zorv::test::fileExists(dir + "/" + name)) {
        const std::string cmd = "mkdir -p " + dir + " && localedef -i de_DE -f " + charmap + " " + dir + "/" + name +
                                " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 && !zorv::test::fileExists(dir + "/" + name))
            return "localedef could not build " + name + " (is Debian's 'locales' package installed?)";
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_ALL, name.c_str()) == nullptr)
        return "setlocale(" + name + ") failed";
    return std::string();
}

struct CodePageCase {
    const char* name;
    const char* charmap;
    // Names whose every character the code page holds (UTF-8 of the expected name).
    std::vector<std::string> held;
    // Names refused: a character the code page cannot hold makes them no
    // XML name.
    std::vector<std::wstring> refused;
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

class CodePagePath : public testing::TestWithParam<CodePageCase> {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// The two forms that take the code page read the name back in the code page
// it was written in: a character the process's code page holds arrives as it
// is, whatever code page the XML library reads by default. One it cannot
// hold becomes "?", which no XML name takes; one above U+FFFF arrives as its
// surrogate pair, which Xerces takes in no name.
TEST_P(CodePagePath, CarriesWhatTheCodePageHolds)
{
    const CodePageCase& c = GetParam();
    const std::string failure = useGermanLocale(c.charmap);
    ASSERT_TRUE(failure.empty()) << failure;
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    std::vector<Node> expected;
    for (const std::string& name : c.held) {
        ZORVMiXMLWriter::AppendChild(root, w.CreateElement(zorv::test::Z(name)));
        w.CreateChild(zorv::test::Z(name), root);
        expected.insert(expected.end(), {Node(name), Node(name)});
    }
    for (const std::wstring& name : c.refused) {
        EXPECT_THROW(w.CreateElement(name.c_str()), DOMException);
        EXPECT_THROW(w.CreateChild(name.c_str(), root), DOMException);
    }
    EXPECT_EQ(zorv::test::saveAndParse(w), Node("Document", {}, expected));
}

const CodePageCase kCodePageCases[] = {
    {"Latin1",
     "ISO-8859-1",
     {"Gr\xC3\xB6\xC3\x9F"
      "e",
      "Ma\xC3\x9F_\xC3\xA9t\xC3\xA9_\xC3\x98\xC3\xBF",
      "A\xC2\xB7"
      "B"},
     {L"Gr\u00F6\u00DFe\u20AC", L"\u5BF8\u6CD5", L"\u0141\u00F3d\u017A"}},
    {"Utf8",
     "UTF-8",
     {"Gr\xC3\xB6\xC3\x9F"
      "e",
      "\xE5\xAF\xB8\xE6\xB3\x95",
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA"},
     {L"Gr\xD800"
      L"e",
      L"\U00010400_\U00010428"}}, // a lone surrogate, which no code page holds
};

INSTANTIATE_TEST_SUITE_P(Cases, CodePagePath, testing::ValuesIn(kCodePageCases), zorv::test::ByName());
#endif

TEST_F(Primitives, AsciiNamesArriveThroughEveryForm)
{
    ZORVMiXMLWriter::AppendChild(root, w.CreateElement(L"Plain_Name-1.x"));
    w.CreateChild(L"Plain_Name-1.x", root);
    w.CreateChild(L"Plain_Name-1.x", L"v", root);
    w.CreateChild(L"Plain_Name-1.x", L"Attr", L"v", root);
    const std::string n = "Plain_Name-1.x";
    EXPECT_EQ(zorv::test::saveAndParse(w),
              Node("Document", {}, {Node(n), Node(n), V(n, "v"), Node(n, {{"Attr", "v"}})}));
}

TEST_F(Primitives, LongTextsArriveWhole)
{
    // 100,000 characters, the last one astral (a surrogate pair where
    // wchar_t is UTF-16).
    std::wstring longText(99999, L'x');
    longText[0] = L'\u00e9';
    longText += zorv::test::wide("\xF0\x9F\x98\x80");
    w.CreateChild(L"Long", longText.c_str(), root);
    const Node saved = zorv::test::saveAndParse(w);
    EXPECT_EQ(saved.child("Long").attributes.at("Value"),
              std::string("\xC3\xA9") + std::string(99998, 'x') + "\xF0\x9F\x98\x80");
}

} // namespace
