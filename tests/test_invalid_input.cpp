// SPDX-License-Identifier: Apache-2.0
// Input that cannot be written, across the whole API: a null argument where
// none has a meaning, an empty or invalid XML name, and a character that XML
// 1.0 cannot carry. Each gives a clear exception, and nothing is appended or
// changed: not the document, not the caller's array or reference, and (for
// the characters, which only the save can see) not the previous file.

#include <clocale>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMLSException.hpp>

#include "TestSupport.h"
#include "ZORVMiXMLWriter.h"

using zorv::test::Node;
XERCES_CPP_NAMESPACE_USE

namespace {

// What a case is given: a writer at scale 2, an element already in the
// document, and an array of twelve values that every writer may read.
struct Arguments {
    ZORVMiXMLWriter& writer;
    DOMElement* element;
    double* array;
};

// A refused call: std::invalid_argument naming the operation and the
// argument, or, where `operation` is empty, the DOM's INVALID_CHARACTER_ERR.
struct RefusedCase {
    std::string name;
    std::string operation;
    std::string argument;
    std::function<void(Arguments&)> call;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// For the roughness operations, whose reference must hold an element: a
// null reference must stay null.
void withNullReference(const std::function<void(DOMElement*&)>& call)
{
    DOMElement* reference = nullptr;
    try {
        call(reference);
    } catch (...) {
        EXPECT_EQ(reference, nullptr);
        throw;
    }
}

std::vector<RefusedCase> nullCases()
{
    return {
        {"SavePath", "Save", "path", [](Arguments& a) { a.writer.Save(static_cast<wchar_t*>(nullptr)); }},
        {"CreateChildParent", "CreateChild", "parent",
         [](Arguments& a) { a.writer.CreateChild(zorv::test::Z("A"), nullptr); }},
        {"CreateValueChildParent", "CreateChild", "parent",
         [](Arguments& a) { a.writer.CreateChild(zorv::test::Z("A"), zorv::test::Z("v"), nullptr); }},
        {"CreateAttributeChildParent", "CreateChild", "parent",
         [](Arguments& a) {
             a.writer.CreateChild(zorv::test::Z("A"), zorv::test::Z("Unit"), zorv::test::Z("mm"), nullptr);
         }},
        {"CompositeParent", "WriteCompositeGeomtolInfo", "parent",
         [](Arguments& a) {
             a.writer.WriteCompositeGeomtolInfo(true, ZORVPMIToleranceValueType_Diameter, 0.1, 1, 1,
                                                ZORVPMIToleranceModifier_None, nullptr);
         }},
        {"DatumTargetParent", "WriteDatumTargetInfo", "parent",
         [](Arguments& a) {
             a.writer.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, zorv::test::Z("n"), zorv::test::Z("A1"),
                                           a.array, a.array + 3, nullptr);
         }},
        // Without positions the datum target writes value children only; the
        // parent is still checked first.
        {"DatumTargetParentWithoutPositions", "WriteDatumTargetInfo", "parent",
         [](Arguments& a) {
             a.writer.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, zorv::test::Z("n"), zorv::test::Z("A1"),
                                           nullptr, nullptr, nullptr);
         }},
        {"RoughnessCountReference", "WriteNumberOfFieldsInRoughness", "parent",
         [](Arguments& a) {
             withNullReference([&](DOMElement*& r) { a.writer.WriteNumberOfFieldsInRoughness(r, 2); });
         }},
        {"RoughnessFieldReference", "WriteRoughnessFieldInfo", "parent",
         [](Arguments& a) {
             withNullReference([&](DOMElement*& r) { a.writer.WriteRoughnessFieldInfo(r, 1, zorv::test::Z("Ra")); });
         }},
        {"RoughnessFooterReference", "WriteRoughnessFooterInfo", "parent",
         [](Arguments& a) {
             withNullReference([&](DOMElement*& r) {
                 a.writer.WriteRoughnessFooterInfo(r, ZORVPMIRoughnessApplicabilityType_SpecifiedSurface,
                                                   ZORVPMIRoughnessObtentionType_MachiningMandatory, 1);
             });
         }},
        {"DisplayArray", "WritePMIDisplayInfo", "display",
         [](Arguments& a) { a.writer.WritePMIDisplayInfo(nullptr, a.element); }},
        // The array is checked untouched too: the point must not be scaled
        // into it when nothing can be written.
        {"DisplayParent", "WritePMIDisplayInfo", "parent",
         [](Arguments& a) { a.writer.WritePMIDisplayInfo(a.array, nullptr); }},
        {"LeaderArray", "WritePMILeaderInfo", "leader",
         [](Arguments& a) {
             withNullReference([&](DOMElement*& r) { a.writer.WritePMILeaderInfo(nullptr, r, a.element); });
         }},
        {"LeaderParentWithNullReference", "WritePMILeaderInfo", "parent",
         [](Arguments& a) {
             withNullReference([&](DOMElement*& r) { a.writer.WritePMILeaderInfo(a.array, r, nullptr); });
         }},
        {"ExtremitiesArray", "WriteDimensionExtremetiesInfo", "extremities",
         [](Arguments& a) { a.writer.WriteDimensionExtremetiesInfo(nullptr, a.element); }},
        {"ExtremitiesParent", "WriteDimensionExtremetiesInfo", "parent",
         [](Arguments& a) { a.writer.WriteDimensionExtremetiesInfo(a.array, nullptr); }},
        {"HiddenTextElement", "WriteCaptureHiddenTextInfo", "element",
         [](Arguments& a) { a.writer.WriteCaptureHiddenTextInfo(nullptr, zorv::test::Z("text")); }},
        {"ClippingPlaneParent", "WriteClippingPlaneInfo", "parent",
         [](Arguments& a) { a.writer.WriteClippingPlaneInfo(nullptr, a.array); }},
        {"ClippingPlaneArray", "WriteClippingPlaneInfo", "plane",
         [](Arguments& a) { a.writer.WriteClippingPlaneInfo(a.element, nullptr); }},
        {"CameraParent", "WriteCameraInfo", "parent",
         [](Arguments& a) {
             ZORVPMICameraType type = ZORVPMICameraType_Perspective;
             double angle = 45, zoom = 1;
             a.writer.WriteCameraInfo(zorv::test::Z("cam"), type, a.array, angle, zoom, nullptr);
         }},
    };
}

