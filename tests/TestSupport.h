// SPDX-License-Identifier: Apache-2.0
// Helpers for tests: save a writer's document, read it back with Xerces' own
// parser, and compare whole subtrees.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ZORVMiXMLWriter.h"
#include "ZorvSupport.h"

namespace zorv::test {

// An element as a reader sees it: name, attributes (a set: the serializer
// sorts them), non-blank text (there should be none) and child elements in
// document order.
struct Node {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Node> children;
    std::string text;

    Node() = default;
    Node(std::string n, std::map<std::string, std::string> a = {}, std::vector<Node> c = {})
        : name(std::move(n)), attributes(std::move(a)), children(std::move(c))
    {
    }

    bool operator==(const Node& o) const
    {
        return name == o.name && attributes == o.attributes && children == o.children && text == o.text;
    }
    bool operator!=(const Node& o) const { return !(*this == o); }

    // The first child with this name; throws when there is none.
    const Node& child(const std::string& childName) const;
};

// A value child: <name Value="value"/>.
inline Node V(const std::string& name, const std::string& value) { return Node(name, {{"Value", value}}); }
// A coordinate element with the three texts as given (leading blanks included).
inline Node C(const std::string& name, const std::string& x, const std::string& y, const std::string& z)
{
    return Node(name, {{"X", x}, {"Y", y}, {"Z", z}});
}

void PrintTo(const Node& n, std::ostream* os);
std::ostream& operator<<(std::ostream& os, const Node& n);

// A fresh directory for this test process, removed at exit; and a path in it.
const std::string& tempDir();
std::string tempPath(const std::string& fileName);

// Wide text from UTF-8 (throws std::invalid_argument for bytes that are not).
inline std::wstring wide(const std::string& utf8) { return zorv::support::wideFromUtf8(utf8); }
// UTF-8 from the XML library's UTF-16 (null gives an empty text).
inline std::string utf8(const char16_t* utf16) { return zorv::support::utf8FromUtf16(utf16); }
// A ZORVString from UTF-8 text.
ZORVString Z(const std::string& utf8);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// The names in a directory, sorted, without "." and ".."; throws
// std::system_error when it cannot be read.
using zorv::support::listDirectory;

// Parses a file with XercesDOMParser (no validation) and returns its root
// element. Throws std::runtime_error when the file is not well-formed.
Node parseFile(const std::string& path);

// Saves through the writer to a new file and returns the parsed root.
Node saveAndParse(ZORVMiXMLWriter& writer, const std::string& fileName = "doc.xml");

// Switches the whole process to a German locale, whose decimal separator is
// a comma, built on the fly with localedef under LOCPATH. Returns an empty
// text on success, otherwise why it failed. Restore with setlocale(LC_ALL, "C").
std::string useDecimalCommaLocale();

// The same for documents in the placement that the README's usage gives
// (annotations under the root, their pieces under them, cameras and clipping
// planes under captures): the saved file must also validate against the
// schema, or the test fails.
Node saveValidateAndParse(ZORVMiXMLWriter& writer, const std::string& fileName = "doc.xml");

// The "%15.8f" text of a number in the C locale, for expected values.
std::string coordText(double v);

// Runs `program` with `args` (no shell between), its standard input read
// from `in`, its output and error written to `out` and `err` (an empty name:
// the null device); returns its exit status, -1 when it did not exit.
int runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& in = "",
               const std::string& out = "", const std::string& err = "");

// The suite's one convention for parameterised tests: every case is a struct
// whose first member, `name`, is its name in the test's full name (and what
// its PrintTo prints); suites are instantiated with the prefix "Cases" and
// this generator. A tuple of cases (testing::Combine) joins their names.
struct ByName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return nameOf(info.param);
    }

private:
    template <class Case>
    static std::string nameOf(const Case& c)
    {
        return std::string(c.name);
    }
    template <class... Cases>
    static std::string nameOf(const std::tuple<Cases...>& t)
    {
        return std::apply([](const auto&... c) { return (nameOf(c) + ...); }, t);
    }
};

} // namespace zorv::test
