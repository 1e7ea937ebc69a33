// SPDX-License-Identifier: Apache-2.0
// The schema held against the format's table (src/format/Vocabulary.h), so
// that neither can change alone: the same element names; for each element
// that holds others the same children in the same order, each as often as
// the table lets it stand; the same attributes, with the values the writers
// write. The schema is read with Xerces' DOM and its content models written
// out in one notation, the table's lists in the same; a difference shows
// both.
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "SchemaCheck.h"
#include "format/Vocabulary.h"

XERCES_CPP_NAMESPACE_USE

namespace {

namespace vocab = zorv::detail::vocab;
using zorv::pmi::Element;

const XMLCh* const kXs = u"http://www.w3.org/2001/XMLSchema";

std::string narrow(const XMLCh* s)
{
    std::string out;
    for (; s != nullptr && *s != 0; ++s)
        out += static_cast<char>(*s); // the schema's names are ASCII
    return out;
}

std::string attribute(const DOMElement* e, const char* name)
{
    const std::u16string wide(name, name + std::char_traits<char>::length(name));
    return narrow(e->getAttribute(wide.c_str()));
}

std::vector<const DOMElement*> xsChildren(const DOMElement* e, const char* local = nullptr)
{
    std::vector<const DOMElement*> out;
    for (const DOMNode* c = e->getFirstChild(); c != nullptr; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && narrow(c->getNamespaceURI()) == narrow(kXs) &&
            narrow(c->getLocalName()) != "annotation" && (local == nullptr || narrow(c->getLocalName()) == local))
            out.push_back(static_cast<const DOMElement*>(c));
    return out;
}

// ---- One notation for both -----------------------------------------------------------
//
// A content model is a list of runs: "A" once, "[A]?" optional, "(A | B)*" any
// number of times; the children of one alternative that stand together are
// written one after the other ("Leader_Head_Point Leader_Tail_Point").

enum class Occurs { Once, Optional, Repeats, OneOrMore };

struct Run {
    std::vector<std::vector<std::string>> alternatives;
    Occurs occurs = Occurs::Once;
};
using Model = std::vector<Run>;

std::string text(const Model& model)
{
    std::string out;
    for (const Run& r : model) {
        out += out.empty() ? "" : ", ";
        std::string alternatives;
        for (const auto& a : r.alternatives) {
            alternatives += alternatives.empty() ? "" : " | ";
            for (std::size_t i = 0; i < a.size(); ++i)
                alternatives += (i == 0 ? "" : " ") + a[i];
        }
        const bool single = r.alternatives.size() == 1 && r.alternatives[0].size() == 1;
        if (r.occurs == Occurs::Once && single)
            out += alternatives;
        else
            out += "(" + alternatives + ")" +
                   (r.occurs == Occurs::Optional  ? "?"
                    : r.occurs == Occurs::Repeats ? "*"
                    : r.occurs == Occurs::Once    ? ""
                                                  : "+");
    }
    return out;
}

std::string nameOf(Element e) { return std::string(zorv::pmi::info(e).name); }

Model tableModel(const vocab::Content& content)
{
    Model model;
    for (std::size_t i = 0; i < content.childCount; ++i) {
        const vocab::Child& c = content.children[i];
        if (c.link == vocab::Link::Next) {
            Run r;
            r.occurs = c.occurs == vocab::Occurs::Once       ? Occurs::Once
                       : c.occurs == vocab::Occurs::Optional ? Occurs::Optional
                                                             : Occurs::Repeats;
            model.push_back(r);
        }
        if (c.link != vocab::Link::Joined)
            model.back().alternatives.emplace_back();
        model.back().alternatives.back().push_back(nameOf(c.element));
    }
    return model;
}

// ---- The schema read -----------------------------------------------------------------

class Schema {
public:
    explicit Schema(const DOMElement* root)
    {
        for (const DOMElement* e : xsChildren(root)) {
            const std::string kind = narrow(e->getLocalName());
            if (kind == "complexType")
                m_types[attribute(e, "name")] = e;
            else if (kind == "group")
                m_groups[attribute(e, "name")] = e;
            else if (kind == "simpleType")
                m_simpleTypes[attribute(e, "name")] = e;
            else if (kind == "element")
                m_document = e;
        }
        collect(root);
    }

    // Every element name the schema declares, "Field_" for the fields.
    std::set<std::string> names() const
    {
        std::set<std::string> out;
        for (const auto& d : m_declared)
            out.insert(d.first);
        return out;
    }

