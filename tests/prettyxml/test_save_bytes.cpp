// SPDX-License-Identifier: Apache-2.0
// The library's own serializer against Xerces' pretty printer: for each
// document of the table, Save writes exactly the bytes that a bare
// DOMLSSerializer with "format-pretty-print" writes, or raises the same
// exception. The serializer itself (compiled into this test) must write
// the documents it can prove and decline the others, and what it writes
// must read back as the document it was given. It checks as it writes, so
// a node it cannot write that comes late makes it decline after it has
// handed chunks to the target: Save must then throw those away.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "BarePrettyXml.h"
#include "TestSupport.h"
#include "prettyxml/PrettyXml.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// What a serializer made of a document: its bytes, or its exception.
struct Result {
    bool written = false;
    std::string bytes;
    std::string error; // "code: message" of a DOMLSException
};

std::string describe(const DOMLSException& e)
{
    return std::to_string(e.code) + ": " + zorv::test::utf8(e.getMessage());
}

Result bare(const DOMDocument* doc)
{
    MemBufFormatTarget target;
    Result r;
    try {
        r.written = zorv::support::writeBarePrettyXml(doc, target);
    } catch (const DOMLSException& e) {
        r.error = describe(e);
    }
    if (r.written)
        r.bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    return r;
}

Result own(const DOMDocument* doc, bool& declined)
{
    MemBufFormatTarget target;
    Result r;
    declined = false;
    try {
        r.written = zorv::detail::writePrettyXml(doc, target);
        declined = !r.written;
    } catch (const DOMLSException& e) {
        r.error = describe(e);
    }
    r.bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    return r;
}

// The elements of a DOM as the tests' reader shows a parsed file.
zorv::test::Node asNode(const DOMElement* e)
{
    zorv::test::Node n(zorv::test::utf8(e->getTagName()));
    const DOMNamedNodeMap* attributes = e->getAttributes();
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
        n.attributes[zorv::test::utf8(attributes->item(i)->getNodeName())] = zorv::test::utf8(
            attributes->item(i)->getNodeValue());
    for (const DOMElement* c = e->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling())
        n.children.push_back(asNode(c));
    return n;
}

enum class Expect {
    Own,            // the own serializer writes it
    Declined,       // Xerces writes it
    DeclinedLate,   // Xerces writes it, the own serializer having handed over a chunk or more
    DeclinedRaises, // the own serializer declines it, Xerces raises
    Raises,         // both raise
};

struct Case {
    const char* name;
    Expect expect;
    std::function<void(ZORVMiXMLWriter&, DOMDocument*, DOMElement*)> build;
};

void values(DOMDocument* doc, DOMElement* root, std::initializer_list<const char16_t*> texts)
{
    for (const char16_t* t : texts) {
        DOMElement* e = doc->createElement(u"V");
        e->setAttribute(u"Value", t);
        root->appendChild(e);
    }
}

