// The writer session: construction, copies, the root element, saving and the
// release of documents once the last writer is gone.
#include <malloc.h>

#include <string>

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include "TestSupport.h"

XERCES_CPP_NAMESPACE_USE
using zt::Node;
using zt::V;

namespace {

TEST(Session, EmptyWriterSavesDeclarationAndEmptyRoot)
{
    ZORVMiXMLWriter w(1.0);
    const std::string path = zt::tempPath("empty.xml");
    w.Save(zt::wide(path));
    EXPECT_EQ(zt::readFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<Document/>\n");
}

// The bytes a reader meets: declaration, two-space indentation, the blank
// lines the pretty printer puts between the root's children, escaping, and
// UTF-8 for every character (astral ones included). Pins Xerces 3.2.
TEST(Session, SavedBytesArePrettyPrintedUtf8)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    DOMElement* a = w.CreateChild(L"A", L"Value", L"x<&>\"'\u00e9\U0001F600", root);
    w.CreateChild(L"B", a);
    w.CreateChild(L"C", L"v", root);
    const std::string path = zt::tempPath("pretty.xml");
    w.Save(zt::wide(path));
    EXPECT_EQ(zt::readFile(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<Document>\n"
              "\n"
              "  <A Value=\"x&lt;&amp;>&quot;'\xC3\xA9\xF0\x9F\x98\x80\">\n"
              "    <B/>\n"
              "  </A>\n"
              "\n"
              "  <C Value=\"v\"/>\n"
              "\n"
              "</Document>\n");
}

TEST(Session, RootElementIsStable)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    EXPECT_EQ(root, w.GetRootElement());
    EXPECT_EQ(zt::saveAndParse(w, "root.xml"), Node("Document"));
    EXPECT_EQ(root->getAttributes()->getLength(), 0u);
    EXPECT_EQ(root->getNamespaceURI(), nullptr);
}

TEST(Session, EachSaveWritesTheDocumentAsItStands)
{
    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"First", L"1", w.GetRootElement());
    const Node first = zt::saveAndParse(w, "twice.xml");
    w.CreateChild(L"Second", L"2", w.GetRootElement());
    EXPECT_EQ(zt::saveAndParse(w, "twice.xml"), Node("Document", {}, {V("First", "1"), V("Second", "2")}));
    EXPECT_EQ(first, Node("Document", {}, {V("First", "1")}));
    // Saving changes nothing: a third save gives the same file.
    const std::string before = zt::readFile(zt::tempPath("twice.xml"));
    w.Save(zt::wide(zt::tempPath("twice.xml")));
    EXPECT_EQ(zt::readFile(zt::tempPath("twice.xml")), before);
}

TEST(Session, WritersAliveAtOnceKeepTheirOwnDocuments)
{
    auto* first = new ZORVMiXMLWriter(1.0);
    ZORVMiXMLWriter second(2.0);
    first->CreateChild(L"One", L"1", first->GetRootElement());
    second.CreateChild(L"Two", L"2", second.GetRootElement());
    EXPECT_EQ(zt::saveAndParse(*first, "one.xml"), Node("Document", {}, {V("One", "1")}));
    delete first;
    second.CreateChild(L"Three", L"3", second.GetRootElement());
    EXPECT_EQ(zt::saveAndParse(second, "two.xml"), Node("Document", {}, {V("Two", "2"), V("Three", "3")}));
}

TEST(Session, AssignmentSharesTheDocument)
{
    ZORVMiXMLWriter a(1.0);
    ZORVMiXMLWriter b(3.0);
    a.CreateChild(L"OnlyInA", L"a", a.GetRootElement());
    a = b;
    EXPECT_EQ(a.GetRootElement(), b.GetRootElement());
    a.CreateChild(L"ThroughA", L"a", a.GetRootElement());
    b.CreateChild(L"ThroughB", L"b", b.GetRootElement());
    const Node expected("Document", {}, {V("ThroughA", "a"), V("ThroughB", "b")});
    EXPECT_EQ(zt::saveAndParse(a, "a.xml"), expected);
    EXPECT_EQ(zt::saveAndParse(b, "b.xml"), expected);
    a = a;  // harmless
    EXPECT_EQ(zt::saveAndParse(a, "a.xml"), expected);
}

