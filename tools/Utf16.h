// SPDX-License-Identifier: Apache-2.0
// UTF-16 text from Xerces as UTF-8, for reports and pictures: the project's
// shared conversions (support/) under the names the checker uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include <xercesc/util/XercesDefs.hpp>

#include "ZorvSupport.h"

namespace zorv {
namespace check {

static_assert(std::is_same<XMLCh, char16_t>::value, "this build needs Xerces with XMLCh = char16_t");

inline std::u16string_view view(const XMLCh* s)
{
    return s == nullptr ? std::u16string_view() : std::u16string_view(s);
}

// UTF-16 to UTF-8, appended in place (the checker does this for every
// element it reads); an unpaired surrogate becomes U+FFFD.
inline void appendUtf8(std::string& out, std::u16string_view s)
{
    for (std::size_t i = 0; i < s.size();)
        support::appendUtf8(out, support::nextCodePoint(s, i));
}

inline std::string utf8(const XMLCh* s) { return support::utf8FromUtf16(s); }

} // namespace check
} // namespace zorv