    // The complex types of the element so named (a value child may have one
    // for each enumeration it holds in different places); throws where
    // there is none.
    std::vector<const DOMElement*> typesOf(const std::string& name) const
    {
        if (name == nameOf(Element::Document))
            return {xsChildren(m_document, "complexType").at(0)};
        const auto found = m_declared.find(name);
        if (found == m_declared.end())
            throw std::runtime_error("no element " + name);
        std::vector<const DOMElement*> out;
        for (const std::string& t : found->second) {
            const auto type = m_types.find(t);
            if (type == m_types.end())
                throw std::runtime_error("no complex type " + t);
            out.push_back(type->second);
        }
        return out;
    }

    Model model(const DOMElement* complexType) const
    {
        Model model;
        for (const DOMElement* particle : xsChildren(complexType))
            if (narrow(particle->getLocalName()) != "attribute")
                append(model, flatten(particle));
        return model;
    }

    // "@Name?=text, @Visibility?=FALSE": each attribute, "?" where it may be
    // left out, with the one value it may have or "text" for a non-empty one.
    std::string attributes(const DOMElement* complexType, bool values) const
    {
        std::string out;
        for (const DOMElement* a : xsChildren(complexType, "attribute")) {
            out += out.empty() ? "@" : ", @";
            out += attribute(a, "name");
            out += attribute(a, "use") == "required" ? "" : "?";
            if (values)
                out += "=" + valueOf(attribute(a, "type"));
        }
        return out;
    }

private:
    static void append(Model& to, const Model& from) { to.insert(to.end(), from.begin(), from.end()); }

    static Occurs occurs(const DOMElement* p)
    {
        const std::string min = attribute(p, "minOccurs"), max = attribute(p, "maxOccurs");
        const bool none = min == "0", many = max == "unbounded";
        if ((!min.empty() && min != "0" && min != "1") || (!max.empty() && max != "1" && !many))
            throw std::runtime_error("occurrences " + min + ".." + max + " the table has no word for");
        return many ? (none ? Occurs::Repeats : Occurs::OneOrMore) : none ? Occurs::Optional : Occurs::Once;
    }

    // Runs of single children standing once, taken as one run of `o`.
    static Model together(const Model& inner, Occurs o)
    {
        if (o == Occurs::Once)
            return inner;
        if (inner.size() == 1 && inner[0].occurs == Occurs::Once) {
            Model m = inner;
            m[0].occurs = o;
            return m;
        }
        Run r;
        r.occurs = o;
        r.alternatives.emplace_back();
        for (const Run& i : inner) {
            if (i.occurs != Occurs::Once || i.alternatives.size() != 1)
                throw std::runtime_error("a repeated group of choices or of optional children");
            for (const std::string& n : i.alternatives[0])
                r.alternatives[0].push_back(n);
        }
        return {r};
    }

    Model flatten(const DOMElement* p) const
    {
        const std::string kind = narrow(p->getLocalName());
        if (kind == "element") {
            Run r;
            r.alternatives = {{fieldOrName(attribute(p, "name"))}};
            r.occurs = occurs(p);
            return {r};
        }
        if (kind == "group") {
            const auto g = m_groups.find(attribute(p, "ref"));
            if (g == m_groups.end())
                throw std::runtime_error("no group " + attribute(p, "ref"));
            return together(flatten(xsChildren(g->second).at(0)), occurs(p));
        }
        if (kind == "sequence") {
            Model inner;
            for (const DOMElement* c : xsChildren(p))
                append(inner, flatten(c));
            return together(inner, occurs(p));
        }
        if (kind == "choice")
            return choice(p);
        throw std::runtime_error("a particle the table has no word for: " + kind);
    }

    Model choice(const DOMElement* p) const
    {
        std::vector<Model> alternatives;
        for (const DOMElement* c : xsChildren(p))
            alternatives.push_back(flatten(c));
        // The roughness fields, listed one by one, are the table's one
        // "Field_" element.
        bool fields = !alternatives.empty();
        for (const Model& a : alternatives)
            fields = fields && a.size() == 1 && a[0].alternatives.size() == 1 &&
                     a[0].alternatives[0] == std::vector<std::string>{nameOf(Element::Field)};
        if (fields)
            alternatives.resize(1);
        // A display information: its placement with any leaders, or one
        // leader at least. The table has the placement optional before the
        // leaders; the schema's choice also refuses one that has neither.
        if (occurs(p) == Occurs::Once && alternatives.size() == 2 && alternatives[1].size() == 1 &&
            alternatives[1][0].occurs == Occurs::OneOrMore && alternatives[0].size() >= 2 &&
            alternatives[0].back().occurs == Occurs::Repeats &&
            alternatives[0].back().alternatives == alternatives[1][0].alternatives) {
            Model head(alternatives[0].begin(), alternatives[0].end() - 1);
            Model m = together(head, Occurs::Optional);
            m.push_back(alternatives[0].back());
            return m;
        }
        Run r;
        r.occurs = occurs(p);
        for (const Model& a : alternatives) {
            if (a.size() != 1 || a[0].occurs != Occurs::Once || a[0].alternatives.size() != 1)
                throw std::runtime_error("a choice between runs the table has no word for");
            r.alternatives.push_back(a[0].alternatives[0]);
        }
        return {r};
    }