// A copy holds its own share of the platform: destroying the original and the
// copy must leave a platform share held elsewhere intact.
TEST(Session, CopiesBalanceThePlatformSession)
{
    XMLPlatformUtils::Initialize();  // this test's own share
    {
        auto* original = new ZORVMiXMLWriter(2.0);
        original->CreateChild(L"Shared", L"s", original->GetRootElement());
        ZORVMiXMLWriter copy(*original);
        EXPECT_EQ(copy.GetRootElement(), original->GetRootElement());
        delete original;
        copy.CreateChild(L"AfterOriginal", L"x", copy.GetRootElement());
        EXPECT_EQ(zt::saveAndParse(copy, "copy.xml"),
                  Node("Document", {}, {V("Shared", "s"), V("AfterOriginal", "x")}));
    }
    // Both writers are gone; had the copy not started the platform, this
    // share would have been terminated with them and the next line would fail.
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    ASSERT_NE(impl, nullptr);
    DOMDocument* doc = impl->createDocument(nullptr, u"Probe", nullptr);
    EXPECT_NE(doc->getDocumentElement(), nullptr);
    doc->release();
    XMLPlatformUtils::Terminate();
}

TEST(Session, ScaleFactorIsUsedAsGiven)
{
    for (double factor : {0.0, -2.0, 1e-300}) {
        ZORVMiXMLWriter w(factor);
        DOMElement* root = w.GetRootElement();
        double extremities[6] = {1, 2, 3, 4, 5, 6};
        w.WriteDimensionExtremetiesInfo(extremities, root);
        const Node saved = zt::saveAndParse(w, "scale.xml");
        EXPECT_EQ(saved.child("Dimension_Line_Extremities").child("End_Extremity"),
                  zt::C("End_Extremity", zt::coordText(4 * factor), zt::coordText(5 * factor), zt::coordText(6 * factor)))
            << factor;
    }
}

// A host that writes one file after another must not keep every document it
// ever built: once the last writer is gone, the documents are released.
TEST(Session, DocumentsAreReleasedWithTheLastWriter)
{
    auto heapInUse = [] { return mallinfo2().uordblks; };
    auto writeOne = [] {
        ZORVMiXMLWriter w(1.0);
        DOMElement* root = w.GetRootElement();
        for (int i = 0; i < 2000; ++i)
            w.CreateChild(L"Item", L"Value", L"some text", root);
    };
    writeOne();  // warm up the platform's own one-time allocations
    const size_t before = heapInUse();
    for (int i = 0; i < 50; ++i)
        writeOne();
    const size_t after = heapInUse();
    // 50 documents of 2000 elements each hold tens of megabytes if kept.
    EXPECT_LT(after > before ? after - before : 0, size_t(4) << 20);
}

} // namespace

namespace {

// An exception of the XML library that unwinds past the last writer must
// still be usable in the caller's handler: its message lives in the
// platform's memory, so the platform may not stop under it.
TEST(Session, XmlExceptionOutlivesTheLastWriter)
{
    std::string message;
    try {
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"not a name", L"v", w.GetRootElement());
    } catch (const DOMException& e) {
        EXPECT_EQ(e.code, DOMException::INVALID_CHARACTER_ERR);
        for (const XMLCh* p = e.getMessage(); p != nullptr && *p != 0; ++p)
            message += static_cast<char>(*p);
    }
    EXPECT_FALSE(message.empty());
    // And the platform share put off meanwhile is given back: a new writer works.
    ZORVMiXMLWriter next(1.0);
    EXPECT_EQ(zt::saveAndParse(next, "after-exception.xml"), Node("Document"));
}

} // namespace