// Every form that takes a name, with every kind of bad name: each must raise
// before it appends anything. The attribute-setting form of CreateChild
// checks its attribute name before it makes the element.
std::vector<RefusedCase> badNameCases()
{
    const std::pair<const char*, const char*> elementNames[] = {
        {"Empty", ""}, {"Digit", "1st"}, {"Blank", "two words"}, {"Markup", "a<b"}};
    const std::pair<const char*, const char*> attributeNames[] = {{"Empty", ""},         {"Digit", "1st"},
                                                                  {"Blank", "bad name"}, {"Markup", "a<b"},
                                                                  {"Hyphen", "-x"},      {"Quote", "a\"b"}};
    using Form = std::function<void(Arguments&, const ZORVString&)>;
    const std::pair<const char*, Form> elementForms[] = {
        {"CreateElement", [](Arguments& a, const ZORVString& n) { a.writer.CreateElement(n); }},
        {"CreateChild", [](Arguments& a, const ZORVString& n) { a.writer.CreateChild(n, a.element); }},
        {"ValueChild",
         [](Arguments& a, const ZORVString& n) { a.writer.CreateChild(n, zorv::test::Z("v"), a.element); }},
        {"AttributeChild",
         [](Arguments& a, const ZORVString& n) {
             a.writer.CreateChild(n, zorv::test::Z("Unit"), zorv::test::Z("mm"), a.element);
         }},
    };
    const std::pair<const char*, Form> attributeForms[] = {
        {"AttributeChild",
         [](Arguments& a, const ZORVString& n) {
             a.writer.CreateChild(zorv::test::Z("A"), n, zorv::test::Z("mm"), a.element);
         }},
        {"SetAttribute",
         [](Arguments& a, const ZORVString& n) {
             ZORVMiXMLWriter::DOMElement_SetAttribute(a.element, n, zorv::test::Z("v"));
         }},
        {"SetElementAttribute",
         [](Arguments& a, const ZORVString& n) { a.writer.SetElementAttribute(a.element, n, zorv::test::Z("v")); }},
    };

    std::vector<RefusedCase> cases;
    auto add = [&](const std::string& caseName, const Form& form, const std::string& badName) {
        cases.push_back({caseName, "", "", [form, badName](Arguments& a) { form(a, zorv::test::Z(badName)); }});
    };
    for (const auto& [formName, form] : elementForms)
        for (const auto& [kind, bad] : elementNames)
            add(std::string(formName) + "Name" + kind, form, bad);
    for (const auto& [formName, form] : attributeForms)
        for (const auto& [kind, bad] : attributeNames)
            add(std::string(formName) + "AttributeName" + kind, form, bad);
            // A name that the code page turns into "Gr??e" (the C locale, POSIX) or
            // "?mega" (the ANSI code page 1252, Windows): the two forms that take the
            // code page refuse it (the others carry it whole).
#if defined(_WIN32)
    const std::string outside = "\xCE\xA9mega";
#else
    const std::string outside = "Gr\xC3\xB6\xC3\x9F"
                                "e";
#endif
    for (const auto& [formName, form] : elementForms) {
        if (std::string(formName) != "CreateElement" && std::string(formName) != "CreateChild")
            continue;
        cases.push_back({std::string(formName) + "NameOutsideCodePage", "", "", [form = form, outside](Arguments& a) {
                             ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
                             form(a, zorv::test::Z(outside));
                         }});
    }
    return cases;
}

