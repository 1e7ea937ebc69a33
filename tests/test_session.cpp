// SPDX-License-Identifier: Apache-2.0
// The writer session: construction, copies, the root element, saving and the
// release of each document with the last writer that holds it.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>
#else
#include <malloc.h>
#include <unistd.h>
#endif

#include <cstdio>

#include <string>

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>
#if __has_include(<xercesc/dom/impl/DOMCasts.hpp>)
#include <xercesc/dom/impl/DOMCasts.hpp>
#define ZT_HAS_DOM_IMPL 1
#endif

#include "TestSupport.h"

XERCES_CPP_NAMESPACE_USE
using zorv::test::Node;
using zorv::test::V;

namespace {

TEST(Session, EmptyWriterSavesDeclarationAndEmptyRoot)
{
    ZORVMiXMLWriter w(1.0);
    const std::string path = zorv::test::tempPath("empty.xml");
    w.Save(zorv::test::wide(path));
    EXPECT_EQ(zorv::test::readFile(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<Document/>\n");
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
    const std::string path = zorv::test::tempPath("pretty.xml");
    w.Save(zorv::test::wide(path));
    EXPECT_EQ(zorv::test::readFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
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
    EXPECT_EQ(zorv::test::saveAndParse(w, "root.xml"), Node("Document"));
    EXPECT_EQ(root->getAttributes()->getLength(), 0u);
    EXPECT_EQ(root->getNamespaceURI(), nullptr);
}

TEST(Session, EachSaveWritesTheDocumentAsItStands)
{
    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"First", L"1", w.GetRootElement());
    const Node first = zorv::test::saveAndParse(w, "twice.xml");
    w.CreateChild(L"Second", L"2", w.GetRootElement());
    EXPECT_EQ(zorv::test::saveAndParse(w, "twice.xml"), Node("Document", {}, {V("First", "1"), V("Second", "2")}));
    EXPECT_EQ(first, Node("Document", {}, {V("First", "1")}));
    // Saving changes nothing: a third save gives the same file.
    const std::string before = zorv::test::readFile(zorv::test::tempPath("twice.xml"));
    w.Save(zorv::test::wide(zorv::test::tempPath("twice.xml")));
    EXPECT_EQ(zorv::test::readFile(zorv::test::tempPath("twice.xml")), before);
}

TEST(Session, WritersAliveAtOnceKeepTheirOwnDocuments)
{
    auto* first = new ZORVMiXMLWriter(1.0);
    ZORVMiXMLWriter second(2.0);
    first->CreateChild(L"One", L"1", first->GetRootElement());
    second.CreateChild(L"Two", L"2", second.GetRootElement());
    EXPECT_EQ(zorv::test::saveAndParse(*first, "one.xml"), Node("Document", {}, {V("One", "1")}));
    delete first;
    second.CreateChild(L"Three", L"3", second.GetRootElement());
    EXPECT_EQ(zorv::test::saveAndParse(second, "two.xml"), Node("Document", {}, {V("Two", "2"), V("Three", "3")}));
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
    EXPECT_EQ(zorv::test::saveAndParse(a, "a.xml"), expected);
    EXPECT_EQ(zorv::test::saveAndParse(b, "b.xml"), expected);
    a = a; // harmless
    EXPECT_EQ(zorv::test::saveAndParse(a, "a.xml"), expected);
}

// The assigned writer takes the other's scale factor with its document.
TEST(Session, AssignmentTakesTheScaleFactor)
{
    ZORVMiXMLWriter a(1.0);
    ZORVMiXMLWriter b(3.0);
    a = b;
    double line[6] = {1, 2, 3, 4, 5, 6};
    a.WriteDimensionExtremetiesInfo(line, a.GetRootElement());
    EXPECT_EQ(
        zorv::test::saveAndParse(b, "assigned-scale.xml").child("Dimension_Line_Extremities").child("End_Extremity"),
        zorv::test::C("End_Extremity", zorv::test::coordText(12), zorv::test::coordText(15),
                      zorv::test::coordText(18)));
}

// A copy holds its own share of the platform: destroying the original and the
// copy must leave a platform share held elsewhere intact.
TEST(Session, CopiesBalanceThePlatformSession)
{
    XMLPlatformUtils::Initialize(); // this test's own share
    {
        auto* original = new ZORVMiXMLWriter(2.0);
        original->CreateChild(L"Shared", L"s", original->GetRootElement());
        ZORVMiXMLWriter copy(*original);
        EXPECT_EQ(copy.GetRootElement(), original->GetRootElement());
        delete original;
        copy.CreateChild(L"AfterOriginal", L"x", copy.GetRootElement());
        EXPECT_EQ(zorv::test::saveAndParse(copy, "copy.xml"),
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
        const Node saved = zorv::test::saveAndParse(w, "scale.xml");
        EXPECT_EQ(saved.child("Dimension_Line_Extremities").child("End_Extremity"),
                  zorv::test::C("End_Extremity", zorv::test::coordText(4 * factor), zorv::test::coordText(5 * factor),
                                zorv::test::coordText(6 * factor)))
            << factor;
    }
}

// Watches a document for its release, as a caller could: a handler of the
// test's own, under a key of its own, counts the document's deletion.
class ReleaseCounter : public DOMUserDataHandler {
public:
    void handle(DOMOperationType operation, const XMLCh* const, void*, const DOMNode*, DOMNode*) override
    {
        if (operation == NODE_DELETED)
            ++released;
    }
    int released = 0;
};

void watch(ZORVMiXMLWriter& w, ReleaseCounter& counter)
{
    // Null data would remove the entry: the handler needs data to be kept.
    w.GetRootElement()->getOwnerDocument()->setUserData(u"test-release-counter", &counter, &counter);
}

// A document goes exactly when the last writer holding it goes: its
// creator, copies, and writers assigned from them, in any order.
TEST(Session, DocumentIsReleasedWithItsLastHolder)
{
    { // the copy outlives the original
        ReleaseCounter counter;
        auto* original = new ZORVMiXMLWriter(1.0);
        watch(*original, counter);
        auto* copy = new ZORVMiXMLWriter(*original);
        delete original;
        EXPECT_EQ(counter.released, 0);
        copy->CreateChild(L"Still", L"valid", copy->GetRootElement());
        EXPECT_EQ(zorv::test::saveAndParse(*copy, "outlives.xml"), Node("Document", {}, {V("Still", "valid")}));
        delete copy;
        EXPECT_EQ(counter.released, 1);
    }
    { // assignment lets go of the old document and holds the new one
        ReleaseCounter first, second;
        auto* a = new ZORVMiXMLWriter(1.0);
        auto* b = new ZORVMiXMLWriter(2.0);
        watch(*a, first);
        watch(*b, second);
        *a = *b;
        EXPECT_EQ(first.released, 1); // a was its only holder
        *a = *a;
        *a = *b; // already shared: nothing changes
        delete b;
        EXPECT_EQ(second.released, 0);
        EXPECT_EQ(zorv::test::saveAndParse(*a, "assigned.xml"), Node("Document"));
        delete a;
        EXPECT_EQ(second.released, 1);
    }
    { // a copy of a copy, assigned back and forth
        ReleaseCounter counter;
        auto* a = new ZORVMiXMLWriter(1.0);
        watch(*a, counter);
        auto* b = new ZORVMiXMLWriter(*a);
        auto* c = new ZORVMiXMLWriter(1.0);
        *c = *b;
        *b = ZORVMiXMLWriter(1.0); // b lets go; a and c still hold it
        delete a;
        EXPECT_EQ(counter.released, 0);
        delete b;
        EXPECT_EQ(counter.released, 0);
        delete c;
        EXPECT_EQ(counter.released, 1);
    }
}

// The caller may release a writer's document itself: the writer learns of
// it and does not release it again, and a later writer works as ever.
TEST(Session, CallersOwnReleaseIsHarmless)
{
    {
        ZORVMiXMLWriter w(1.0);
        w.CreateChild(L"Gone", L"soon", w.GetRootElement());
        ZORVMiXMLWriter copy(w);
        w.GetRootElement()->getOwnerDocument()->release();
        ZORVMiXMLWriter other(1.0);
        other = copy; // assigning from a released writer is allowed too
    }
    ZORVMiXMLWriter next(1.0);
    next.CreateChild(L"After", L"release", next.GetRootElement());
    EXPECT_EQ(zorv::test::saveAndParse(next, "after-release.xml"), Node("Document", {}, {V("After", "release")}));
}

// Whether user data is attached to `doc`: Xerces' own mark of the node,
// where its implementation headers are installed, else the writers' key.
bool hasUserData(DOMDocument* doc)
{
#ifdef ZT_HAS_DOM_IMPL
    return castToNodeImpl(doc)->hasUserData();
#else
    return doc->getUserData(u"zorv-writer-share") != nullptr;
#endif
}

// The writers learn of the caller's release from the document's memory and
// attach nothing to the document: user data on a document makes Xerces walk
// every node of it when it is released, which costs as much as building it.
TEST(Session, WritersAttachNoUserDataToTheirDocument)
{
    ZORVMiXMLWriter w(1.0);
    w.CreateChild(L"A", L"a", w.GetRootElement());
    ZORVMiXMLWriter copy(w);
    ZORVMiXMLWriter assigned(2.0);
    assigned = w;
    EXPECT_EQ(zorv::test::saveAndParse(w, "no-user-data.xml"), Node("Document", {}, {V("A", "a")}));
    for (ZORVMiXMLWriter* writer : {&w, &copy, &assigned})
        EXPECT_FALSE(hasUserData(writer->GetRootElement()->getOwnerDocument()));
#ifdef ZT_HAS_DOM_IMPL
    // The test's own user data is seen, so that the check above can fail.
    ReleaseCounter counter;
    watch(w, counter);
    EXPECT_TRUE(hasUserData(w.GetRootElement()->getOwnerDocument()));
    w.GetRootElement()->getOwnerDocument()->setUserData(u"test-release-counter", nullptr, nullptr);
#endif
}

#if defined(_WIN32)
// The working set.
long residentKiB()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                   sizeof counters))
        return -1;
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

// The bytes in use in the process's heaps, where the C runtime's malloc
// takes its blocks.
size_t heapBytes()
{
    HANDLE heaps[64];
    const DWORD count = ::GetProcessHeaps(64, heaps);
    size_t used = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        PROCESS_HEAP_ENTRY entry{};
        ::HeapLock(heaps[i]);
        while (::HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                used += entry.cbData;
        ::HeapUnlock(heaps[i]);
    }
    return used;
}
#else
long residentKiB()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The DOM takes large blocks, which the allocator maps apart (hblkhd).
size_t heapBytes() { return mallinfo2().uordblks + mallinfo2().hblkhd; }
#endif

// A host that keeps one writer alive (a member of a long-lived object) and
// exports with short-lived ones keeps no DOM of theirs.
TEST(Session, LongLivedWriterKeepsNoDocumentOfOthers)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory and hides the heap's figures";
#endif
    ZORVMiXMLWriter keeper(1.0);
    keeper.CreateChild(L"Keeper", L"k", keeper.GetRootElement());
    size_t domBytes = 0;
    auto exportOne = [&](bool measure) {
        const auto heap = [] { return heapBytes(); };
        const size_t before = heap();
        ZORVMiXMLWriter w(25.4);
        DOMElement* root = w.GetRootElement();
        for (int i = 0; i < 4000; ++i) {
            DOMElement* dim = w.WriteDimensionInfo(L"D", false, ZORVPMIDimensionMainType_Distance,
                                                   ZORVPMIDimensionType_LinearDistance, i, 0.1, -0.1, 2, L"", L"", L"",
                                                   1);
            ZORVMiXMLWriter::AppendChild(root, dim);
            double display[9] = {1, 2, 3, 0, 0, 1, 1, 0, 0};
            DOMElement* info = w.WritePMIDisplayInfo(display, dim);
            double leader[6] = {1, 2, 3, 4, 5, 6};
            w.WritePMILeaderInfo(leader, info, dim);
        }
        if (measure)
            domBytes = heap() - before;
    };
    exportOne(true);
    const long afterFirst = residentKiB();
    for (int i = 1; i < 10; ++i)
        exportOne(false);
    const long afterTenth = residentKiB();
    ASSERT_GT(afterFirst, 0);
    RecordProperty("dom_kib", static_cast<int>(domBytes / 1024));
    RecordProperty("rss_first_kib", static_cast<int>(afterFirst));
    RecordProperty("rss_tenth_kib", static_cast<int>(afterTenth));
    std::printf("one export's DOM: %zu KiB; resident after the first export: %ld KiB, after the tenth: %ld KiB\n",
                domBytes / 1024, afterFirst, afterTenth);
    EXPECT_GT(domBytes, size_t(1) << 20); // the workload is big enough to show a kept DOM
    EXPECT_LT(afterTenth - afterFirst, static_cast<long>(domBytes / 1024));
    EXPECT_EQ(zorv::test::saveAndParse(keeper, "keeper.xml"), Node("Document", {}, {V("Keeper", "k")}));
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
    EXPECT_EQ(zorv::test::saveAndParse(next, "after-exception.xml"), Node("Document"));
}

} // namespace
