// SPDX-License-Identifier: Apache-2.0
// Text for the report's HTML and SVG.
#pragma once

#include <string>
#include <string_view>

namespace zorv {
namespace check {

// Text for XML character data and attribute values. Characters that XML
// 1.0 does not allow become U+FFFD.
std::string escaped(std::string_view s);

// A coordinate for SVG, with two decimals (the program keeps the C locale).
std::string fixed(double v);

} // namespace check
} // namespace zorv
