// SPDX-License-Identifier: Apache-2.0
// The reader's second input check, on each start tag as the parser reports
// it: nesting, the lengths of names and values, the attributes of one
// element, what one item (an annotation or a capture, held whole until its
// end tag) holds, and the distinct names of the whole file, which the
// parser keeps for as long as it reads (some 300 bytes a name, whatever the
// limits of one item). Each is refused at the first element past its bound,
// in words that name the bound. The checking tool runs its own parse
// through the same check with its own limits, so that the two refuse alike.
// Private to the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <xercesc/sax2/Attributes.hpp>

#include "Pmi.h"
#include "pmi/read/Characters.h"

namespace zorv {
namespace pmi {
namespace reading {

class ElementCheck {
public:
    // `localNames`: the attributes' names are taken as local names (for a
    // parse aware of namespaces), else as they are written.
    ElementCheck(const Limits& limits, bool localNames);

    // The start tag of the next element; false when it is refused, with the
    // cause in refusal(). An element that passes is open until end().
    bool start(std::u16string_view name, const XERCES_CPP_NAMESPACE::Attributes& attributes);
    void end()
    {
        if (m_depth > 0)
            --m_depth;
    }

    // The cause of the refusal, e.g. "more than 256 attributes on one element".
    const std::string& refusal() const { return m_refusal; }
    // The open elements, the root being 1.
    std::size_t depth() const { return m_depth; }
    // The attributes of the element that passed last, measured.
    const AttributeView* attributes() const { return m_attributes.data(); }

private:
    bool refuse(std::string cause);
    // Whether `name` was met before or is kept now, or which bound a new
    // one would pass.
    enum class Name : unsigned char { Known, TooMany, TooLong };
    Name known(std::u16string_view name)
    {
        // Looked for first where its length and four of its units put it
        // among the names met last: the format's few hundred names then
        // cost one comparison each.
        const std::size_t n = name.size();
        std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u;
        if (n > 0)
            h ^= name[0] * 0x85EBCA77u ^ name[n - 1] * 0xC2B2AE3Du ^ name[n / 2] * 0x27D4EB2Fu ^
                 name[n / 3] * 0x165667B1u;
        const std::size_t at = (h ^ (h >> 15)) % kRecent;
        const std::u16string_view seen = m_recent[at];
        if (seen.size() == n && n > 0 && std::memcmp(seen.data(), name.data(), n * sizeof(char16_t)) == 0)
            return Name::Known;
        return newName(name, at);
    }
    Name newName(std::u16string_view name, std::size_t at);

    const Limits& m_limits;
    const bool m_localNames;
    std::size_t m_depth = 0;
    // Of the item being read: its elements, its attributes, and the
    // characters of its names and values (in units).
    std::size_t m_itemElements = 0, m_itemAttributes = 0, m_itemCharacters = 0;
    std::vector<AttributeView> m_attributes;
    std::string m_refusal;
    // The distinct names so far, and their characters (in units); a name is
    // first looked for where its length and a few of its characters put it
    // among the names met last, so that a file of the format's few hundred
    // names costs one comparison a name.
    std::deque<std::u16string> m_store;
    std::unordered_set<std::u16string_view> m_names; // into m_store
    std::size_t m_nameCharacters = 0;
    static constexpr std::size_t kRecent = 1024;
    std::array<std::u16string_view, kRecent> m_recent{};
};

} // namespace reading
} // namespace pmi
} // namespace zorv