// About a megabyte of writer output under `parent`, several of the own
// serializer's chunks, so that what follows comes after it has written to
// the target.
void megabyte(ZORVMiXMLWriter& w, DOMElement* parent)
{
    for (int i = 0; i < 8000; ++i) {
        DOMElement* e = w.CreateChild(L"Item", std::to_wstring(i).c_str(), parent);
        w.CreateChild(L"Leaf", L"Name", L"a value of some length, &<\" escaped", e);
        w.CreateChild(L"Leaf", L"\u00E9\u4E00\U0001F600", e);
    }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"EmptyRoot", Expect::Own, [](ZORVMiXMLWriter&, DOMDocument*, DOMElement*) {}},
        {"RootAttributesOnly", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) {
             root->setAttribute(u"b", u"2");
             root->setAttribute(u"a", u"1");
         }},
        {"WriterNesting", Expect::Own,
         [](ZORVMiXMLWriter& w, DOMDocument*, DOMElement* root) {
             DOMElement* a = w.CreateChild(L"A", root);
             DOMElement* b = w.CreateChild(L"B", L"x", a);
             w.CreateChild(L"Leaf", L"y", b);
             w.CreateChild(L"C", L"Name", L"z", root);
             w.CreateChild(L"D", L"", root);
         }},
        {"EscapedCharacters", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             values(doc, root,
                    {u"&", u"<", u"\"", u"\t", u"\n", u"\r", u"\r\n", u"a&b<c\"d\te\nf\rg", u"&amp;&#x41;",
                     u"<<&&\"\""});
         }},
        {"CharactersKeptAsTheyAre", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             values(doc, root,
                    {u">", u"'", u"]]>", u"\u0085", u"\u2028", u"\u00A0", u"\u007F", u"\u0080\u07FF\u0800",
                     u"\uD7FF\uE000\uFFFD\uFEFF", u" ", u""});
         }},
        {"AstralCharacters", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             values(doc, root, {u"\U00010000", u"\U0001F600x", u"\U0010FFFF", u"a\U0001D11Eb\U00020000"});
         }},
        {"NonAsciiNames", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             DOMElement* e = doc->createElement(u"Caf\u00E9_\u4E00\u00B7");
             e->setAttribute(u"\u00E9t\u00E9", u"\u00E9");
             e->setAttribute(u"a:b", u"colon, but no namespace");
             root->appendChild(e);
         }},
        // More distinct names than the serializer keeps the UTF-8 of, all
        // alike in their first characters, each met twice: a kept name must
        // be told from another one by more than its start.
        {"MoreNamesThanKept", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             for (int pass = 0; pass < 2; ++pass)
                 for (int i = 0; i < 1000; ++i) {
                     std::u16string n = u"Name";
                     for (const char digit : std::to_string(i))
                         n += static_cast<char16_t>(digit);
                     DOMElement* e = doc->createElement((u"E" + n).c_str());
                     e->setAttribute((u"a" + n).c_str(), u"v");
                     root->appendChild(e);
                 }
         }},
        // Names of 49 to 64 bytes, past what a slot keeps, each met several
        // times as an element and an attribute name (ASCII and two-byte
        // characters, so that the byte count is not the unit count): every
        // one written whole, none kept cut or past its slot.
        {"RepeatedNamesLongerThanAKeptOne", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             for (int pass = 0; pass < 3; ++pass)
                 for (std::size_t bytes = 47; bytes <= 66; ++bytes) {
                     const std::u16string ascii = u"N" +
                                                  std::u16string(bytes - 1, static_cast<char16_t>(u'a' + bytes % 26));
                     const std::u16string twoByte = u"\u00E9" + std::u16string(bytes - 2, u'b');
                     DOMElement* e = doc->createElement(ascii.c_str());
                     e->setAttribute(twoByte.c_str(), u"v");
                     e->setAttribute((u"x" + ascii).c_str(), u"w");
                     root->appendChild(e)->appendChild(doc->createElement(twoByte.c_str()));
                 }
         }},
        {"ValueOfTwoTextParts", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->setAttribute(u"v", u"first&");
             root->getAttributeNode(u"v")->appendChild(doc->createTextNode(u"<second"));
         }},
        {"ExplicitVersion10", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             doc->setXmlVersion(u"1.0");
             values(doc, root, {u"v"});
         }},
        {"ThreeThousandLevels", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             DOMElement* e = root;
             for (int i = 0; i < 3000; ++i)
                 e = static_cast<DOMElement*>(e->appendChild(doc->createElement(u"L")));
             e->setAttribute(u"v", u"<bottom>");
             root->appendChild(doc->createElement(u"After"));
         }},
        {"PastTheBufferWithMultiByteCharacters", Expect::Own,
         // Values of every length modulo 4 around a few hundred kilobytes,
         // so that the chunks end inside escapes and multi-byte characters.
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             const std::u16string pieces[] = {u"\U0001F600", u"\u00E9", u"\u4E00", u"&", u"\"", u"\n", u"a"};
             for (int i = 0; i < 40; ++i) {
                 std::u16string v;
                 for (int k = 0; k < 4000 + i; ++k)
                     v += pieces[(k * 7 + i) % 7];
                 DOMElement* e = doc->createElement(u"Chunk");
                 e->setAttribute(u"v", v.c_str());
                 root->appendChild(e);
             }
         }},

        {"EveryKindOfUnitAtEveryPlaceOfALongValue", Expect::Own,
         // The serializer copies plain ASCII eight units at a time: each
         // unit that ends such a run, and the bounds of the plain range, at
         // every place of values of 1 to 17 units, so at every place of a
         // block, in the tail after it, and right after a full one.
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             const std::u16string units[] = {u"&",      u"<",      u"\"",     u"\t",     u"\n",        u"\r",
                                             u">",      u"'",      u" ",      u"~",      u"\u007F",    u"\u0080",
                                             u"\u00FF", u"\u0100", u"\u07FF", u"\u0800", u"\u7FFF",    u"\u8000",
                                             u"\u8020", u"\uD7FF", u"\uE000", u"\uFFFD", u"\U0001F600"};
             for (const std::u16string& unit : units) {
                 for (std::size_t length = 1; length <= 17; ++length) {
                     for (std::size_t at = 0; at < length; ++at) {
                         std::u16string v(length - 1, u'x');
                         v.insert(at, unit);
                         DOMElement* e = doc->createElement(u"V");
                         e->setAttribute(u"v", v.c_str());
                         root->appendChild(e);
                     }
                 }
             }
         }},

        // Xerces' serializer alone writes these.
        {"TextNode", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) { root->appendChild(doc->createTextNode(u"t")); }},
        {"WhiteSpaceText", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) { root->appendChild(doc->createTextNode(u"\n  ")); }},
        {"Comment", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->appendChild(doc->createElement(u"E"))->appendChild(doc->createComment(u" c "));
         }},
        {"CdataSection", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->appendChild(doc->createCDATASection(u"a]]>b"));
         }},
        {"ProcessingInstruction", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->appendChild(doc->createProcessingInstruction(u"pi", u"data"));
         }},
        {"ProcessingInstructionAfterAnElement", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->appendChild(doc->createElement(u"E"));
             root->appendChild(doc->createProcessingInstruction(u"pi", u"data"));
         }},
        {"DocumentLevelComment", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             doc->insertBefore(doc->createComment(u"before the root"), root);
         }},
        {"NamespacedElement", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->appendChild(doc->createElementNS(u"urn:x", u"x:E"));
         }},
        {"ElementOfNoNamespaceMadeWithNS", Expect::Own,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->appendChild(doc->createElementNS(nullptr, u"E"));
         }},
        {"NamespacedAttribute", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) { root->setAttributeNS(u"urn:x", u"x:a", u"v"); }},
        {"NamespaceDeclaration", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) {
             root->setAttributeNS(XMLUni::fgXMLNSURIName, u"xmlns:x", u"urn:x");
         }},
        {"EntityReferenceInAValue", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->setAttribute(u"v", u"a");
             root->getAttributeNode(u"v")->appendChild(doc->createEntityReference(u"ent"));
         }},
        {"Standalone", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement*) { doc->setXmlStandalone(true); }},
        {"Version11", Expect::Declined,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement*) { doc->setXmlVersion(u"1.1"); }},

        // Declined late: a node it cannot write after a megabyte of output.
        {"CommentAfterAMegabyte", Expect::DeclinedLate,
         [](ZORVMiXMLWriter& w, DOMDocument* doc, DOMElement* root) {
             megabyte(w, root);
             root->appendChild(doc->createComment(u" the last "));
         }},
        {"TextDeepInTheLastElement", Expect::DeclinedLate,
         [](ZORVMiXMLWriter& w, DOMDocument* doc, DOMElement* root) {
             DOMElement* a = w.CreateChild(L"A", root);
             megabyte(w, a);
             DOMElement* last = w.CreateChild(L"B", w.CreateChild(L"A", a));
             last->appendChild(doc->createTextNode(u"t&<"));
         }},
        {"NamespacedAttributeOnTheLastElement", Expect::DeclinedLate,
         [](ZORVMiXMLWriter& w, DOMDocument*, DOMElement* root) {
             megabyte(w, root);
             w.CreateChild(L"Last", L"a", root)->setAttributeNS(u"urn:x", u"x:z", u"v");
         }},
        {"InvalidNameAfterAMegabyte", Expect::DeclinedLate,
         [](ZORVMiXMLWriter& w, DOMDocument* doc, DOMElement* root) {
             megabyte(w, root);
             // A name of XML 1.1 alone, made while the document said 1.1.
             doc->setXmlVersion(u"1.1");
             root->appendChild(doc->createElement(u"\U00010000x"));
             doc->setXmlVersion(u"1.0");
         }},

        // Characters XML 1.0 cannot carry.
        {"ControlCharacter", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             values(doc, root, {u"ok", u"a\u0001b"});
         }},
        {"NonCharacterFFFE", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) { values(doc, root, {u"\uFFFE"}); }},
        {"NonCharacterFFFF", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) { values(doc, root, {u"x\uFFFF"}); }},
        {"LoneHighSurrogateAtTheEnd", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) {
             const XMLCh v[] = {u'a', 0xD800, 0};
             root->setAttribute(u"v", v);
         }},
        {"HighSurrogateBeforeHighSurrogate", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) {
             const XMLCh v[] = {0xD800, 0xD800, 0xDC00, 0};
             root->setAttribute(u"v", v);
         }},
        {"LoneLowSurrogate", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) {
             const XMLCh v[] = {0xDC00, u'b', 0};
             root->setAttribute(u"v", v);
         }},
        {"LowSurrogateBeforeLowSurrogate", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) {
             const XMLCh v[] = {u'a', 0xDC00, 0xDC00, 0};
             root->setAttribute(u"v", v);
         }},
        {"ControlCharacterInsideAnEightUnitRun", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) { values(doc, root, {u"abcdefghij\u001Fklmnop"}); }},
        {"LoneLowSurrogateInsideAnEightUnitRun", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument*, DOMElement* root) {
             const XMLCh v[] = {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', 0xDC00, u'j', u'k', 0};
             root->setAttribute(u"v", v);
         }},
        {"NonCharacterAtTheEndOfAnEightUnitRun", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) { values(doc, root, {u"abcdefg\uFFFFhijklmnop"}); }},
        {"ControlCharacterInASecondTextPart", Expect::Raises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->setAttribute(u"v", u"fine");
             root->getAttributeNode(u"v")->appendChild(doc->createTextNode(u"\u001F"));
         }},
        // Xerces writes in document order and raises at the character,
        // whatever comes after it.
        {"UnwritableCharacterBeforeALateComment", Expect::Raises,
         [](ZORVMiXMLWriter& w, DOMDocument* doc, DOMElement* root) {
             values(doc, root, {u"a\u0001b"});
             megabyte(w, root);
             root->appendChild(doc->createComment(u" the last "));
         }},
        // Within one element the attributes are all looked at first: one
        // that only Xerces writes, after the character, makes the outcome
        // Xerces'.
        {"UnwritableCharacterThenNamespacedAttribute", Expect::DeclinedRaises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             DOMElement* e = doc->createElement(u"E");
             e->setAttribute(u"a", u"\u0002");
             e->setAttributeNS(u"urn:x", u"x:z", u"v");
             root->appendChild(e);
         }},
        {"UnwritableCharacterThenEntityReference", Expect::DeclinedRaises,
         [](ZORVMiXMLWriter&, DOMDocument* doc, DOMElement* root) {
             root->setAttribute(u"v", u"\uFFFF");
             root->getAttributeNode(u"v")->appendChild(doc->createEntityReference(u"ent"));
         }},
    };
    return table;
}

