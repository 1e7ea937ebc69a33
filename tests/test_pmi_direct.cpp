// SPDX-License-Identifier: Apache-2.0
// The typed save writes straight from the Document: for every kind of item,
// at several scale factors, with non-finite values, texts that need escaping
// and Nodes, its file holds exactly the bytes of classicWriter() and Save,
// reads back as the document, and fails where that way fails, with the same
// exception. The streaming writer writes the same bytes again.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Pmi.h"
#include "TestSupport.h"

namespace pmi = zorv::pmi;

namespace {

// The infinities and kNan feed the non-finite cases in the table below. kNan is only const because
// std::nan is a function call, not a constant expression in the C++ this builds as.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::nan("");

pmi::Vector3 v3(double x, double y, double z) { return {x, y, z}; }

// s varies the placement, so displays within one document can be told apart: display(0.1) sits at
// (0.1, -0.1, 0.5). The second leader carries both infinities, a NaN of each sign and a negative
// zero, so every case using this helper also covers how those are written.
pmi::DisplayInformation display(double s)
{
    pmi::DisplayInformation d;
    d.placement = pmi::Placement{v3(s, -s, 0.5), v3(0, 0, 1), v3(1, 0, 0)};
    d.leaders.push_back({v3(1, 2, 3), v3(-4, 5e-9, 6)});
    d.leaders.push_back({v3(kInf, -kInf, kNan), v3(-kNan, 1e300, -0.0)});
    return d;
}

// The placement is never assigned here, which gives a display that has leaders but no placement
// set.
pmi::DisplayInformation leadersOnly()
{
    pmi::DisplayInformation d;
    d.leaders.push_back({v3(0.25, 0.5, 0.75), v3(1, 1, 1)});
    return d;
}

// build is a function, so a document is made inside the test that uses it and not while the tests
// are being registered. The name becomes part of the output file names, so it must be unique and
// hold only characters a file name can take.
struct Case {
    const char* name;
    std::function<pmi::Document()> build;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Takes the item by value and moves it into the document, so a caller that passes an rvalue pays
// for no deep copy. The depth-limit test relies on that.
template <class T>
pmi::Document one(T item)
{
    pmi::Document d;
    d.items.emplace_back(std::move(item));
    return d;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid, and the suite's registration does not depend on the order in which globals are
// initialised.
const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"Empty", [] { return pmi::Document(); }},
        {"Dimension",
         [] {
             pmi::Dimension d;
             d.name = "Bore \"A\" <&> 'x'";
             d.hidden = true;
             d.mainType = ZORVPMIDimensionMainType_Diameter;
             d.subType = ZORVPMIDimensionType_DiameterCylinder;
             d.value = 0.052;
             d.upperLimit = 1e-4;
             d.lowerLimit = -5e-5;
             d.precision = 2;
             // A parser turns a raw tab or line break in an attribute value into a space, so these
             // characters survive a read only when written as character references.
             d.upperText = "+0.1\t\n\r";
             d.note = "caf\u00E9 \U0001F600";
             d.validity = -7;
             // Displays and a dimension line are interleaved, with an empty display between them,
             // so both the order of mixed kinds and the handling of a display with nothing in it
             // show in the bytes.
             d.presentation.emplace_back(display(0.1));
             d.presentation.emplace_back(pmi::DimensionLine{v3(0, 0, 0), v3(1, 2, 3)});
             d.presentation.emplace_back(pmi::DisplayInformation());
             d.presentation.emplace_back(leadersOnly());
             return one(d);
         }},
        {"AngularDimension",
         [] {
             pmi::Dimension d;
             d.subType = static_cast<ZORVPMIDimensionType>(15);
             d.value = 30;
             d.upperLimit = kNan;
             d.lowerLimit = -kInf;
             return one(d);
         }},
        {"GeometricTolerance",
         [] {
             pmi::GeometricTolerance t;
             t.type = ZORVPMIToleranceType_Position;
             t.valueType = ZORVPMIToleranceValueType_Diameter;
             t.magnitude = 5e-5;
             t.refinement = 1e-6;
             t.rateUnit1 = 0.1;
             t.rateUnit2 = kInf;
             // Negative zero compares equal to 0 but can be formatted with a sign, so both ways
             // must treat that sign alike.
             t.projectedMagnitude = -0.0;
             t.profileShift = 0.001;
             t.allAround = true;
             t.note = "note & <more>";
             t.semantic = true;
             t.composites.push_back({ZORVPMIToleranceValueType_None, 1e-5, 2, 3, ZORVPMIToleranceModifier_None});
             // A composite with every field at its default, after one that is filled in.
             t.composites.push_back({});
             pmi::DatumTarget dt;
             dt.type = ZORVPMIDatumTargetType_Point;
             dt.name = "A1";
             dt.position1 = v3(1, 2, 3);
             dt.displays.push_back(display(2));
             t.attached.emplace_back(display(1));
             // attached takes either a display or a whole datum target, and the target here brings
             // a display of its own, one level further down.
             t.attached.emplace_back(dt);
             return one(t);
         }},
        {"DatumTarget",
         [] {
             pmi::DatumTarget t;
             t.note = "\"quoted\" note";
             t.position2 = v3(-1, -2, -3);
             return one(t);
         }},
        {"Roughness",
         [] {
             pmi::Roughness r;
             r.fieldCount = 3;
             // The number of fields agrees with fieldCount. The smallest int is spelled as a
             // subtraction because the literal 2147483648 does not fit a 32-bit int.
             r.fields = {{0, "Ra 0.8"}, {-2147483647 - 1, ""}, {2147483647, "<&\">"}};
             r.footers.push_back({ZORVPMIRoughnessApplicabilityType_Unknown, ZORVPMIRoughnessObtentionType_Unknown, 2});
             r.displays.push_back(display(3));
             return one(r);
         }},
        {"RoughnessWithoutCount", [] { return one(pmi::Roughness()); }},
        {"TextAndFlagNote",
         [] {
             pmi::Document d;
             d.items.emplace_back(pmi::Text{"", {}});
             // The characters that need escaping stand at offsets 8, 17 and 25, between runs of
             // eight, eight and seven plain letters, and a three-byte character ends the text.
             d.items.emplace_back(pmi::Text{"abcdefgh\"ijklmnop&qrstuvw<xyz\u4E00", {leadersOnly()}});
             // The first and last code points above U+FFFF: four bytes each in UTF-8, a surrogate
             // pair each in UTF-16.
             d.items.emplace_back(pmi::FlagNote{"flag \U00010000\U0010FFFF", {display(4)}});
             return d;
         }},
        {"Capture",
         [] {
             pmi::Capture c;
             c.name = "View 1";
             c.hidden = true;
             c.current = true;
             c.hiddenTexts = {"a", "", "b&c"};
             pmi::Camera cam;
             cam.name = "Cam";
             cam.viewAngle = 30;
             cam.zoom = kNan;
             cam.vectors = pmi::CameraVectors{v3(1, 2, 3), v3(0, 0, 0), v3(0, 0, -1), v3(0, 1, 0)};
             c.views.emplace_back(cam);
             c.views.emplace_back(pmi::ClippingPlane{v3(5, 6, 7), v3(0, 0, 1)});
             // A camera with nothing set, its vectors included, beside the full one above.
             c.views.emplace_back(pmi::Camera());
             pmi::Document d;
             d.items.emplace_back(c);
             d.items.emplace_back(pmi::Capture());
             // Sets current alone, so that the two flags are seen apart as well as together and
             // both absent.
             pmi::Capture currentOnly;
             currentOnly.current = true;
             d.items.emplace_back(currentOnly);
             return d;
         }},
        {"NodesAndRootAttributes",
         [] {
             pmi::Document d;
             // The names are out of alphabetical order and "a" comes twice. In a DOM, setting an
             // attribute again replaces its value, so the file has one "a" holding "last", and a
             // writer that builds no DOM has to arrive at the same result.
             d.rootAttributes = {{"z", "1"}, {"a", "2&"}, {"\u00E9", "3"}, {"a", "last"}, {"B", "<"}};
             pmi::Node n{"Foreign", {{"y", "\"v\""}, {"x", "w"}, {"y", "again"}}, {}};
             n.children.push_back({"Leaf", {}, {}});
             pmi::Node mid{"Mid", {{"k", "\t"}}, {}};
             // Makes four levels in all, Foreign, Mid, Deep and Deeper, with attributes on some
             // and none on others.
             mid.children.push_back({"Deep", {{"q", "r"}}, {{"Deeper", {}, {}}}});
             n.children.push_back(mid);
             d.items.emplace_back(n);
             d.items.emplace_back(pmi::Node{"Empty", {}, {}});
             d.items.emplace_back(pmi::Node{"Caf\u00E9_\u4E00", {{"\u4E00x", "a name beyond ASCII, \U00010000"}}, {}});
             return d;
         }},
        {"NumbersWithTheirTexts",
         [] {
             // A number's own text is written back at scale factor 1 only.
             pmi::Dimension d;
             d.value = pmi::Real::withText(25.4, "25.4");
             // The kept text is no number and needs escaping. At scale factor 1 it is written in
             // place of the 2, which is why the read-back has to ask for non-numbers to be kept.
             d.precision = pmi::Real::withText(2, "two & \"more\"");
             // One vector mixes numbers that have a text with a plain one, and the spaces around
             // the 3 belong to its text.
             d.presentation.emplace_back(
                 pmi::DimensionLine{{pmi::Real::withText(1, "1.0"), 2, pmi::Real::withText(3, " 3 ")}, v3(4, 5, 6)});
             pmi::Camera cam;
             cam.zoom = pmi::Real::withText(1, "1");
             pmi::Capture c;
             c.views.emplace_back(cam);
             c.views.emplace_back(pmi::ClippingPlane{{pmi::Real::withText(0, "0"), 0, 0}, v3(0, 0, 1)});
             pmi::Document doc;
             doc.items.emplace_back(d);
             doc.items.emplace_back(c);
             return doc;
         }},
        {"ExtremeNumbers",
         [] {
             pmi::Dimension d;
             // The largest finite double: multiplied by 1000 it overflows to infinity. The
             // smallest positive one, set next, becomes zero when multiplied by 0.001.
             d.value = 1.7976931348623157e308;
             d.upperLimit = std::numeric_limits<double>::denorm_min();
             d.lowerLimit = -1e10;
             d.precision = 0.0000005;
             // Values where rounding or the choice of notation shows: 9.999999995, cut to eight
             // decimals, can carry all the way to 10.
             d.presentation.emplace_back(
                 pmi::DimensionLine{v3(1e15, -123456789.123456789, 0.000000005), v3(9.999999995, 0, 0)});
             return one(d);
         }},
    };
    return table;
}

