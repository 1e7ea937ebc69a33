// SPDX-License-Identifier: Apache-2.0
// The writer fuzzer's model of the document that an input's operations
// should build, the texts it expects, and the report of a violation.
//
// The model is written from the README's output format, not from the
// writers' code: element names, attribute sets and the expected texts, with
// every number formatted by snprintf in the C locale.
#pragma once

#include "ZorvSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "WriterFuzz.h"

namespace zorv::fuzz {

// Elements the model tracks; operations that would make more are skipped.
constexpr std::size_t kMaxElements = 4096;

extern Options g_options;

// ---- Texts ----------------------------------------------------------------------

// The UTF-16 a text should arrive as: code points above U+FFFF as surrogate
// pairs, everything else (lone surrogates included) as one unit.
std::u16string utf16(const std::u32string& s);
std::u16string u16(const char* ascii);
std::wstring wide(const std::u32string& s);

// Calls f(codePoint) for each code point of UTF-16 text; a lone surrogate is
// passed on as it is.
template <class F>
void forEachCodePoint(const std::u16string& s, F&& f)
{
    for (std::size_t i = 0; i < s.size();)
        f(zorv::support::nextCodePoint(s, i));
}

// XML 1.0's Char production.
bool isXmlChar(char32_t c);
bool carriable(const std::u16string& s);
// The name an element name given to CreateElement and CreateChild(name,
// parent) becomes: through the process's code page, which in the C locale
// the harness runs in holds ASCII only, so each other character is "?".
std::u16string throughCodePage(const std::u16string& s);
// Whether the DOM should take `name` as an element or attribute name. ASCII
// names follow XML 1.0's Name production, decided here; for names with other
// characters the XML library's own check is the reference (the file checks
// still make sure that what it accepts reads back).
bool validName(const std::u16string& name);
// A text for a report: ASCII as it is, the rest as \uXXXX, cut at `max`.
std::string show(const std::u16string& s, std::size_t max = 200);

// ---- Expected numbers -------------------------------------------------------------

// An expected attribute value. `alt`, when not empty, is a second spelling
// that is just as right: the product of two NaNs of different signs is
// either of them, depending on the order the compiler chose.
struct Expected {
    std::u16string text;
    std::u16string alt;
    bool matches(const std::u16string& v) const { return v == text || (!alt.empty() && v == alt); }
};

Expected word(const char* ascii);
Expected textValue(const std::u16string& s);
// The text of a * b in `format`.
Expected product(const char* format, double a, double b);
Expected fixed6(double v);
Expected integer(std::int32_t v);

// ---- The model --------------------------------------------------------------------

struct Node {
    std::u16string name;
    std::map<std::u16string, Expected> attributes;
    std::vector<int> children;
    int parent = -1;
    XERCES_CPP_NAMESPACE::DOMElement* element = nullptr;
    // Nodes and settings added through the DOM that this model does not
    // follow (text, comments, namespaced names, ...): a saved document that
    // holds any is checked against Xerces' own serializer only.
    int foreign = 0;
};

// Prints the violation with the run in progress and the model's document,
// removes the scratch directory and aborts.
[[noreturn]] void violated(const std::string& what);
// Removes the scratch directory and all it holds (SaveChecks.cpp).
void removeScratch();

class Model {
public:
    explicit Model(XERCES_CPP_NAMESPACE::DOMElement* root)
    {
        Node n;
        n.name = u"Document";
        n.element = root;
        m_nodes.push_back(n);
        m_index[root] = 0;
        m_handles.push_back(0);
    }

    int size() const { return static_cast<int>(m_nodes.size()); }
    bool full() const { return m_nodes.size() >= kMaxElements; }
    // The elements the library handed out, which inputs name by number.
    int handleCount() const { return static_cast<int>(m_handles.size()); }
    int handle(int number) const { return m_handles[static_cast<std::size_t>(number)]; }
    Node& operator[](int i) { return m_nodes[static_cast<std::size_t>(i)]; }
    XERCES_CPP_NAMESPACE::DOMElement* element(int i) const
    {
        return i < 0 ? nullptr : m_nodes[static_cast<std::size_t>(i)].element;
    }
    int last() const { return m_last; }

