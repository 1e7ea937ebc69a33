// SPDX-License-Identifier: Apache-2.0
// The values of attributes as the writers spell them: reals, integers and
// enumeration names, and the element names the reader matches against.
// Private to the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "Pmi.h"
#include "format/Vocabulary.h"

namespace zorv {
namespace pmi {
namespace reading {

namespace vocab = zorv::detail::vocab;
using std::u16string_view;

inline u16string_view nameOf(Element e) { return vocab::name(e); }

inline bool sameText(const XMLCh* formatted, u16string_view text) { return u16string_view(formatted) == text; }

// Whether two texts are the same: their lengths, then their units as bytes
// (char_traits<char16_t> compares unit by unit, out of line).
inline bool same(u16string_view a, u16string_view b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Whether `text` is the terminated name `name` of the format's table, in one
// pass without measuring the name first.
inline bool same(u16string_view text, const XMLCh* name)
{
    for (const char16_t c : text) {
        if (*name == 0 || *name != c)
            return false;
        ++name;
    }
    return *name == 0;
}

// Why a number field's text gives no number.
enum class NumberFault : unsigned char { None, NotANumber, OutOfRange };

// A number as the file holds it: "%f" (precision 6) or "%15.8f" (precision
// 8, width 15), or any decimal form C's strtod reads in the "C" locale (a
// sign, an exponent; spaces before it), or the writer's "inf", "-inf",
// "nan", "-nan". The value is the text parsed exactly; the text is kept when
// formatting the value does not give it back. Anything else sets `out` to
// Real::noNumber(text) and says why.
NumberFault readReal(u16string_view text, int precision, int width, Real& out);

// A "%d" text exactly as the writer writes it.
bool readInt(u16string_view text, int& value);

// The value an enumeration name stands for, by asking ToString for every
// value from 0 up; "Invalid" stands for the first value it is given for.
template <class Enum>
class EnumNames {
public:
    EnumNames()
    {
        for (std::int32_t v = 0; v < 1024; ++v) {
            const char* name = ZORVPMIEnumUtils::ToString(static_cast<Enum>(v));
            if (name == nullptr)
                continue;
            std::u16string n(name, name + std::strlen(name));
            bool known = false;
            for (const auto& e : m_names)
                known = known || e.first == n;
            if (!known)
                m_names.emplace_back(std::move(n), v);
            if (std::strcmp(name, "Invalid") == 0)
                break;
        }
    }
    bool find(u16string_view name, Enum& value) const
    {
        for (const auto& e : m_names)
            if (same(e.first, name)) {
                value = static_cast<Enum>(e.second);
                return true;
            }
        return false;
    }
    static const EnumNames& get()
    {
        static const EnumNames names;
        return names;
    }

private:
    std::vector<std::pair<std::u16string, std::int32_t>> m_names;
};

template <class Enum>
bool readEnum(u16string_view text, Enum& value)
{
    return EnumNames<Enum>::get().find(text, value);
}

} // namespace reading
} // namespace pmi
} // namespace zorv