class SaveBytes : public ::testing::TestWithParam<Case> {};

TEST_P(SaveBytes, SameAsXercesPrettyPrinter)
{
    const Case& c = GetParam();
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    DOMDocument* doc = root->getOwnerDocument();
    c.build(w, doc, root);

    const Result expected = bare(doc);
    const bool xercesRaises = c.expect == Expect::Raises || c.expect == Expect::DeclinedRaises;
    ASSERT_EQ(expected.written, !xercesRaises) << expected.error;

    bool declined = false;
    const Result direct = own(doc, declined);
    EXPECT_EQ(declined, c.expect != Expect::Own && c.expect != Expect::Raises) << direct.error;
    switch (c.expect) {
    case Expect::Own:
        ASSERT_TRUE(direct.written) << direct.error;
        EXPECT_TRUE(direct.bytes == expected.bytes) << "own:\n"
                                                    << direct.bytes.substr(0, 2000) << "\nXerces:\n"
                                                    << expected.bytes.substr(0, 2000);
        break;
    case Expect::DeclinedLate:
        EXPECT_GT(direct.bytes.size(), 256u * 1024) << "declined before its first chunk: no restart to test";
        break;
    case Expect::Declined:
    case Expect::DeclinedRaises: break;
    case Expect::Raises: EXPECT_EQ(direct.error, expected.error); break;
    }

    // Through Save: the same bytes in the file, or the same exception.
    const std::string path = zorv::test::tempPath(std::string("save-bytes-") + c.name + ".xml");
    try {
        w.Save(zorv::test::wide(path));
        ASSERT_TRUE(expected.written) << "Save succeeded, Xerces raised " << expected.error;
        const std::string saved = zorv::test::readFile(path);
        EXPECT_TRUE(saved == expected.bytes) << "saved:\n" << saved.substr(0, 2000);
        if (c.expect == Expect::Own) {
            EXPECT_EQ(zorv::test::parseFile(path), asNode(root));
        }
    } catch (const DOMLSException& e) {
        EXPECT_EQ(describe(e), expected.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveBytes, ::testing::ValuesIn(cases()), zorv::test::ByName());

// The format itself, spelled out once: the declaration, LF, two spaces a
// level, a blank line around each of the root's children, attributes in the
// DOM's order (sorted by name), empty elements closed in their start tag.
TEST(SaveBytesFormat, WriterDocument)
{
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    DOMElement* a = w.CreateChild(L"A", root);
    DOMElement* b = w.CreateChild(L"B", a);
    b->setAttribute(u"z", u"1");
    b->setAttribute(u"m", u"a\tb");
    w.CreateChild(L"Leaf", L"<&>", b);
    w.CreateChild(L"C", root);
    const std::string path = zorv::test::tempPath("save-bytes-format.xml");
    w.Save(zorv::test::wide(path));
    EXPECT_EQ(zorv::test::readFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                                          "<Document>\n"
                                          "\n"
                                          "  <A>\n"
                                          "    <B m=\"a&#x9;b\" z=\"1\">\n"
                                          "      <Leaf Value=\"&lt;&amp;>\"/>\n"
                                          "    </B>\n"
                                          "  </A>\n"
                                          "\n"
                                          "  <C/>\n"
                                          "\n"
                                          "</Document>\n");
}

} // namespace