    static std::string fieldOrName(const std::string& name)
    {
        std::string prefix = nameOf(Element::Field);
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find_first_not_of("-0123456789", prefix.size()) == std::string::npos)
            return prefix;
        return name;
    }

    // The one value a simple type allows, or "text" for a non-empty text.
    std::string valueOf(const std::string& type) const
    {
        const auto t = m_simpleTypes.find(type);
        if (t == m_simpleTypes.end())
            return type;
        const DOMElement* restriction = xsChildren(t->second, "restriction").at(0);
        const auto values = xsChildren(restriction, "enumeration");
        if (values.size() == 1)
            return attribute(values[0], "value");
        const auto minLength = xsChildren(restriction, "minLength");
        if (values.empty() && minLength.size() == 1 && attribute(minLength[0], "value") == "1")
            return "text";
        return type;
    }

    void collect(const DOMElement* e)
    {
        for (const DOMElement* c : xsChildren(e)) {
            if (narrow(c->getLocalName()) == "element" && c != m_document)
                m_declared[fieldOrName(attribute(c, "name"))].insert(attribute(c, "type"));
            collect(c);
        }
    }

    std::map<std::string, const DOMElement*> m_types, m_groups, m_simpleTypes;
    std::map<std::string, std::set<std::string>> m_declared; // name: its types
    const DOMElement* m_document = nullptr;
};

class SchemaAgainstTable : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        XMLPlatformUtils::Initialize();
        s_parser = new XercesDOMParser;
        s_parser->setDoNamespaces(true);
        s_parser->parse(zorv::test::schemaPath().c_str());
        ASSERT_NE(s_parser->getDocument(), nullptr);
        s_schema = new Schema(s_parser->getDocument()->getDocumentElement());
    }
    static void TearDownTestSuite()
    {
        delete s_schema;
        delete s_parser;
        XMLPlatformUtils::Terminate();
    }
    static XercesDOMParser* s_parser;
    static Schema* s_schema;
};
XercesDOMParser* SchemaAgainstTable::s_parser = nullptr;
Schema* SchemaAgainstTable::s_schema = nullptr;

TEST_F(SchemaAgainstTable, DeclaresTheTablesElementsAndNoOthers)
{
    std::set<std::string> table;
    for (const vocab::Entry& row : vocab::kElements)
        if (row.element != Element::Unknown && row.element != Element::Document)
            table.insert(nameOf(row.element));
    EXPECT_EQ(s_schema->names(), table);
}

// Each element that holds others: the children, their order and how often
// each may stand, and the attributes with their values.
TEST_F(SchemaAgainstTable, EachContainerHoldsTheTablesChildrenInItsOrder)
{
    for (const vocab::Content& content : vocab::kContents) {
        const std::string name = nameOf(content.element);
        std::string schemaChildren, schemaAttributes;
        try {
            const auto types = s_schema->typesOf(name);
            if (types.size() != 1)
                throw std::runtime_error("declared with " + std::to_string(types.size()) + " types");
            schemaChildren = text(s_schema->model(types[0]));
            schemaAttributes = s_schema->attributes(types[0], true);
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(schemaChildren, text(tableModel(content))) << "the children of " << name;
        std::string tableAttributes;
        for (std::size_t i = 0; i < content.attributeCount; ++i) {
            const vocab::AttributeRule& a = content.attributes[i];
            tableAttributes += (i == 0 ? "@" : ", @") + narrow(a.name) +
                               "?=" + (a.only != nullptr ? narrow(a.only) : std::string("text"));
        }
        EXPECT_EQ(schemaAttributes, tableAttributes) << "the attributes of " << name;
    }
}

// Value children, coordinates and the field count: no children, and the
// attributes of their shape.
TEST_F(SchemaAgainstTable, EachOtherElementHasTheAttributesOfItsShape)
{
    for (const vocab::Entry& row : vocab::kElements) {
        if (row.shape == zorv::pmi::Shape::Container)
            continue;
        const std::string name = nameOf(row.element);
        const char* expected = row.shape == zorv::pmi::Shape::ValueChild    ? "@Value"
                               : row.shape == zorv::pmi::Shape::Coordinates ? "@X, @Y, @Z"
                                                                            : "@Count";
        try {
            for (const DOMElement* type : s_schema->typesOf(name)) {
                EXPECT_EQ(text(s_schema->model(type)), "") << name;
                EXPECT_EQ(s_schema->attributes(type, false), expected) << name;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
}

} // namespace