    // A new node for an element that the library just made, under `parent`
    // (-1: detached).
    int add(XERCES_CPP_NAMESPACE::DOMElement* e, const std::u16string& name, int parent)
    {
        if (e == nullptr)
            violated("an operation returned a null element for " + show(name));
        if (m_index.count(e) != 0)
            violated("an operation returned an element that already exists for " + show(name));
        Node n;
        n.name = name;
        n.element = e;
        m_nodes.push_back(n);
        const int id = size() - 1;
        m_index[e] = id;
        m_handles.push_back(id);
        if (parent >= 0)
            append(parent, id);
        m_last = id;
        return id;
    }

    // A new child of `parent` with no element of its own: the inner pieces of
    // a writer's subtree, which the library does not hand out.
    int addInner(int parent, const std::u16string& name)
    {
        Node n;
        n.name = name;
        m_nodes.push_back(n);
        const int id = size() - 1;
        append(parent, id);
        return id;
    }

    int addValue(int parent, const char* name, Expected value)
    {
        const int id = addInner(parent, u16(name));
        (*this)[id].attributes[u"Value"] = std::move(value);
        return id;
    }

    int addCoordinate(int parent, const char* name, const double* v, double factor)
    {
        const int id = addInner(parent, u16(name));
        Node& n = (*this)[id];
        n.attributes[u"X"] = product("%15.8f", v[0], factor);
        n.attributes[u"Y"] = product("%15.8f", v[1], factor);
        n.attributes[u"Z"] = product("%15.8f", v[2], factor);
        return id;
    }

    // Moves `child` to the end of `parent`'s children.
    void append(int parent, int child)
    {
        Node& c = (*this)[child];
        if (c.parent >= 0) {
            std::vector<int>& siblings = (*this)[c.parent].children;
            for (std::size_t i = 0; i < siblings.size(); ++i)
                if (siblings[i] == child) {
                    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        }
        c.parent = parent;
        (*this)[parent].children.push_back(child);
    }

    // Whether `a` is `b` or one of its ancestors.
    bool ancestorOrSelf(int a, int b) const
    {
        for (int n = b; n >= 0; n = m_nodes[static_cast<std::size_t>(n)].parent)
            if (n == a)
                return true;
        return false;
    }

    // Whether the saved part of the document holds only characters that
    // XML 1.0 can carry.
    // Walked with a list of its own rather than by recursion: the fuzzer's
    // documents nest as deep as Save allows, deeper than a sanitized stack
    // takes a few frames a level.
    bool savable(int n = 0) const
    {
        std::vector<int> pending{n};
        while (!pending.empty()) {
            const Node& node = m_nodes[static_cast<std::size_t>(pending.back())];
            pending.pop_back();
            for (const auto& a : node.attributes)
                if (!carriable(a.second.text))
                    return false;
            pending.insert(pending.end(), node.children.begin(), node.children.end());
        }
        return true;
    }

    // Whether the saved part of the document holds anything the model does
    // not follow.
    // Walked as savable() is.
    bool holdsForeign(int n = 0) const
    {
        std::vector<int> pending{n};
        while (!pending.empty()) {
            const Node& node = m_nodes[static_cast<std::size_t>(pending.back())];
            pending.pop_back();
            if (node.foreign != 0)
                return true;
            pending.insert(pending.end(), node.children.begin(), node.children.end());
        }
        return false;
    }

    void print(int n, int depth, std::string& out, int& budget) const
    {
        if (--budget < 0)
            return;
        const Node& node = m_nodes[static_cast<std::size_t>(n)];
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "<" + show(node.name, 60);
        for (const auto& a : node.attributes)
            out += " " + show(a.first, 40) + "=" + show(a.second.text, 60);
        out += node.children.empty() ? "/>\n" : ">\n";
        for (int c : node.children)
            print(c, depth + 1, out, budget);
    }

private:
    std::vector<Node> m_nodes;
    std::map<const XERCES_CPP_NAMESPACE::DOMElement*, int> m_index;
    std::vector<int> m_handles;
    int m_last = 0;
};

// The run in progress, for the report of a violation.
struct Run {
    Model* model = nullptr;
    int opNumber = -1;
    const char* opName = "start";
};
extern Run g_run;

// One line on stderr when verbose.
void trace(const std::string& line);

} // namespace zorv::fuzz
