// SPDX-License-Identifier: Apache-2.0
// From elements to items: what both the reader's own parse and a parse of
// the caller's (through Assembler) do with each element.
// Private to the library.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <xercesc/sax2/Attributes.hpp>

#include "Pmi.h"
#include "pmi/read/Builder.h"
#include "pmi/read/Scratch.h"
#include "pmi/read/Values.h"

namespace zorv {
namespace pmi {

namespace reading {

// A value of the file that the reader refuses (a number field that holds no
// number), at the place of its element. Caught by the reader's own parse;
// its text is the cause alone.
struct ValueRefusal {
    std::string message;
    std::uint64_t line, column;
};

} // namespace reading

// Gathers each child of the root into the scratch and hands it on as an item
// at its end tag; keeps the paths of the open elements for a sink that wants
// places. What it holds grows to the deepest nesting and the largest item
// once, and is reused from then on.
class Assembler::Impl {
public:
    // `keepNonNumbers`: Limits::keepNonNumbers.
    Impl(Sink& sink, bool keepNonNumbers)
        : m_sink(sink), m_places(sink.wantsPlaces()), m_items(sink.wantsItems()), m_keepNonNumbers(keepNonNumbers)
    {
        m_open.reserve(16);
        m_frames.reserve(16);
    }

    // `attributes`: the element's `count` attributes, measured.
    void start(const XMLCh* name, std::size_t nameLength, std::size_t count, const reading::AttributeView* attributes,
               std::uint64_t line, std::uint64_t column)
    {
        const std::size_t depth = m_open.size() + 1;
        if (m_places)
            place(std::u16string_view(name, nameLength), depth, line, column);
        if (depth == 1) {
            std::vector<Attribute> rootAttributes;
            for (std::size_t i = 0; i < count; ++i)
                rootAttributes.push_back(
                    Attribute{reading::utf8Of(attributes[i].name), reading::utf8Of(attributes[i].value)});
            m_open.push_back(0);
            if (!rootAttributes.empty())
                m_sink.rootAttributes(std::move(rootAttributes));
            return;
        }
        if (depth == 2) {
            m_scratch.clear();
            m_itemLine = line;
            m_itemColumn = column;
            m_itemElements = 0;
        }
        ++m_itemElements;
        m_open.push_back(m_items ? m_scratch.open(name, nameLength, count, attributes, line, column) : 0);
    }

    void end()
    {
        if (m_open.empty())
            return;
        if (m_places) {
            m_path.resize(m_frames.back().pathLength);
            m_frames.pop_back();
        }
        const std::size_t node = m_open.back();
        m_open.pop_back();
        if (m_open.empty() || !m_items)
            return; // the root, or nothing to build
        m_scratch.close(node);
        if (m_open.size() == 1) {
            Item item = reading::buildItem(m_scratch, node);
            if (!m_keepNonNumbers && m_scratch.badNumber().fault != reading::NumberFault::None &&
                !std::holds_alternative<Node>(item))
                refuseNumber();
            m_sink.item(std::move(item), m_itemLine, m_itemColumn);
        }
    }

    // The elements of the item being read so far, itself included.
    std::size_t itemElements() const { return m_itemElements; }

    std::vector<reading::AttributeView> measured; // for Assembler::startElement

private:
    struct Frame {
        std::size_t pathLength;
        std::uint32_t seen[reading::vocab::kRepeating];
    };

    [[noreturn]] void refuseNumber() const
    {
        const reading::BadNumber& bad = m_scratch.badNumber();
        const reading::ScratchNode& n = m_scratch.node(bad.node);
        std::string text = reading::utf8Of(m_scratch.attrValue(bad.attr).substr(0, 64));
        if (m_scratch.attrValue(bad.attr).size() > 64)
            text += "...";
        throw reading::ValueRefusal{"the " + reading::utf8Of(m_scratch.attrName(bad.attr)) + " '" + text + "' of '" +
                                        reading::utf8Of(m_scratch.name(bad.node)) + "' is " +
                                        (bad.fault == reading::NumberFault::OutOfRange ? "beyond the range of a double"
                                                                                       : "not a number"),
                                    n.line, n.column};
    }

    void place(std::u16string_view name, std::size_t depth, std::uint64_t line, std::uint64_t column)
    {
        const Element e = reading::vocab::elementOf(name);
        const std::size_t pathLength = m_path.size();
        if (pathLength <= kPathLimit) {
            m_path += '/';
            appendUtf8(m_path, name.substr(0, kPathLimit));
            const int slot = reading::vocab::slotOf(e);
            if (slot != reading::vocab::kNoSlot && !m_frames.empty()) {
                char digits[16];
                const auto r = std::to_chars(digits, digits + sizeof digits,
                                             ++m_frames.back().seen[static_cast<std::size_t>(slot)]);
                m_path += '[';
                m_path.append(digits, r.ptr);
                m_path += ']';
            }
        }
        m_frames.emplace_back();
        Frame& f = m_frames.back();
        f.pathLength = pathLength;
        std::memset(f.seen, 0, sizeof f.seen);
        m_sink.element(Place{e, m_path, line, column, depth});
    }

    Sink& m_sink;
    const bool m_places;
    const bool m_items;
    const bool m_keepNonNumbers;
    reading::Scratch m_scratch;
    std::vector<std::size_t> m_open;
    std::vector<Frame> m_frames;
    std::string m_path;
    std::uint64_t m_itemLine = 0, m_itemColumn = 0;
    std::size_t m_itemElements = 0;
};

} // namespace pmi
} // namespace zorv