// Gives the reference bytes by way of a real file. Exceptions from the build and from Save both
// pass through to the caller, and the refusal test depends on that.
std::string classicBytes(const pmi::Document& d, double scale, const std::string& path)
{
    ZORVMiXMLWriter w = pmi::classicWriter(d, scale);
    w.Save(path);
    return zorv::test::readFile(path);
}

// The fixture adds nothing. Its parameterised tests run under the "Items/" prefix, so the plain
// TESTs further down can use the same suite name.
class DirectSave : public ::testing::TestWithParam<Case> {};

TEST_P(DirectSave, WritesTheBytesOfTheClassicBuildAndSave)
{
    const pmi::Document d = GetParam().build();
    // Covers no scaling, enlarging, shrinking, a sign change and the collapse of everything finite
    // to zero.
    for (const double scale : {1.0, 1000.0, 0.001, -2.5, 0.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string stem = zorv::test::tempPath(std::string("direct-") + GetParam().name);
        const std::string expected = classicBytes(d, scale, stem + "-classic.xml");
        pmi::save(d, stem + ".xml", scale);
        const std::string direct = zorv::test::readFile(stem + ".xml");
        // Compared as a bool with both texts streamed, which avoids GoogleTest's own line-by-line
        // diff of two long strings.
        EXPECT_TRUE(direct == expected) << "direct:\n" << direct << "\nclassic:\n" << expected;

        // The streaming writer, item by item.
        {
            // The root attributes go to the constructor because the root's start tag comes before
            // any item in the file.
            pmi::Writer w(stem + "-stream.xml", scale, d.rootAttributes);
            for (const pmi::Item& item : d.items)
                w.add(item);
            // Must come before the file is read: until then the output is not in place under its
            // name.
            w.commit();
        }
        EXPECT_TRUE(zorv::test::readFile(stem + "-stream.xml") == expected);

        // Read back (a real parser's reading of the file), and at scale
        // factor 1 the same bytes again; a kept text that is no number comes
        // back when asked for.
        if (scale == 1.0) {
            pmi::Limits keep;
            keep.keepNonNumbers = true;
            const pmi::Document back = pmi::read(stem + ".xml", keep);
            EXPECT_EQ(back.items.size(), d.items.size());
            // No scale is passed, so the bytes can match only if the default acts as 1. At another
            // scale the file holds numbers already scaled, and no such round trip is expected.
            pmi::save(back, stem + "-again.xml");
            EXPECT_TRUE(zorv::test::readFile(stem + "-again.xml") == expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Items, DirectSave, ::testing::ValuesIn(cases()), zorv::test::ByName());

// What the classic build or its save refuses, the direct save refuses with
// the same exception and message, before any file is made.
TEST(DirectSave, RefusesWhatTheClassicWayRefuses)
{
    struct Refusal {
        const char* name;
        pmi::Document document;
    };
    std::vector<Refusal> refusals;
    refusals.push_back({"NotUtf8", one(pmi::Text{"a\xFF", {}})});
    // The length is given because a std::string made from the literal alone would stop at the NUL
    // and hold just "a".
    refusals.push_back({"Nul", one(pmi::Text{std::string("a\0b", 3), {}})});
    refusals.push_back({"NumberTextNotUtf8", one(pmi::Dimension())});
    // The bytes C0 80 are an overlong form of NUL, which UTF-8 does not allow. The number itself
    // is valid; only its kept text is bad.
    std::get<pmi::Dimension>(refusals.back().document.items[0]).value = pmi::Real::withText(1, "\xC0\x80");
    refusals.push_back({"BadElementName", one(pmi::Node{"1x", {}, {}})});
    refusals.push_back({"BadAttributeName", one(pmi::Node{"x", {{"a b", "v"}}, {}})});
    refusals.push_back({"BadRootAttribute", pmi::Document{{{"<", "v"}}, {}}});
    // Valid UTF-8 but no character XML allows, like the control character and U+FFFF below, so the
    // refusal cannot come from the encoding check.
    refusals.push_back({"FFFE", one(pmi::Text{"\uFFFE", {}})});
    refusals.push_back({"ControlCharacter", one(pmi::FlagNote{"a\x01", {}})});
    refusals.push_back({"FFFFInANode", one(pmi::Node{"x", {{"a", "abcdefgh\uFFFF"}}, {}})});
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        std::string classic = "(nothing)";
        const std::string path = zorv::test::tempPath(std::string("direct-refused-") + r.name + ".xml");
        try {
            classicBytes(r.document, 1.0, path);
        } catch (const std::exception& e) {
            classic = e.what();
        }
        // Stops the test if the classic way accepted the document; otherwise two untouched
        // "(nothing)" texts would compare equal and the row would pass without testing anything.
        ASSERT_NE(classic, "(nothing)");
        std::string direct = "(nothing)";
        try {
            pmi::save(r.document, path);
        } catch (const std::exception& e) {
            direct = e.what();
        }
        EXPECT_EQ(direct, classic);
        // Both ways were given this same path, so this shows that neither left a file behind.
        EXPECT_FALSE(zorv::test::fileExists(path));
    }
    // The loop compares messages only; this pins the exception type a caller would catch.
    EXPECT_THROW(pmi::save(one(pmi::Text{"\uFFFE", {}}), zorv::test::tempPath("direct-ls.xml")),
                 XERCES_CPP_NAMESPACE::DOMLSException);
}

// A Node nested past the save's depth limit is refused as a DOM that deep is.
TEST(DirectSave, RefusesANodePastTheDepthLimit)
{
    pmi::Node top{"L", {}, {}};
    pmi::Node* at = &top;
    // Ten thousand children below top make 10001 nested Nodes, and the document's root element
    // above them brings the depth to the 10002 in the expected message.
    for (int i = 0; i < 10000; ++i) {
        at->children.push_back({"L", {}, {}});
        // The pointer stays valid because each children vector receives exactly one element and is
        // not touched again once the walk has moved below it.
        at = &at->children.back();
    }
    // Moved, since copying would recurse through every level.
    pmi::Document d = one(std::move(top));
    const std::string path = zorv::test::tempPath("direct-deep.xml");
    try {
        pmi::save(d, path);
        FAIL() << "saved";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "ZORVMiXMLWriter::Save: the document is 10002 levels deep; at most 10000 can be saved");
    }
    EXPECT_FALSE(zorv::test::fileExists(path));
    // Taken down a level at a time, as the test's own stack may not hold the
    // nested destructors.
    pmi::Node rest = std::move(std::get<pmi::Node>(d.items[0]));
    d.items.clear();
    while (!rest.children.empty()) {
        // The child is moved out first because it lives inside rest.children, which the next
        // assignment releases. What is released then has no children left, so each destructor goes
        // only one level deep.
        pmi::Node next = std::move(rest.children[0]);
        rest = std::move(next);
    }
}

} // namespace

namespace {

// Sorted because a directory iterator gives no fixed order, so the result can be compared with a
// literal list.
std::vector<std::string> names(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The index goes into both the text and the placement, so a lost, repeated or reordered item
// changes the bytes.
pmi::Document manyTexts(int n)
{
    pmi::Document d;
    for (int i = 0; i < n; ++i)
        d.items.emplace_back(pmi::Text{"text " + std::to_string(i) + " & more", {display(i)}});
    return d;
}

// Until commit() the old file stays as it was; a writer destroyed before it,
// or one that met a text XML cannot carry, leaves it so for good and no
// temporary beside it; commit() replaces it with save()'s bytes.
TEST(StreamWriter, ReplacesTheFileOnlyOnCommit)
{
    const std::string dir = zorv::test::tempPath("stream-writer-dir");
    // Clears what an interrupted earlier run may have left, since the checks below compare the
    // complete directory listing.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const std::string path = dir + "/out.xml";
    const std::string old = "<?xml version=\"1.0\"?>\n<Document/>\n";
    zorv::test::writeFile(path, old);
    const pmi::Document d = manyTexts(3000); // several of the writer's buffers
    {
        // Every item is added but commit() is not called; the closing brace destroys the writer,
        // which is the abandoned case.
        pmi::Writer w(path, 1000);
        for (const pmi::Item& item : d.items)
            w.add(item);
        EXPECT_EQ(zorv::test::readFile(path), old);
#if !defined(_WIN32)
        // Linux's temporary has no name until it is linked in; Windows'
        // is a named one beside the file while the writer is open.
        EXPECT_EQ(names(dir), std::vector<std::string>{"out.xml"});
#endif
    }
    EXPECT_EQ(zorv::test::readFile(path), old);
    EXPECT_EQ(names(dir), std::vector<std::string>{"out.xml"});
    {
        pmi::Writer w(path);
        w.add(d.items[0]);
        // Refused whole, the writer usable after.
        EXPECT_THROW(w.add(pmi::Text{"a\xFF", {}}), std::invalid_argument);
        // U+FFFE: found as it is written, which ends the writer.
        EXPECT_THROW(w.add(pmi::Text{"\xEF\xBF\xBE", {}}), XERCES_CPP_NAMESPACE::DOMLSException);
        // The failure sticks: commit() and further adds raise the same type of exception again,
        // even for an item that was accepted before.
        EXPECT_THROW(w.commit(), XERCES_CPP_NAMESPACE::DOMLSException);
        EXPECT_THROW(w.add(d.items[0]), XERCES_CPP_NAMESPACE::DOMLSException);
    }
    EXPECT_EQ(zorv::test::readFile(path), old);
    EXPECT_EQ(names(dir), std::vector<std::string>{"out.xml"});

    // Not in a block of its own, so the writer is still there after commit() and its refusal of
    // further calls can be checked.
    pmi::Writer w(path, 1000);
    for (const pmi::Item& item : d.items)
        w.add(item);
    w.commit();
    EXPECT_THROW(w.add(d.items[0]), std::logic_error);
    EXPECT_THROW(w.commit(), std::logic_error);
    pmi::save(d, dir + "/direct.xml", 1000);
    EXPECT_TRUE(zorv::test::readFile(path) == zorv::test::readFile(dir + "/direct.xml"));
    // The old file had no items, so the full count also shows that the new content took its place.
    EXPECT_EQ(pmi::read(path).items.size(), d.items.size());
    std::filesystem::remove_all(dir);
}

// A path Save cannot save to is refused by the constructor, as Save refuses
// it and in its words.
TEST(StreamWriter, RefusesAPathSaveRefuses)
{
    const std::string missing = zorv::test::tempPath("no-such-dir") + "/out.xml";
    std::string classic;
    try {
        // The writer holds an empty document, so the path is the only thing that can make Save
        // fail.
        ZORVMiXMLWriter(1.0).Save(missing);
    } catch (const std::exception& e) {
        classic = e.what();
    }
    // Without a message from Save there would be nothing to compare the constructor's with.
    ASSERT_FALSE(classic.empty());
    try {
        pmi::Writer w(missing);
        FAIL() << "opened";
    } catch (const XERCES_CPP_NAMESPACE::XMLException& e) {
        // XMLException itself declares no what(), so the cast goes across to the std::exception
        // side of the thrown object; it throws std::bad_cast if there is none.
        EXPECT_EQ(dynamic_cast<const std::exception&>(e).what(), classic);
    }
    // Only the refusal of an empty path is checked here, not its type or wording.
    EXPECT_THROW(pmi::Writer(""), std::exception);
}

} // namespace
