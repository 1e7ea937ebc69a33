// SPDX-License-Identifier: Apache-2.0
// zorv::pmi::info() and elementOf(): the format's table handed out, and
// names looked up in it.
#include "format/Vocabulary.h"

#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>


namespace zorv {
namespace pmi {

namespace vocab = detail::vocab;

namespace {

// Serves the format's element table in narrow text and resolves names back to elements. The first
// call to `info()` or the narrow `elementOf()` builds one shared table, which later calls only
// read; the UTF-16 `elementOf()` keeps its own hash map instead. Both lookups try the fixed names
// first, then the field prefix followed by an integer, and answer `Unknown` for the rest.
struct InfoTable {
    ElementInfo entries[vocab::kElementCount];
    std::string names[vocab::kElementCount];
    InfoTable()
    {
        for (std::size_t i = 0; i < vocab::kElementCount; ++i) {
            const vocab::Entry& e = vocab::kElements[i];
            for (const XMLCh* c = e.name; *c != 0; ++c)
                names[i] += static_cast<char>(*c); // the names are ASCII
            entries[i] = ElementInfo{names[i],    e.shape,
                                     e.form,      vocab::isAnnotation(e.element),
                                     e.direction, vocab::repeats(e.element)};
        }
    }
    static const InfoTable& get()
    {
        static const InfoTable table;
        return table;
    }
};

} // namespace

const ElementInfo& info(Element element) noexcept
{
    const std::size_t i = static_cast<std::size_t>(element);
    // The enum value is the row index, so the table must stay in enum order; a value past the end
    // gets the last row.
    return InfoTable::get().entries[i < vocab::kElementCount ? i : vocab::kElementCount - 1];
}

Element elementOf(std::string_view name) noexcept
{
    const InfoTable& t = InfoTable::get();
    // The bound leaves out the last row, and a bare field prefix without an index must not match,
    // so `Field` is skipped too.
    for (std::size_t i = 0; i + 1 < vocab::kElementCount; ++i)
        if (t.names[i] == name && vocab::kElements[i].element != Element::Field)
            return vocab::kElements[i].element;
    const std::string& prefix = t.names[static_cast<std::size_t>(Element::Field)];
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
        int index = 0;
        const char* begin = name.data() + prefix.size();
        const auto r = std::from_chars(begin, name.data() + name.size(), index);
        // The number must fit an `int` and use up the whole rest: "12" passes, while "12x" stops
        // at the x and gives `Unknown`.
        if (r.ec == std::errc() && r.ptr == name.data() + name.size())
            return Element::Field;
    }
    return Element::Unknown;
}

} // namespace pmi

namespace detail {
namespace vocab {

Element elementOf(std::u16string_view name) noexcept
{
    struct Names {
        // The keys are views of the table's own text, so that text must outlive the map.
        std::unordered_map<std::u16string_view, Element> byName;
        Names()
        {
            for (const Entry& e : kElements)
                if (e.element != Element::Field && e.element != Element::Unknown)
                    byName.emplace(e.name, e.element);
        }
    };
    static const Names names;
    const auto found = names.byName.find(name);
    if (found != names.byName.end())
        return found->second;
    // "Field_<index>", the index a whole number.
    const std::u16string_view prefix = vocab::name(Element::Field);
    // At most 12 characters may follow the prefix, which keeps the copy below within `digits`.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 12 || name.substr(0, prefix.size()) != prefix)
        return Element::Unknown;
    char digits[16];
    std::size_t n = 0;
    for (const char16_t c : name.substr(prefix.size())) {
        // Checked before narrowing, since U+0131 would otherwise be cut to 0x31, the digit 1.
        if (c > 0x7F)
            return Element::Unknown;
        digits[n++] = static_cast<char>(c);
    }
    int index = 0;
    const auto r = std::from_chars(digits, digits + n, index);
    return r.ec == std::errc() && r.ptr == digits + n ? Element::Field : Element::Unknown;
}

} // namespace vocab
} // namespace detail
} // namespace zorv