std::vector<RefusedCase> allRefusedCases()
{
    std::vector<RefusedCase> cases = nullCases();
    for (RefusedCase& c : badNameCases())
        cases.push_back(std::move(c));
    return cases;
}

class RefusedCall : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCall, ThrowsAndChangesNothing)
{
    const RefusedCase& c = GetParam();
    ZORVMiXMLWriter w(2.0);
    DOMElement* element = w.CreateChild(zorv::test::Z("Owner"), w.GetRootElement());
    const std::vector<double> original = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<double> values = original;
    Arguments args{w, element, values.data()};

    try {
        c.call(args);
        FAIL() << "no exception";
    } catch (const DOMException& e) {
        EXPECT_TRUE(c.operation.empty()) << "DOMException where an argument is null";
        EXPECT_EQ(e.code, DOMException::INVALID_CHARACTER_ERR);
        // One exception family: the DOM's exception is also a
        // std::invalid_argument whose what() names the operation and cause.
        const auto* family = dynamic_cast<const std::invalid_argument*>(&e);
        ASSERT_NE(family, nullptr);
        const std::string what = family->what();
        EXPECT_EQ(what.rfind("ZORVMiXMLWriter::", 0), 0u) << what;
        EXPECT_NE(what.find("is not an XML name (INVALID_CHARACTER_ERR)"), std::string::npos) << what;
    } catch (const std::invalid_argument& e) {
        EXPECT_FALSE(c.operation.empty()) << "std::invalid_argument for a bad name: " << e.what();
        const std::string what = e.what();
        EXPECT_NE(what.find("ZORVMiXMLWriter::" + c.operation + ": " + c.argument), std::string::npos) << what;
    }

