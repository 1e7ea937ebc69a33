// SPDX-License-Identifier: Apache-2.0
// The schema's lists of enumeration names and the enumeration library,
// held together both ways: every name that ZORVPMIEnumUtils::ToString gives
// is in the list of its enumeration, every name in a list is given for some
// value, and each element that holds such a name uses its enumeration's list.
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "SchemaCheck.h"
#include "TestSupport.h"
#include "ZORVPMIEnums.h"

// Reads the schema as a plain XML document and compares its name lists with the names the
// enumeration library returns. schemaLists parses the file on first use and keeps two lookup
// tables that both parameterized tests share. One test compares a list with the library in both
// directions, the other checks the declared type of the elements that hold the names. The link
// between the two sides is a naming rule: an entry called "CameraType" stands for the simple type
// "CameraTypeName" and the element type "CameraTypeValue".
XERCES_CPP_NAMESPACE_USE

namespace {

// Copies unit by unit without Xerces' transcoder, so there is no buffer to release; a null pointer
// gives an empty string.
std::string narrow(const XMLCh* s)
{
    std::string out;
    for (; s != nullptr && *s != 0; ++s)
        out += static_cast<char>(*s); // the schema's names are ASCII
    return out;
}

// Widens each char to one UTF-16 unit, which is right for ASCII only. The result can be passed as
// XMLCh text for as long as the string lives.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The schema read once: the enumerated values of each named simple type, and
// the type of each element, keyed "complexType/element".
struct SchemaLists {
    // Sets, because only membership matters: order and repeats in the schema have no effect on the
    // comparison.
    std::map<std::string, std::set<std::string>> enumerations;
    std::map<std::string, std::string> elementTypes;
};

std::string attribute(const DOMElement* e, const char* name) { return narrow(e->getAttribute(wide(name).c_str())); }

// Climbs from the node to the nearest complexType that has a name. Unnamed inline types are passed
// over, so an element inside one is keyed by the named type around it; without such a type the
// result is null.
const DOMElement* enclosingComplexType(const DOMNode* n)
{
    for (n = n->getParentNode(); n != nullptr; n = n->getParentNode())
        if (n->getNodeType() == DOMNode::ELEMENT_NODE && narrow(n->getLocalName()) == "complexType" &&
            !attribute(static_cast<const DOMElement*>(n), "name").empty())
            return static_cast<const DOMElement*>(n);
    return nullptr;
}

const SchemaLists& schemaLists()
{
    // Built by the first caller and kept for the rest of the run. The tables hold std::string
    // copies, so they stay usable after the parser is destroyed and Terminate has run.
    static const SchemaLists lists = [] {
        SchemaLists l;
        XMLPlatformUtils::Initialize();
        {
            XercesDOMParser parser;
            // Without namespace processing the lookups by namespace and the local names used below
            // would find nothing.
            parser.setDoNamespaces(true);
            parser.parse(zorv::test::schemaPath().c_str());
            const DOMDocument* doc = parser.getDocument();
            const XMLCh* xs = u"http://www.w3.org/2001/XMLSchema";
            const DOMNodeList* types = doc->getElementsByTagNameNS(xs, u"simpleType");
            for (XMLSize_t i = 0; i < types->getLength(); ++i) {
                const auto* type = static_cast<const DOMElement*>(types->item(i));
                const DOMNodeList* values = type->getElementsByTagNameNS(xs, u"enumeration");
                // The search covers all descendants of the simple type, so the values are found
                // although they sit inside a restriction element.
                for (XMLSize_t k = 0; k < values->getLength(); ++k)
                    l.enumerations[attribute(type, "name")].insert(
                        attribute(static_cast<const DOMElement*>(values->item(k)), "value"));
            }
            const DOMNodeList* elements = doc->getElementsByTagNameNS(xs, u"element");
            for (XMLSize_t i = 0; i < elements->getLength(); ++i) {
                const auto* element = static_cast<const DOMElement*>(elements->item(i));
                const DOMElement* owner = enclosingComplexType(element);
                // An element with no named complex type around it gets an empty owner, which gives
                // keys such as "/Obtention_type". If a key occurs twice, the later element in
                // document order replaces the earlier one's type.
                l.elementTypes[(owner ? attribute(owner, "name") : std::string()) + "/" + attribute(element, "name")] =
                    attribute(element, "type");
            }
        }
        XMLPlatformUtils::Terminate();
        return l;
    }();
    return lists;
}

// Every name ToString gives over a range of values far wider than any
// enumeration's members: the members' names and the out-of-range name.
template <typename E>
std::set<std::string> libraryNames()
{
    std::set<std::string> names;
    // The set folds the many out-of-range results into one entry, so 2001 values leave just the
    // distinct names.
    for (std::int32_t v = -1000; v <= 1000; ++v)
        names.insert(ZORVPMIEnumUtils::ToString(static_cast<E>(v)));
    for (std::int32_t v : {INT32_MIN, INT32_MAX})
        names.insert(ZORVPMIEnumUtils::ToString(static_cast<E>(v)));
    return names;
}

struct Enumeration {
    const char* name;                  // the enumeration without its ZORVPMI prefix
    // A function pointer rather than a ready set, so the library is asked when the test runs and
    // not while the table is being initialized.
    std::set<std::string> (*names)();  // the library's names for it
    std::vector<std::string> elements; // "complexType/element" that hold its names
};

// A new enumeration needs one entry here to be covered by both tests. A leading slash in an
// element key marks an element outside any named complex type.
const Enumeration kEnumerations[] = {
    {"DimensionMainType", libraryNames<ZORVPMIDimensionMainType>, {"DimensionAnnotation/Dimension_Type"}},
    {"DimensionType", libraryNames<ZORVPMIDimensionType>, {"DimensionAnnotation/Dimension_SubType"}},
    {"ToleranceType", libraryNames<ZORVPMIToleranceType>, {"GeomtolAnnotation/Tolerance_type"}},
    {"ToleranceValueType",
     libraryNames<ZORVPMIToleranceValueType>,
     {"GeomtolAnnotation/Mod_dia_type", "/Comp_Mod_Dia_Type"}},
    {"ToleranceModifier",
     libraryNames<ZORVPMIToleranceModifier>,
     {"GeomtolAnnotation/Zone_Modifier1", "GeomtolAnnotation/Zone_Modifier2", "/Comp_Zone_Modifier"}},
    {"DatumTargetType", libraryNames<ZORVPMIDatumTargetType>, {"DatumTarget/Type"}},
    {"CameraType", libraryNames<ZORVPMICameraType>, {"CameraProperties/Type"}},
    {"RoughnessApplicabilityType", libraryNames<ZORVPMIRoughnessApplicabilityType>, {"/Applicability_type"}},
    {"RoughnessObtentionType", libraryNames<ZORVPMIRoughnessObtentionType>, {"/Obtention_type"}},
};

void PrintTo(const Enumeration& e, std::ostream* os) { *os << e.name; }

class EnumerationNames : public testing::TestWithParam<Enumeration> {};

TEST_P(EnumerationNames, SchemaListsExactlyTheLibrarysNames)
{
    const Enumeration& e = GetParam();
    const auto& lists = schemaLists().enumerations;
    // For the entry "DatumTargetType" this looks up "DatumTargetTypeName". The assertion after it
    // has to stop the test, since the loops dereference the iterator.
    const auto found = lists.find(std::string(e.name) + "Name");
    ASSERT_NE(found, lists.end()) << "the schema has no simple type " << e.name << "Name";
    const std::set<std::string> library = e.names();
    ASSERT_TRUE(library.count("Invalid")) << "the out-of-range name is part of every list";
    for (const std::string& n : library)
        EXPECT_TRUE(found->second.count(n)) << "the library names a value '" << n << "', the schema does not list it";
    // The reverse direction catches a name that stays in the schema after the library has dropped
    // or renamed it.
    for (const std::string& n : found->second)
        EXPECT_TRUE(library.count(n)) << "the schema lists '" << n << "', which no value is named";
}

TEST_P(EnumerationNames, ElementsHoldingThemUseTheList)
{
    const Enumeration& e = GetParam();
    const auto& types = schemaLists().elementTypes;
    for (const std::string& element : e.elements) {
        const auto found = types.find(element);
        // Stops at the first missing element, because the next line reads through the iterator.
        ASSERT_NE(found, types.end()) << "the schema has no element " << element;
        // The elements are typed "...Value", not "...Name": for "CameraType" the expected type is
        // "CameraTypeValue". An element with an inline type has no type attribute, so it compares
        // as an empty string and fails.
        EXPECT_EQ(found->second, std::string(e.name) + "Value") << element;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EnumerationNames, testing::ValuesIn(kEnumerations), zorv::test::ByName());

} // namespace
