// SPDX-License-Identifier: Apache-2.0
// The bounds of a check: what the checker refuses, and where it cuts what
// it reports, so that time and memory stay bounded whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {
namespace check {

// Nesting deeper than this is refused; the writer's files are four or five
// levels deep.
constexpr std::size_t kMaxDepth = 64;
// An attribute value longer than this (in characters) is refused. The input
// is cut off once 4 * kMaxValueLength bytes have passed without markup, so
// that no longer value is ever held in memory.
constexpr std::size_t kMaxValueLength = 10000000;
// Element paths in findings, and messages, are cut to this many bytes.
constexpr std::size_t kMaxPathLength = 512;
constexpr std::size_t kMaxMessageLength = 512;

// No attribute value, name or text of more than kMaxValueLength characters
// fits in fewer bytes than this, whatever its encoding.
constexpr std::uint64_t kMaxRunBytes = 4 * static_cast<std::uint64_t>(kMaxValueLength);

} // namespace check
} // namespace zorv