    EXPECT_EQ(values, original);
    EXPECT_EQ(zorv::test::saveAndParse(w), Node("Document", {}, {Node("Owner")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedCall, testing::ValuesIn(allRefusedCases()), zorv::test::ByName());

// ---- Characters that XML 1.0 cannot carry -----------------------------------

// Texts reach the document unchanged, so a character that XML cannot carry
// is only seen when the document is serialised: the save raises the XML
// library's DOMLSException (also a std::runtime_error), and the file that was at the path stays as it
// was, with no temporary left beside it.
struct TextCase {
    std::string name;
    std::function<void(ZORVMiXMLWriter&, const ZORVString&)> write;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class UnwritableCharacter : public testing::TestWithParam<TextCase> {};

TEST_P(UnwritableCharacter, SaveRaisesAndKeepsThePreviousFile)
{
    const std::string dir = zorv::test::tempPath("unwritable-" + GetParam().name);
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir)));
    const std::string path = dir + "/out.xml";
    const std::string previous = "<?xml version=\"1.0\"?>\n<Document/>\n";
    // A control character, a noncharacter, and a lone surrogate.
    for (const wchar_t* text : {L"a\u0001b", L"\u001F", L"\uFFFE", L"\uFFFF", L"x\xDC00"}) {
        zorv::test::writeFile(path, previous);
        ZORVMiXMLWriter w(1.0);
        GetParam().write(w, ZORVString(text));
        try {
            w.Save(zorv::test::wide(path));
            ADD_FAILURE() << "no exception";
        } catch (const DOMLSException& e) {
            // Also a std::exception naming the operation and the path.
            const auto* family = dynamic_cast<const std::runtime_error*>(&e);
            ASSERT_NE(family, nullptr);
            EXPECT_NE(std::string(family->what()).find("ZORVMiXMLWriter::Save: cannot write '" + path + "'"),
                      std::string::npos)
                << family->what();
        }
        EXPECT_EQ(zorv::test::readFile(path), previous);
        EXPECT_EQ(zorv::test::listDirectory(dir), std::vector<std::string>{"out.xml"});
    }
}

DOMElement* under(ZORVMiXMLWriter& w, DOMElement* e)
{
    ZORVMiXMLWriter::AppendChild(w.GetRootElement(), e);
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableCharacter,
    testing::Values(
        TextCase{"Value", [](ZORVMiXMLWriter& w,
                             const ZORVString& text) { w.CreateChild(zorv::test::Z("A"), text, w.GetRootElement()); }},
        TextCase{"AttributeValue",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     w.CreateChild(zorv::test::Z("A"), zorv::test::Z("Unit"), text, w.GetRootElement());
                 }},
        TextCase{"SetAttribute",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     ZORVMiXMLWriter::DOMElement_SetAttribute(w.GetRootElement(), zorv::test::Z("Note"), text);
                 }},
        TextCase{"DimensionNote",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     under(w, w.WriteDimensionInfo(zorv::test::Z("D"), false, ZORVPMIDimensionMainType_Distance,
                                                   ZORVPMIDimensionType_LinearDistance, 1, 0, 0, 2, zorv::test::Z(""),
                                                   zorv::test::Z(""), text, 1));
                 }},
        TextCase{"ToleranceNote",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     std::wstring note;
                     for (char16_t u : text.utf16())
                         note += static_cast<wchar_t>(u);
                     under(w, w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Flatness, ZORVPMIToleranceValueType_None,
                                                          0.1, 0, 0, 0, ZORVPMIToleranceModifier_None,
                                                          ZORVPMIToleranceModifier_None, 0, 0, false, note.c_str(), 0));
                 }},
        TextCase{"DatumTargetName",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     w.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, zorv::test::Z("n"), text, nullptr, nullptr,
                                            w.GetRootElement());
                 }},
        TextCase{"RoughnessField",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     DOMElement* r = under(w, w.CreateRoughnessElement());
                     w.WriteRoughnessFieldInfo(r, 1, text);
                 }},
        TextCase{"Text", [](ZORVMiXMLWriter& w, const ZORVString& text) { under(w, w.WriteTextInfo(text)); }},
        TextCase{"FlagNote", [](ZORVMiXMLWriter& w, const ZORVString& text) { under(w, w.WriteFlagNoteInfo(text)); }},
        TextCase{"CaptureHiddenText",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     under(w, w.WriteCaptureInfo(zorv::test::Z("View"), false, true, text));
                 }},
        TextCase{"CameraName",
                 [](ZORVMiXMLWriter& w, const ZORVString& text) {
                     DOMElement* capture = under(w, w.WriteCaptureInfo(zorv::test::Z("View"), false, true,
                                                                       zorv::test::Z("")));
                     ZORVPMICameraType type = ZORVPMICameraType_Perspective;
                     double angle = 30, zoom = 1;
                     w.WriteCameraInfo(text, type, nullptr, angle, zoom, capture);
                 }}),
    zorv::test::ByName());

// A parent of another writer's document makes the XML library refuse the
// append. The scaled point goes back into the caller's array only once the
// subtree is written, so a failed call can be repeated without scaling the
// point twice.
TEST(ForeignParent, FailedCallsLeaveTheCallersArray)
{
    ZORVMiXMLWriter w(2.0);
    ZORVMiXMLWriter other(1.0);
    DOMElement* foreign = other.GetRootElement();
    double display[9] = {1, 2, 3, 0, 0, 1, 1, 0, 0};
    double plane[6] = {1, 2, 3, 0, 0, 1};

    EXPECT_THROW(w.WritePMIDisplayInfo(display, foreign), DOMException);
    EXPECT_THROW(w.WriteClippingPlaneInfo(foreign, plane), DOMException);

    EXPECT_EQ(std::vector<double>(display, display + 9), (std::vector<double>{1, 2, 3, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(std::vector<double>(plane, plane + 6), (std::vector<double>{1, 2, 3, 0, 0, 1}));
    EXPECT_EQ(zorv::test::saveAndParse(other), Node("Document"));
}

} // namespace
