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
// An attribute value longer than this (in characters, after entity
// references) is refused. The input is cut off once kMaxRunBytes have passed
// without markup, so that no longer value is ever held in memory.
constexpr std::size_t kMaxValueLength = 10000000;
// Element paths in findings, and messages, are cut to this many bytes.
constexpr std::size_t kMaxPathLength = 512;
constexpr std::size_t kMaxMessageLength = 512;

// The format has a few dozen element names, the roughness fields' hundred
// and some attribute names, at most five attributes on an element and no
// namespace but the schema instance's. Past these bounds a file is refused
// at the first element, attribute or namespace beyond them, before the
// parser's own tables make each further one cost more than the last.
constexpr std::size_t kMaxAttributes = 64;      // on one element, namespace declarations included
constexpr std::size_t kMaxDistinctNames = 1024; // element and attribute local names in one file
constexpr std::size_t kMaxNamespaces = 32;      // distinct namespace names in one file

// An annotation or a capture with more elements than this (itself
// included) is refused: the reader holds an item whole until its end tag,
// so this bounds what one item costs. The writers' items have a few dozen.
constexpr std::size_t kMaxItemElements = 100000;

// Two annotations of one name are found among the first this many names;
// the names are kept as hashes with a line each (some 5 MB at most).
constexpr std::size_t kMaxNamesChecked = 100000;

// No attribute value, name or text of kMaxValueLength characters takes
// more bytes than this, whatever its encoding, as the reader counts it: six
// a character, the writer's "&quot;".
constexpr std::uint64_t kMaxRunBytes = 6 * static_cast<std::uint64_t>(kMaxValueLength) + 1024;

} // namespace check
} // namespace zorv
