// SPDX-License-Identifier: Apache-2.0
// Lengths as the limits count them: characters (code points), not UTF-16
// units. Shared by the reader and the checking tool, which include it.
#pragma once

#include <cstddef>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

namespace zorv {
namespace pmi {
namespace reading {

// Whether the text of `units` UTF-16 units holds more than `limit`
// characters: a character beyond U+FFFF takes two units. Costs nothing
// unless the units alone are beyond the limit.
// An attribute's name and value as the parser reports them, measured once
// by the first check that looks at them and handed on from there.
struct AttributeView {
    std::u16string_view name, value;
};

inline bool beyondCharacters(const XMLCh* text, std::size_t units, std::size_t limit)
{
    if (units <= limit)
        return false;
    std::size_t low = 0;
    for (std::size_t i = 0; i < units; ++i)
        low += text[i] >= 0xDC00 && text[i] <= 0xDFFF ? 1 : 0;
    return units - low > limit;
}

} // namespace reading
} // namespace pmi
} // namespace zorv
