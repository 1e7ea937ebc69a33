// SPDX-License-Identifier: Apache-2.0
// The typed API and the reader: the same bytes as the classic writer, the
// round trip of every golden document, the reader's refusals, and the one
// exception family.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "EveryKind.h"
#include "Pmi.h"
#include "SchemaCheck.h"
#include "TestSupport.h"
#include "format/Vocabulary.h"

namespace fs = std::filesystem;
namespace pmi = zorv::pmi;
// Expands to a using-directive for the Xerces namespace, whose real name carries the library's
// version. DOMElement, XercesDOMParser, DefaultHandler and the other Xerces types below are
// therefore written without a prefix.
XERCES_CPP_NAMESPACE_USE

namespace {

// The bytes come from a real file, not from memory, so the whole save path is compared. The file
// stays where it was written: ReadsEveryKindOfItemBackAsItsType asks tempPath for the same name
// again and validates what this call left there. Two documents needed at once therefore want two
// names.
std::string bytesOf(const pmi::Document& d, const std::string& name, double scale = 1.0)
{
    const std::string path = zorv::test::tempPath(name);
    pmi::save(d, path, scale);
    return zorv::test::readFile(path);
}

// The counterpart of bytesOf for a classic writer. The scale is missing here because a writer gets
// it at construction, while pmi::save takes it with the call.
std::string savedBytes(ZORVMiXMLWriter& w, const std::string& name)
{
    const std::string path = zorv::test::tempPath(name);
    w.Save(path);
    return zorv::test::readFile(path);
}

// Looks at the top-level items alone. Something nested in a presentation, in a tolerance's
// attachments or in a capture's views is not counted, so a count of zero Nodes speaks only of the
// items under the root.
template <class T>
std::size_t count(const pmi::Document& d)
{
    return static_cast<std::size_t>(
        std::count_if(d.items.begin(), d.items.end(), [](const pmi::Item& i) { return std::holds_alternative<T>(i); }));
}

// The README's usage, through the typed API: model in metres, file in mm.
pmi::Document usageDocument()
{
    // Lengths are in metres, so a save at scale 1000 gives millimetres: the value 0.025 becomes 25
    // and the lower limit -0.00005 becomes -0.05. Each item here has its twin in usageClassic, in
    // the same order; a change to one needs the same change in the other, or the byte comparison
    // fails.
    pmi::Document doc;
    pmi::Dimension dim;
    dim.name = "DIM-1";
    dim.mainType = ZORVPMIDimensionMainType_Diameter;
    dim.subType = ZORVPMIDimensionType_Diameter;
    dim.value = 0.025;
    dim.upperLimit = 0.0001;
    dim.lowerLimit = -0.00005;
    dim.precision = 2;
    dim.upperText = "+0.1";
    dim.lowerText = "-0.05";
    // The literal is cut after each escape because a hexadecimal escape takes every hex digit that
    // follows. Written in one piece, \x98 would run on into the 25 and no longer name a single
    // byte.
    dim.note = "\xC3\x98"
               "25 \xC2\xB1"
               "0.1";
    dim.validity = 1;
    pmi::DisplayInformation info;
    // Point, plane normal and primary direction, in that order; usageClassic passes the same nine
    // numbers as one flat array. Only the point is a length: at scale 1000 its x of 0.1 is written
    // as 100, while the normal keeps its 1.
    info.placement = pmi::Placement{{0.1, 0.02, 0.0}, {0, 0, 1}, {1, 0, 0}};
    // Head first, then tail. The reader test relies on this order when it expects a tail x of 80,
    // which is 0.08 at scale 1000.
    info.leaders.push_back(pmi::Leader{{0.1, 0.02, 0.0}, {0.08, 0.01, 0.0}});
    dim.presentation.emplace_back(info);
    dim.presentation.emplace_back(pmi::DimensionLine{{0.0875, 0.0, 0.0}, {0.1125, 0.0, 0.0}});
    doc.items.emplace_back(dim);

    pmi::GeometricTolerance tol;
    tol.type = ZORVPMIToleranceType_Position;
    tol.valueType = ZORVPMIToleranceValueType_Diameter;
    tol.magnitude = 0.00005;
    tol.modifier1 = ZORVPMIToleranceModifier_MaximumMaterial;
    tol.note = "\xE2\x8C\x96 A B";
    tol.semantic = true;
    tol.composites.push_back(pmi::CompositeTolerance{ZORVPMIToleranceValueType_Diameter, 0.00002, 0.01, 0.005,
                                                     ZORVPMIToleranceModifier_None});
    pmi::DatumTarget target;
    target.type = ZORVPMIDatumTargetType_Point;
    target.name = "A1";
    target.position1 = pmi::Vector3{0.01, 0.02, 0.0};
    // Display information with leaders but no placement. The classic side expresses this by a null
    // information element in its call of WritePMILeaderInfo.
    tol.attached.emplace_back(pmi::DisplayInformation{std::nullopt, {pmi::Leader{{0, 0, 0}, {0.01, 0.01, 0}}}});
    tol.attached.emplace_back(target);
    doc.items.emplace_back(tol);

    pmi::Roughness r;
    r.fieldCount = 2;
    // The second field is empty on purpose: an empty text must still be written and come back as a
    // field of its own, which the reader test checks by the count of two and the empty text.
    r.fields = {{1, "Ra 1.6"}, {2, ""}};
    r.footers.push_back(pmi::RoughnessFooter{ZORVPMIRoughnessApplicabilityType_SpecifiedSurface,
                                             ZORVPMIRoughnessObtentionType_MachiningMandatory, 1});
    doc.items.emplace_back(r);
    doc.items.emplace_back(pmi::Text{"NOTE 1", {}});
    doc.items.emplace_back(pmi::FlagNote{"", {}});

    pmi::Capture cap;
    cap.name = "Front";
    cap.current = true;
    cap.hiddenTexts = {"hidden"};
    pmi::Camera cam;
    cam.name = "Front camera";
    cam.type = ZORVPMICameraType_Orthographic;
    cam.viewAngle = 30;
    cam.zoom = 1;
    // Four triples that usageClassic passes as one array of twelve numbers, in the same order.
    cam.vectors = pmi::CameraVectors{{0, -1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cap.views.emplace_back(cam);
    cap.views.emplace_back(pmi::ClippingPlane{{0, 0, 0.01}, {0, 0, 1}});
    doc.items.emplace_back(cap);
    return doc;
}

// The same document through the classic operations.
void usageClassic(ZORVMiXMLWriter& w)
{
    // The calls follow the order of the typed document's items and of the parts within each item,
    // since the order of the elements shows in the bytes. An element that is made without a parent
    // argument is attached by AppendChild; operations that are given a parent attach their result
    // themselves.
    DOMElement* root = w.GetRootElement();
    DOMElement* dim = w.WriteDimensionInfo(zorv::test::Z("DIM-1"), false, ZORVPMIDimensionMainType_Diameter,
                                           ZORVPMIDimensionType_Diameter, 0.025, 0.0001, -0.00005, 2,
                                           zorv::test::Z("+0.1"), zorv::test::Z("-0.05"),
                                           zorv::test::Z("\xC3\x98"
                                                         "25 \xC2\xB1"
                                                         "0.1"),
                                           1);
    ZORVMiXMLWriter::AppendChild(root, dim);
    double display[9] = {0.1, 0.02, 0.0, 0, 0, 1, 1, 0, 0};
    DOMElement* info = w.WritePMIDisplayInfo(display, dim);
    double leader[6] = {0.1, 0.02, 0.0, 0.08, 0.01, 0.0};
    w.WritePMILeaderInfo(leader, info, dim);
    double line[6] = {0.0875, 0.0, 0.0, 0.1125, 0.0, 0.0};
    w.WriteDimensionExtremetiesInfo(line, dim);

    const std::wstring note = zorv::test::wide("\xE2\x8C\x96 A B");
    DOMElement* tol = w.WriteGeomtolAttributeInfo(ZORVPMIToleranceType_Position, ZORVPMIToleranceValueType_Diameter,
                                                  0.00005, 0, 0, 0, ZORVPMIToleranceModifier_MaximumMaterial,
                                                  ZORVPMIToleranceModifier_None, 0, 0, false, note.c_str(), 1);
    ZORVMiXMLWriter::AppendChild(root, tol);
    w.WriteCompositeGeomtolInfo(true, ZORVPMIToleranceValueType_Diameter, 0.00002, 0.01, 0.005,
                                ZORVPMIToleranceModifier_None, tol);
    // Stands for the std::nullopt placement of the typed document: there is no display information
    // to hang the leader on, so the tolerance itself is passed as the parent.
    DOMElement* none = nullptr;
    double tolLeader[6] = {0, 0, 0, 0.01, 0.01, 0};
    w.WritePMILeaderInfo(tolLeader, none, tol);
    double p1[3] = {0.01, 0.02, 0.0};
    // The null second point matches the typed target, which sets position1 and leaves the other
    // position unset.
    w.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, zorv::test::Z(""), zorv::test::Z("A1"), p1, nullptr, tol);

    DOMElement* r = w.CreateRoughnessElement();
    ZORVMiXMLWriter::AppendChild(root, r);
    w.WriteNumberOfFieldsInRoughness(r, 2);
    w.WriteRoughnessFieldInfo(r, 1, zorv::test::Z("Ra 1.6"));
    w.WriteRoughnessFieldInfo(r, 2, zorv::test::Z(""));
    w.WriteRoughnessFooterInfo(r, ZORVPMIRoughnessApplicabilityType_SpecifiedSurface,
                               ZORVPMIRoughnessObtentionType_MachiningMandatory, 1);
    ZORVMiXMLWriter::AppendChild(root, w.WriteTextInfo(zorv::test::Z("NOTE 1")));
    ZORVMiXMLWriter::AppendChild(root, w.WriteFlagNoteInfo(zorv::test::Z("")));

    DOMElement* cap = w.WriteCaptureInfo(zorv::test::Z("Front"), false, true, zorv::test::Z("hidden"));
    ZORVMiXMLWriter::AppendChild(root, cap);
    ZORVPMICameraType type = ZORVPMICameraType_Orthographic;
    double camera[12] = {0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    double angle = 30, zoom = 1;
    w.WriteCameraInfo(zorv::test::Z("Front camera"), type, camera, angle, zoom, cap);
    double plane[6] = {0, 0, 0.01, 0, 0, 1};
    w.WriteClippingPlaneInfo(cap, plane);
}

// ---- Writing ---------------------------------------------------------------------

TEST(TypedApi, WritesTheBytesOfTheClassicOperations)
{
    // Scale 1 shows that the values are passed through alike, scale 1000 that both ways scale the
    // same numbers: lengths are multiplied, directions are not. A difference in either would show
    // as different bytes.
    for (const double scale : {1.0, 1000.0}) {
        ZORVMiXMLWriter classic(scale);
        usageClassic(classic);
        const std::string expected = savedBytes(classic, "classic.xml");
        EXPECT_EQ(bytesOf(usageDocument(), "typed.xml", scale), expected) << "scale " << scale;
        // The classic writer that the typed API hands out holds the same.
        ZORVMiXMLWriter handed = pmi::classicWriter(usageDocument(), scale);
        EXPECT_EQ(savedBytes(handed, "handed.xml"), expected);
    }
}

TEST(TypedApi, BuildsInTheSchemasOrderAndValidates)
{
    // Equal bytes alone would not show that the order of elements is right, as both ways of
    // writing could share a mistake. Here the schema is the judge.
    ZORVMiXMLWriter w = pmi::classicWriter(usageDocument(), 1000);
    zorv::test::saveValidateAndParse(w, "typed-valid.xml");
}

TEST(TypedApi, RefusesTextsThatAreNotUtf8)
{
    // Three kinds of refused text: a lead byte without its continuation, an embedded zero, and the
    // three-byte form of the surrogate U+D800, which UTF-8 forbids. The length 3 is needed for the
    // second, since the constructor would otherwise stop at the zero and give a plain "a".
    for (const std::string& bad : {std::string("\xC3"), std::string("a\0b", 3), std::string("\xED\xA0\x80")}) {
        pmi::Document d;
        d.items.emplace_back(pmi::Text{bad, {}});
        // The refusal comes while the writer is being built, before there is any file to save.
        EXPECT_THROW(pmi::classicWriter(d), std::invalid_argument);
    }
}

TEST(TypedApi, AnUnwritableCharacterFailsTheSaveAsAStdException)
{
    pmi::Document d;
    // U+0001 is valid UTF-8, so it passes the check on building the tree, but XML 1.0 has no way
    // to write it, not even as a character reference. The error thus arises only on serialising.
    // The literal is cut because b is a hex digit and would turn the escape into 0x1B.
    d.items.emplace_back(pmi::Text{"a\x01"
                                   "b",
                                   {}});
    try {
        pmi::save(d, zorv::test::tempPath("unwritable.xml"));
        FAIL() << "no exception";
    } catch (const DOMLSException& e) {
        // Xerces' DOMLSException is not a std::exception. The cast goes sideways through the
        // thrown object and succeeds only if its actual type derives from both, so a caller may
        // catch it under either name.
        const auto* family = dynamic_cast<const std::exception*>(&e);
        ASSERT_NE(family, nullptr);
        EXPECT_NE(std::string(family->what()).find("ZORVMiXMLWriter::Save: cannot write"), std::string::npos);
    }
}

// ---- Round trip ------------------------------------------------------------------------

// The bytes the library writes for a document: the golden file's elements
// and attributes imported into a writer (its comments left out) and saved.
std::string libraryBytes(const std::string& golden, const std::string& name)
{
    // Being declared before the parser, the writer is also destroyed after it, so the platform
    // outlives the parser and the document the parser owns.
    ZORVMiXMLWriter w(1.0); // holds the XML platform for the parser too
    XercesDOMParser parser;
    // Without namespace processing, names are taken as written and an xmlns attribute is an
    // ordinary one, which the plain setAttribute below can copy.
    parser.setDoNamespaces(false);
    parser.parse(golden.c_str());
    DOMElement* root = w.GetRootElement();
    DOMDocument* doc = root->getOwnerDocument();
    const DOMElement* from = parser.getDocument()->getDocumentElement();
    DOMNamedNodeMap* attrs = from->getAttributes();
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
        root->setAttribute(attrs->item(i)->getNodeName(), attrs->item(i)->getNodeValue());
    // A node belongs to the document that made it, and appending it to another is an error;
    // importNode makes a deep copy owned by the writer's document. The source tree is left as it
    // was, so stepping on to the next sibling stays valid. Other node types directly under the
    // root, comments among them, are not copied.
    for (DOMNode* c = from->getFirstChild(); c != nullptr; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE || c->getNodeType() == DOMNode::TEXT_NODE)
            root->appendChild(doc->importNode(c, true));
    // Comments go, and the white space of the file's own layout.
    std::vector<DOMNode*> drop;
    // The deep copies bring nested comments and layout along, so the whole tree below the root is
    // walked. Text that holds more than white space stays, and makes the round trip test take its
    // refusal branch.
    DOMTreeWalker* walker = doc->createTreeWalker(root, DOMNodeFilter::SHOW_COMMENT | DOMNodeFilter::SHOW_TEXT, nullptr,
                                                  true);
    for (DOMNode* n = walker->nextNode(); n != nullptr; n = walker->nextNode())
        if (n->getNodeType() == DOMNode::COMMENT_NODE ||
            zorv::test::utf8(n->getNodeValue()).find_first_not_of(" \n\t\r") == std::string::npos)
            drop.push_back(n);
    walker->release();
    // Removal waits until the walk is over, because taking out the walker's current node would cut
    // it off from the rest of the tree. removeChild hands the node back without freeing it, hence
    // the release.
    for (DOMNode* n : drop)
        n->getParentNode()->removeChild(n)->release();
    return savedBytes(w, name);
}

std::vector<std::string> goldenDocuments()
{
    // Documents that break the schema are taken too, since the reader need not refuse them for
    // that. The directory iterator gives entries in no fixed order, so the paths are sorted to
    // keep the order of the test cases the same on every machine.
    std::vector<std::string> paths;
    for (const char* kind : {"valid", "invalid"})
        for (const auto& entry : fs::directory_iterator(fs::path(ZORV_SCHEMA_DOCUMENTS) / kind))
            if (entry.path().extension() == ".xml")
                paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One parameter of the round trip test. The name serves in the test's name and in the names of its
// temporary files, so it must be unique and free of path separators.
struct GoldenCase {
    std::string name;
    std::string path;
};
// GoogleTest finds this function through the argument's type and prints the case by its name,
// instead of dumping the struct's bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (const std::string& p : goldenDocuments()) {
        const fs::path path(p);
        // For example valid/flag-note.xml becomes valid_flag_note. GoogleTest wants only letters,
        // digits and underscores in a name. The folder comes first because the test reads the
        // prefix "valid_" to decide how strict to be. Two files that differ only in punctuation
        // would get the same name.
        std::string name = path.parent_path().filename().string() + "_" + path.stem().string();
        // The cast matters: isalnum is undefined for a negative value, which a byte above 0x7F has
        // where char is signed.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        cases.push_back({name, p});
    }
    return cases;
}

class GoldenRoundTrip : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRoundTrip, SaveOfReadGivesTheSameBytes)
{
    const GoldenCase& c = GetParam();
    // The golden file itself is no fair yardstick, as its comments and layout are lost on reading.
    // It is first brought into the form that the library writes, and that form must then survive
    // reading and saving unchanged.
    const std::string f = libraryBytes(c.path, "golden-" + c.name + ".xml");
    // Data are never text content: the library's own operations write none,
    // and the reader refuses it where a document has some.
    if (f.find(">text<") != std::string::npos) {
        EXPECT_THROW(pmi::readMemory(f), pmi::Error);
        return;
    }
    // Texts that are no number ("infinity", a blank after the digits) come
    // back when kept; a valid document has none, and reads by default.
    pmi::Limits keep;
    keep.keepNonNumbers = true;
    const pmi::Document d = pmi::readMemory(f, keep);
    const std::string again = bytesOf(d, "golden-again-" + c.name + ".xml");
    EXPECT_EQ(again, f);
    // The search with position 0 is a test for the start of the string: "invalid_..." does contain
    // "valid_", but not at the start, so it does not match. A valid document must also read under
    // the default limits, which refuse texts that are no number.
    if (c.name.rfind("valid_", 0) == 0) {
        EXPECT_NO_THROW(pmi::readMemory(f)) << c.name;
    }
    // And the same items again, each of the same type.
    const pmi::Document back = pmi::readMemory(again, keep);
    // An assertion, not an expectation, because the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(back.items.size(), d.items.size());
    for (std::size_t i = 0; i < d.items.size(); ++i)
        EXPECT_EQ(back.items[i].index(), d.items[i].index()) << "item " << i;
    // A valid document is read into typed items, but for what the writers
    // never write (an empty Tol_AlphaNum_Uval, a hand-padded value).
    if (c.name.rfind("valid_", 0) == 0 && c.name != "valid_dimension") {
        EXPECT_EQ(count<pmi::Node>(d), 0u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRoundTrip, testing::ValuesIn(goldenCases()), zorv::test::ByName());

TEST(Reader, GivesTheValuesAsTheFileHoldsThem)
{
    // The file is saved at scale 1000 and the reader does not scale back, so the values expected
    // below are in millimetres: 0.025 was given, 25 is read.
    const pmi::Document d = pmi::readMemory(bytesOf(usageDocument(), "values.xml", 1000));
    // Dimension, tolerance, roughness, text, flag note and capture, in that order; the fixed
    // indexes 0, 1, 2 and 5 below depend on it.
    ASSERT_EQ(d.items.size(), 6u);
    const auto& dim = std::get<pmi::Dimension>(d.items[0]);
    EXPECT_EQ(dim.name, "DIM-1");
    EXPECT_DOUBLE_EQ(dim.value, 25.0);
    EXPECT_DOUBLE_EQ(dim.lowerLimit, -0.05);
    EXPECT_EQ(dim.note, "\xC3\x98"
                        "25 \xC2\xB1"
                        "0.1");
    // An empty text means that formatting the value gives the file's text back, so nothing had to
    // be kept beside the number.
    EXPECT_TRUE(dim.value.text().empty());
    ASSERT_EQ(dim.presentation.size(), 2u);
    const auto& info = std::get<pmi::DisplayInformation>(dim.presentation[0]);
    ASSERT_TRUE(info.placement.has_value());
    EXPECT_DOUBLE_EQ(info.placement->point.x, 100.0);
    EXPECT_DOUBLE_EQ(info.placement->planeNormal.z, 1.0);
    ASSERT_EQ(info.leaders.size(), 1u);
    EXPECT_DOUBLE_EQ(info.leaders[0].tail.x, 80.0);
    const auto& tol = std::get<pmi::GeometricTolerance>(d.items[1]);
    EXPECT_TRUE(tol.semantic);
    EXPECT_EQ(tol.composites.size(), 1u);
    ASSERT_EQ(tol.attached.size(), 2u);
    EXPECT_EQ(std::get<pmi::DatumTarget>(tol.attached[1]).name, "A1");
    const auto& r = std::get<pmi::Roughness>(d.items[2]);
    EXPECT_EQ(r.fieldCount, 2);
    ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields[1].text, "");
    const auto& cap = std::get<pmi::Capture>(d.items[5]);
    EXPECT_TRUE(cap.current);
    EXPECT_FALSE(cap.hidden);
    ASSERT_EQ(cap.views.size(), 2u);
    EXPECT_DOUBLE_EQ(std::get<pmi::Camera>(cap.views[0]).viewAngle, 30.0);
}

TEST(Reader, KeepsANumbersTextWhereFormattingWouldNotGiveItBack)
{
    // The three coordinates of the point are three cases. "1.5" is a number but would be written
    // as fifteen characters with eight decimals, so its text must be kept. The padded 2.00000000
    // is already in that form and needs no text. "abc" is not a number at all.
    const std::string xml = "<Document><Text_Annotation><Text Value=\"t\"/><Display_Information>"
                            "<Display_Point X=\"1.5\" Y=\"     2.00000000\" Z=\"abc\"/>"
                            "<Display_Plane_Normal X=\"     0.00000000\" Y=\"     0.00000000\" Z=\"     1.00000000\"/>"
                            "<Primary_Direction X=\"     1.00000000\" Y=\"     0.00000000\" Z=\"     0.00000000\"/>"
                            "</Display_Information></Text_Annotation></Document>";
    EXPECT_THROW(pmi::readMemory(xml), pmi::Error); // "abc" is no number
    pmi::Limits keep;
    keep.keepNonNumbers = true;
    const pmi::Document d = pmi::readMemory(xml, keep);
    const auto& p = std::get<pmi::Text>(d.items.at(0)).displays.at(0).placement->point;
    EXPECT_EQ(p.x.text(), "1.5");
    EXPECT_DOUBLE_EQ(p.x, 1.5);
    EXPECT_TRUE(p.x.isNumber());
    EXPECT_EQ(p.y.text(), "");
    EXPECT_EQ(p.z.text(), "abc");
    EXPECT_FALSE(p.z.isNumber());
    // The value of a non-number is NaN, so NaN alone cannot tell it from a genuine one; isNumber
    // makes the difference.
    EXPECT_TRUE(std::isnan(p.z.value()));
    // A copy is no number either; the value alone, given to a Real, is an
    // ordinary NaN.
    const pmi::Real copy = p.z;
    EXPECT_FALSE(copy.isNumber());
    EXPECT_TRUE(pmi::Real(p.z.value()).isNumber());
    // Neither a NaN nor a text beside it makes a Real a non-number, not even both together. That
    // mark comes from reading, and code that builds a Real from parts does not get it.
    EXPECT_TRUE(pmi::Real::withText(p.z.value(), "x").isNumber());
    // At scale 1 the texts come back; scaled, the values are formatted.
    const std::string same = bytesOf(d, "kept-text.xml");
    EXPECT_NE(same.find("X=\"1.5\""), std::string::npos);
    EXPECT_NE(same.find("Z=\"abc\""), std::string::npos);
    // Scaling by 2 turns 1.5 into 3, so the kept text no longer fits the value and the usual
    // fifteen-character form is written instead.
    const std::string scaled = bytesOf(d, "kept-text-scaled.xml", 2.0);
    EXPECT_NE(scaled.find("X=\"     3.00000000\""), std::string::npos) << scaled;
}

TEST(Reader, KeepsElementsOutsideTheVocabularyInTheirPlace)
{
    // Three items are built: a known one, an element of a foreign name, and a dimension with a
    // child too many. The foreign one has a non-ASCII attribute name and an ampersand in its
    // value, so encoding and escaping are tried on the way out and in.
    ZORVMiXMLWriter w(1.0);
    DOMElement* root = w.GetRootElement();
    ZORVMiXMLWriter::AppendChild(root, w.WriteTextInfo(zorv::test::Z("a")));
    DOMElement* mine = w.CreateChild(zorv::test::Z("Vendor_Data"), zorv::test::Z("\xCE\xB1"), zorv::test::Z("x & y"),
                                     root);
    w.CreateChild(zorv::test::Z("Inner"), mine);
    DOMElement* dim = w.WriteDimensionInfo(zorv::test::Z(""), false, ZORVPMIDimensionMainType_Length,
                                           ZORVPMIDimensionType_Length, 1, 0, 0, 0, zorv::test::Z(""),
                                           zorv::test::Z(""), zorv::test::Z(""), 0);
    ZORVMiXMLWriter::AppendChild(root, dim);
    w.CreateChild(zorv::test::Z("Extra"), zorv::test::Z("1"), dim); // no longer the writers' shape: kept whole
    ZORVMiXMLWriter::DOMElement_SetAttribute(root, zorv::test::Z("version"), zorv::test::Z("2"));
    const std::string f = savedBytes(w, "foreign.xml");

    const pmi::Document d = pmi::readMemory(f);
    ASSERT_EQ(d.items.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<pmi::Text>(d.items[0]));
    const auto& node = std::get<pmi::Node>(d.items[1]);
    EXPECT_EQ(node.name, "Vendor_Data");
    ASSERT_EQ(node.attributes.size(), 1u);
    EXPECT_EQ(node.attributes[0].name, "\xCE\xB1");
    EXPECT_EQ(node.attributes[0].value, "x & y");
    // The surplus child turns the whole annotation into a Node. Reading it as a Dimension would
    // lose that child, and the comparison of bytes at the end would fail.
    EXPECT_EQ(std::get<pmi::Node>(d.items[2]).name, "Dimension_Annotation");
    ASSERT_EQ(d.rootAttributes.size(), 1u);
    EXPECT_EQ(bytesOf(d, "foreign-again.xml"), f);
}

TEST(Reader, StreamsItemsWithTheirPlace)
{
    struct Counter : pmi::Sink {
        std::vector<std::uint64_t> lines;
        // The line belongs to the item's start tag, and the item itself is dropped: a streaming
        // sink need not store what it is handed.
        void item(pmi::Item&&, std::uint64_t line, std::uint64_t) override { lines.push_back(line); }
    } sink;
    pmi::streamMemory(bytesOf(usageDocument(), "stream.xml", 1000), sink);
    ASSERT_EQ(sink.lines.size(), 6u);
    EXPECT_EQ(sink.lines[0], 4u); // after the declaration, the root and its blank line
    EXPECT_TRUE(std::is_sorted(sink.lines.begin(), sink.lines.end()));
}

// Every kind of item that the format's table allows under the root comes
// back as its type, never as a Node: a reader that does not know a kind
// fails here, where the bytes of the round trip would still be the same.
TEST(Reader, ReadsEveryKindOfItemBackAsItsType)
{
    const std::string xml = zorv::test::everyKindDocument();
    struct Kinds : pmi::Sink {
        std::set<pmi::Element> seen;
        // The set is filled from element(), so the sink has to ask for the places.
        bool wantsPlaces() const override { return true; }
        void element(const pmi::Place& place) override
        {
            // The root has depth 1, so depth 2 means the items themselves; the elements inside
            // them are left out of the set.
            if (place.depth == 2)
                seen.insert(place.element);
        }
        void item(pmi::Item&&, std::uint64_t, std::uint64_t) override {}
    } kinds;
    pmi::streamMemory(xml, kinds);
    // The expected number is taken from the format's table instead of being written out, so a kind
    // added there makes this test fail until the document and the reader cover it. With as many
    // distinct kinds seen as the table has, and as many items read, each kind occurs exactly once.
    const auto& root = *zorv::detail::vocab::contentOf(pmi::Element::Document);
    ASSERT_EQ(kinds.seen.size(), root.childCount);

    const pmi::Document doc = pmi::readMemory(xml);
    ASSERT_EQ(doc.items.size(), root.childCount);
    for (std::size_t i = 0; i < doc.items.size(); ++i)
        EXPECT_FALSE(std::holds_alternative<pmi::Node>(doc.items[i]))
            << pmi::info(root.children[i].element).name << " is read as a Node";
    const std::string saved = bytesOf(doc, "every-kind.xml");
    // Validates the file that bytesOf has just written under this name, so it has to come after
    // that call.
    EXPECT_EQ(zorv::test::schemaErrors(zorv::test::tempPath("every-kind.xml")), "");
    const pmi::Document back = pmi::readMemory(saved);
    ASSERT_EQ(back.items.size(), doc.items.size());
    for (std::size_t i = 0; i < doc.items.size(); ++i)
        EXPECT_EQ(back.items[i].index(), doc.items[i].index()) << pmi::info(root.children[i].element).name;
    EXPECT_EQ(bytesOf(back, "every-kind-again.xml"), saved);
}

// Every element's place, the elements of an item before the item; paths
// number the elements that may repeat among their same-named siblings, and
// the reader's own parse and a caller's parse through an Assembler agree.
TEST(Reader, GivesEveryElementsPlaceBeforeItsItem)
{
    // Turns the calls into one list of texts, so that their order is compared along with their
    // content. An element becomes path, line and depth, as in "/Document/Vendor 9:2 ?", where the
    // question mark shows a name outside the vocabulary.
    struct Places : pmi::Sink {
        std::vector<std::string> events;
        bool wantsPlaces() const override { return true; }
        void element(const pmi::Place& p) override
        {
            events.push_back(std::string(p.path) + " " + std::to_string(p.line) + ":" + std::to_string(p.depth) +
                             (p.element == pmi::Element::Unknown ? " ?" : ""));
        }
        void item(pmi::Item&& item, std::uint64_t line, std::uint64_t) override
        {
            // By the type's name: a kind added to Item moves the indexes.
            const std::string kind = std::holds_alternative<pmi::Text>(item)   ? "Text"
                                     : std::holds_alternative<pmi::Node>(item) ? "Node"
                                                                               : std::to_string(item.index());
            events.push_back("item " + kind + " at " + std::to_string(line));
        }
    };
    const std::string xml = "<Document>\n<Text_Annotation>\n<Text Value=\"a\"/>\n<Display_Information>\n"
                            "<Leader_Head_Point X=\"1\" Y=\"2\" Z=\"3\"/><Leader_Tail_Point X=\"1\" Y=\"2\" Z=\"3\"/>\n"
                            "<Leader_Head_Point X=\"1\" Y=\"2\" Z=\"3\"/><Leader_Tail_Point X=\"1\" Y=\"2\" Z=\"3\"/>\n"
                            "</Display_Information>\n</Text_Annotation>\n<Vendor/>\n<Text_Annotation/>\n</Document>\n";
    Places own;
    pmi::streamMemory(xml, own);
    const std::vector<std::string> expected = {
        "/Document 1:1",
        "/Document/Text_Annotation[1] 2:2",
        "/Document/Text_Annotation[1]/Text 3:3",
        "/Document/Text_Annotation[1]/Display_Information[1] 4:3",
        "/Document/Text_Annotation[1]/Display_Information[1]/Leader_Head_Point[1] 5:4",
        "/Document/Text_Annotation[1]/Display_Information[1]/Leader_Tail_Point[1] 5:4",
        "/Document/Text_Annotation[1]/Display_Information[1]/Leader_Head_Point[2] 6:4",
        "/Document/Text_Annotation[1]/Display_Information[1]/Leader_Tail_Point[2] 6:4",
        "item Text at 2",
        "/Document/Vendor 9:2 ?",
        "item Node at 9",
        "/Document/Text_Annotation[2] 10:2",
        "item Node at 10", // a text annotation without its text
    };
    EXPECT_EQ(own.events, expected);

    // The same events from a parse of the test's own, handed on.
    struct Feed : DefaultHandler {
        pmi::Assembler assembler;
        const Locator* locator = nullptr;
        explicit Feed(pmi::Sink& s) : assembler(s) {}
        // A SAX parser hands over the locator once, before the first element. It follows the
        // parser's position and is valid only during the parse, so it is asked anew for each
        // element.
        void setDocumentLocator(const Locator* const l) override { locator = l; }
        void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                          const Attributes& a) override
        {
            assembler.startElement(qname, a, locator->getLineNumber(), locator->getColumnNumber());
        }
        void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { assembler.endElement(); }
    };
    Places fed;
    // The block below ends before Terminate is called, so the reader, the input source and the
    // handler are gone by then. Xerces objects must not outlive the platform that their memory
    // comes from.
    XMLPlatformUtils::Initialize();
    {
        Feed feed(fed);
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        reader->setContentHandler(&feed);
        // The source reads the string's own buffer and makes no copy, so xml must live until the
        // parse is done. The last argument is only an identifier for the source.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "fed");
        reader->parse(source);
    }
    XMLPlatformUtils::Terminate();
    EXPECT_EQ(fed.events, expected);
}

// ---- Refusals ------------------------------------------------------------------------------

struct RefusedInput {
    // A document to refuse, with a part of the message and the place to be reported. Lines and
    // columns count from 1.
    std::string name;
    std::string xml;
    std::string message; // part of what()
    std::uint64_t line;
    std::uint64_t column;
};
void PrintTo(const RefusedInput& c, std::ostream* os) { *os << c.name; }

// Limits so low that short inputs pass them. The long inputs in refusedInputs are one past these,
// 101 characters against 100 or 21 against 20, so changing a number here shifts the cases and
// their columns.
pmi::Limits smallLimits()
{
    pmi::Limits l;
    l.maxDepth = 4;
    l.maxValueLength = 100;
    l.maxNameLength = 20;
    l.maxAttributes = 3;
    l.maxItemElements = 3;
    return l;
}

std::vector<RefusedInput> refusedInputs()
{
    // The root counts as depth 1, so d is at depth 5 and goes over the limit of 4. The column is
    // the one after its tag: 23 characters end there, giving 24. In the LargeItem case the
    // annotation counts itself: T with two children makes 3 and passes, while T, a, b and c make
    // 4, refused at c.
    const std::string deep = "<Document><a><b><c><d/></c></b></a></Document>";
    return {
        {"Doctype", "<!DOCTYPE Document [<!ENTITY a \"b\">]>\n<Document/>", "document type declaration", 1, 1},
        {"TooDeep", deep, "nested deeper than 4", 1, 24},
        {"LongValue", "<Document><T V=\"" + std::string(101, 'v') + "\"/></Document>",
         "the value of attribute 'V' is longer than 100 characters", 1, 121},
        {"LongName", "<Document><" + std::string(21, 'n') + "/></Document>", "element name longer than 20", 1, 35},
        {"LongAttributeName", "<Document><T " + std::string(21, 'n') + "=\"1\"/></Document>",
         "attribute name longer than 20", 1, 41},
        {"LargeItem", "<Document><T/><T><a/><a/></T><T><a/><b><c/></b></T></Document>",
         "annotation or capture of more than 3 elements", 1, 44},
        {"ManyAttributes", "<Document><T a=\"1\" b=\"1\" c=\"1\" d=\"1\"/></Document>", "more than 3 attributes", 1,
         33},
        {"TextContent", "<Document>\n  <T>text</T></Document>", "text content", 2, 10},
        {"Cdata", "<Document><![CDATA[x]]></Document>", "CDATA", 1, 24},
        {"ProcessingInstruction", "<Document><?pi x?></Document>", "processing instruction", 1, 19},
        {"OtherRoot", "<Part/>", "root element is 'Part'", 1, 8},
        {"NotWellFormed", "<Document>\n<a>\n</b></Document>", "not well-formed", 3, 3},
        {"Empty", "", "not well-formed", 1, 1},
        {"Cut", "<Document><a", "not well-formed", 1, 13},
        {"OverlongRun", "<Document><a b=\"" + std::string(2000, 'x'), "bytes without markup", 1, 1636},
    };
}

class RefusedRead : public testing::TestWithParam<RefusedInput> {};

TEST_P(RefusedRead, RaisesErrorWithItsPlace)
{
    const RefusedInput& c = GetParam();
    // Only pmi::Error is caught. An exception of another type escapes and fails the case, so
    // refusals that start in the XML parser must come out as this type as well.
    try {
        pmi::readMemory(c.xml, smallLimits());
        FAIL() << "no exception";
    } catch (const pmi::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        // The message has to begin with the called function and the source; a read from memory,
        // having no path, is named "memory".
        EXPECT_EQ(std::string(e.what()).rfind("zorv::pmi::readMemory: memory: ", 0), 0u) << e.what();
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_EQ(e.column(), c.column) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRead, testing::ValuesIn(refusedInputs()), zorv::test::ByName());

TEST(Reader, RefusesAMissingFileAndReadsAFileByItsUtf8Path)
{
    EXPECT_THROW(pmi::read(zorv::test::tempPath("no-such-file.xml")), pmi::Error);
    // Both save and read take the path as UTF-8, on Windows too, so the file must be found again
    // under the same bytes. The literal is cut because e is a hex digit and would join the escape
    // before it.
    const std::string path = zorv::test::tempPath("gr\xC3\xBC\xC3\x9F"
                                                  "e.xml");
    pmi::save(usageDocument(), path, 1000);
    EXPECT_EQ(pmi::read(path).items.size(), 6u);
}

TEST(Reader, ASinksExceptionReachesTheCaller)
{
    struct Throwing : pmi::Sink {
        // Throws from inside the parse, at the first item. The exception must pass through the
        // parser and the reader with its type intact, not come out as a reading error.
        void item(pmi::Item&&, std::uint64_t, std::uint64_t) override { throw std::logic_error("stop"); }
    } sink;
    EXPECT_THROW(pmi::streamMemory(bytesOf(usageDocument(), "sink.xml"), sink), std::logic_error);
}

// ---- One exception family -----------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define ZORV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// For compilers that report the sanitizer through __has_feature. The test is nested and not joined
// to the #elif, because a compiler without __has_feature could not parse the call even behind a
// false condition.
#define ZORV_TEST_ASAN 1
#endif
#endif

TEST(ExceptionFamily, RunningOutOfMemoryIsAStdBadAlloc)
{
#if defined(_WIN32) || defined(ZORV_TEST_ASAN)
    // AddressSanitizer reserves a huge range of addresses for its own records, so it cannot run
    // under the limit set below.
    GTEST_SKIP() << "needs an address-space limit (not under AddressSanitizer)";
#else
    // In a child, under a 400 MB address-space limit, a writer builds until
    // the memory runs out: the exception is a std::bad_alloc naming the
    // operation, and still the OutOfMemoryException Xerces' callers know.
    std::fflush(nullptr);
    // Both processes hold a copy of the output buffers after the fork, which is why they are
    // flushed first. The limit is set in the child alone, so the test program keeps its memory.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit limit{400u << 20, 400u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        int code = 3;
        try {
            ZORVMiXMLWriter w(1.0);
            // Converted once, ahead of the loop, so that the loop makes no strings of its own and
            // memory is used up by the writer's calls.
            const ZORVString text(zorv::test::Z(std::string(200, 'x')));
            DOMElement* root = w.GetRootElement();
            // Has no other exit than an exception.
            for (;;)
                ZORVMiXMLWriter::AppendChild(root, w.WriteTextInfo(text));
        } catch (const std::bad_alloc& e) {
            // Unwinding has already destroyed the writer, which was declared inside the try block,
            // so there is memory again for this string. Comparing with 0 demands that the message
            // begins with the operation's name.
            const bool named = std::string(e.what()).find("ZORVMiXMLWriter::WriteTextInfo: out of memory") == 0;
            const bool xerces = dynamic_cast<const OutOfMemoryException*>(&e) != nullptr;
            code = named && xerces ? 0 : 1;
        } catch (...) {
            code = 2;
        }
        // Ends the child at once, without static destructors, exit handlers or flushing. Returning
        // instead would let a second copy of the test program run on and report results.
        std::_Exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so this must hold before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not named or not an OutOfMemoryException; 2: not a std::bad_alloc";
#endif
}

TEST(ExceptionFamily, DomErrorsNameTheOperationAndTheCause)
{
    // Two writers own two separate documents. The first is asked to put a datum target under an
    // element of the second, which the DOM refuses.
    ZORVMiXMLWriter a(1.0), b(1.0);
    DOMElement* theirs = b.CreateChild(zorv::test::Z("Theirs"), b.GetRootElement());
    try {
        a.WriteDatumTargetInfo(ZORVPMIDatumTargetType_Point, zorv::test::Z(""), zorv::test::Z(""), nullptr, nullptr,
                               theirs);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        // As with the failed save, the thrown object belongs to both families: caught here as a
        // std::invalid_argument, it still gives Xerces' callers the DOMException and its code.
        const auto* dom = dynamic_cast<const DOMException*>(&e);
        ASSERT_NE(dom, nullptr);
        EXPECT_EQ(dom->code, DOMException::WRONG_DOCUMENT_ERR);
        EXPECT_STREQ(e.what(), "ZORVMiXMLWriter::WriteDatumTargetInfo: the elements belong to two different "
                               "documents (WRONG_DOCUMENT_ERR)");
    }
    // Another document's root is refused for being a root.
    try {
        ZORVMiXMLWriter::AppendChild(a.GetRootElement(), b.GetRootElement());
        FAIL() << "no exception";
    } catch (const DOMException& e) {
        EXPECT_EQ(e.code, DOMException::HIERARCHY_REQUEST_ERR);
    }
}

TEST(Vocabulary, NamesEachElementOnce)
{
    EXPECT_EQ(pmi::info(pmi::Element::DimensionAnnotation).name, "Dimension_Annotation");
    EXPECT_TRUE(pmi::info(pmi::Element::GeomtolAnnotation).annotation);
    EXPECT_FALSE(pmi::info(pmi::Element::Capture).annotation);
    EXPECT_TRUE(pmi::info(pmi::Element::ClippingPlaneNormal).direction);
    EXPECT_EQ(pmi::info(pmi::Element::ViewAngle).form, pmi::ValueForm::Real);
    // Runs over the enumeration by number, which relies on Unknown being its last value. Turning
    // each name back into its element also shows that no two elements share a name.
    for (int e = 0; e < static_cast<int>(pmi::Element::Unknown); ++e) {
        const auto element = static_cast<pmi::Element>(e);
        // Left out because the names in a file carry the field's number, so its table name does
        // not lead back to it. The lines after the loop check it: any whole number after the
        // prefix will do, even a negative one, but the prefix alone is unknown.
        if (element != pmi::Element::Field) {
            EXPECT_EQ(pmi::elementOf(pmi::info(element).name), element) << pmi::info(element).name;
        }
    }
    EXPECT_EQ(pmi::elementOf("Field_-3"), pmi::Element::Field);
    EXPECT_EQ(pmi::elementOf("Field_"), pmi::Element::Unknown);
    EXPECT_EQ(pmi::elementOf("Vendor_Data"), pmi::Element::Unknown);
}

} // namespace
