// SPDX-License-Identifier: Apache-2.0
// The scratch tree of one item: the names and values of its elements in one
// reused buffer, so that reading allocates nothing per element once the
// buffers have grown to the largest item.
// Private to the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <xercesc/sax2/Attributes.hpp>

#include "pmi/Text.h"
#include "pmi/read/Characters.h"
#include "pmi/read/Values.h"

namespace zorv {
namespace pmi {
namespace reading {

struct ScratchAttr {
    std::size_t name, nameLength, value, valueLength;
};
struct ScratchNode {
    std::size_t name, nameLength;
    std::size_t attrBegin, attrEnd;
    std::size_t end; // one past its last descendant
    std::uint64_t line, column;
};

// The first number field of an item whose text gave no number.
struct BadNumber {
    NumberFault fault = NumberFault::None;
    std::size_t node = 0, attr = 0;
};

class Scratch {
public:
    // Empties the scratch; its buffers keep their size, and are written over.
    void clear()
    {
        m_charCount = m_nodeCount = m_attrCount = 0;
        m_badNumber = BadNumber();
    }
    std::size_t open(const XMLCh* name, std::size_t nameLength, std::size_t count, const AttributeView* attributes,
                     std::uint64_t line, std::uint64_t column)
    {
        grow(m_nodes, m_nodeCount + 1);
        grow(m_attrs, m_attrCount + count);
        ScratchNode& n = m_nodes[m_nodeCount];
        n.line = line;
        n.column = column;
        n.name = add(name, nameLength);
        n.nameLength = nameLength;
        n.attrBegin = m_attrCount;
        n.attrEnd = m_attrCount + count;
        n.end = 0;
        ScratchAttr* a = m_attrs.data() + m_attrCount;
        for (std::size_t i = 0; i < count; ++i, ++a) {
            a->name = add(attributes[i].name.data(), attributes[i].name.size());
            a->nameLength = attributes[i].name.size();
            a->value = add(attributes[i].value.data(), attributes[i].value.size());
            a->valueLength = attributes[i].value.size();
        }
        m_attrCount += count;
        return m_nodeCount++;
    }
    void close(std::size_t node) { m_nodes[node].end = m_nodeCount; }

    const ScratchNode& node(std::size_t i) const { return m_nodes[i]; }
    std::u16string_view name(std::size_t i) const { return view(m_nodes[i].name, m_nodes[i].nameLength); }
    std::u16string_view attrName(std::size_t a) const { return view(m_attrs[a].name, m_attrs[a].nameLength); }
    std::u16string_view attrValue(std::size_t a) const { return view(m_attrs[a].value, m_attrs[a].valueLength); }
    std::size_t attrCount(std::size_t i) const { return m_nodes[i].attrEnd - m_nodes[i].attrBegin; }
    bool hasChildren(std::size_t i) const { return m_nodes[i].end > i + 1; }

    // What the builder learns of the item's numbers as it reads them.
    void noteNumber(std::size_t node, std::size_t attr, NumberFault fault) const
    {
        if (fault != NumberFault::None && m_badNumber.fault == NumberFault::None)
            m_badNumber = BadNumber{fault, node, attr};
    }
    const BadNumber& badNumber() const { return m_badNumber; }

private:
    // Room for `n` in `v`, whose size only grows (doubling): the largest
    // item's once, then no more.
    template <class T>
    static void grow(std::vector<T>& v, std::size_t n)
    {
        if (n > v.size())
            v.resize(std::max(n, 2 * v.size()));
    }
    std::size_t add(const XMLCh* s, std::size_t n)
    {
        const std::size_t at = m_charCount;
        grow(m_chars, at + n);
        if (n != 0)
            std::memcpy(m_chars.data() + at, s, n * sizeof(XMLCh));
        m_charCount = at + n;
        return at;
    }
    std::u16string_view view(std::size_t at, std::size_t n) const
    {
        return std::u16string_view(m_chars.data() + at, n);
    }

    std::vector<char16_t> m_chars;
    std::vector<ScratchNode> m_nodes;
    std::vector<ScratchAttr> m_attrs;
    std::size_t m_charCount = 0, m_nodeCount = 0, m_attrCount = 0;
    mutable BadNumber m_badNumber;
};

inline std::string utf8Of(std::u16string_view s)
{
    std::string out;
    appendUtf8(out, s);
    return out;
}

} // namespace reading
} // namespace pmi
} // namespace zorv
