// SPDX-License-Identifier: Apache-2.0
#include "EveryKind.h"

#include "format/Vocabulary.h"

namespace zorv::test {

namespace {

namespace vocab = zorv::detail::vocab;
using zorv::pmi::Element;

std::string nameOf(Element e) { return std::string(zorv::pmi::info(e).name); }

// Appends `e` on a new line, indented two blanks per level, and calls itself for the children of a
// container. The descent ends at elements of the other shapes, so following first alternatives
// through the table must never lead back to the same container.
void write(Element e, std::string& out, int depth)
{
    // The row is found by the enumerator's number, so the table has to keep the order of Element.
    const vocab::Entry& row = vocab::kElements[static_cast<std::size_t>(e)];
    out += '\n' + std::string(2 * static_cast<std::size_t>(depth), ' ') + '<' + nameOf(e);
    switch (row.shape) {
    case zorv::pmi::Shape::Coordinates:
        out += R"( X="     1.00000000" Y="     0.00000000" Z="     0.00000000"/>)";
        return;
    case zorv::pmi::Shape::Count: out += R"( Count="1"/>)"; return;
    case zorv::pmi::Shape::ValueChild: {
        // The tag name is already in `out` and still open, so the digit becomes part of the name.
        // The element closes itself below, so no end tag has to repeat it.
        if (e == Element::Field)
            out += '1';
        const char* value = row.form == zorv::pmi::ValueForm::Real       ? "1.000000"
                            : row.form == zorv::pmi::ValueForm::Integer  ? "1"
                            : row.form == zorv::pmi::ValueForm::EnumName ? "Invalid"
                            : row.form == zorv::pmi::ValueForm::Flag     ? "TRUE"
                                                                         : "x";
        out += std::string(" Value=\"") + value + "\"/>";
        return;
    }
    case zorv::pmi::Shape::Container: break;
    }
    out += '>';
    const vocab::Content& content = *vocab::contentOf(e);
    // Every run once, with its first alternative: the children up to the
    // next run or alternative.
    for (std::size_t i = 0; i < content.childCount;) {
        write(content.children[i].element, out, depth + 1);
        // For the links first, Joined, alternative, Joined, Next, this loop writes entries 0 and 1
        // and stops at 2; the one below skips 2 and 3, and `i` goes on at 4.
        std::size_t j = i + 1;
        for (; j < content.childCount && content.children[j].link == vocab::Link::Joined; ++j)
            write(content.children[j].element, out, depth + 1);
        while (j < content.childCount && content.children[j].link != vocab::Link::Next)
            ++j;
        i = j;
    }
    out += '\n' + std::string(2 * static_cast<std::size_t>(depth), ' ') + "</" + nameOf(e) + '>';
}

} // namespace

std::string everyKindDocument()
{
    std::string out = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>)";
    out += "\n<" + nameOf(Element::Document) + '>';
    // Each kind of the root, not only the first of its alternatives.
    const vocab::Content& root = *vocab::contentOf(Element::Document);
    // Links are not looked at here, so alternatives and joined entries alike become items at depth
    // 1.
    for (std::size_t i = 0; i < root.childCount; ++i)
        write(root.children[i].element, out, 1);
    return out + "\n</" + nameOf(Element::Document) + ">\n";
}

} // namespace zorv::test
