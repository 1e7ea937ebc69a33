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
// references) is refused. The input is cut off once more bytes have passed
// without markup than such a value takes (the reader's byte check, given
// this bound through inputLimits()), so that no longer value is ever held in
// memory.
constexpr std::size_t kMaxValueLength = 10000000;
// Element paths in findings, and messages, are cut to this many bytes.
constexpr std::size_t kMaxPathLength = 512;
constexpr std::size_t kMaxMessageLength = 512;

// The format has a few dozen element names, the roughness fields' hundred
// and some attribute names, at most five attributes on an element and no
// namespace but the schema instance's. Past these bounds a file is refused
// at the first element, attribute or namespace beyond them, before the
// parser's own tables make each further one cost more than the last. The
// first two are the reader's checks' (through inputLimits()); the reader's
// parse knows no namespaces, so that their bound is the checker's alone.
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

// ---- The report's pictures ------------------------------------------------------
//
// What every picture of a file (the HTML page's SVGs, and any other view of
// the recorded annotations) draws at most. The recorder keeps no more than
// these, so that its memory is bounded whatever the file; each picture
// draws no more, so that a page opens in a browser in seconds and its size
// does not grow with the number of captures times the number of items; and
// each picture's caption says how many of each it left out.

// Annotations recorded, in file order, and drawn in a picture at most. A
// record takes some 1 KB (its hover text is cut to kMaxRecordBytes), so the
// recorder holds some 20 MB at most.
constexpr std::size_t kMaxDrawnAnnotations = 20000;
// Captures drawn, each a picture besides the default view.
constexpr std::size_t kMaxViews = 64;
// Clipping planes kept of one capture; a section view has one or two.
constexpr std::size_t kMaxClips = 16;
// Leaders kept of one annotation, and dimension lines likewise: a drawing
// has a few, and one text with tens of thousands of them would otherwise
// make every picture that shape alone.
constexpr std::size_t kMaxLeadersPerAnnotation = 64;
// Leaders kept of the whole file, and dimension lines likewise (each kept
// one holds two points: 48 bytes).
constexpr std::size_t kMaxDrawnLeaders = 100000;
// The elements one picture draws at most: an annotation's leaders,
// dimension lines, point and label shapes count one each, its hover text
// one per kHoverBytesPerElement bytes begun. An annotation that would pass
// the bound is left out whole.
constexpr std::size_t kMaxPictureElements = 100000;
constexpr std::size_t kHoverBytesPerElement = 256;
// The elements all the pictures of one page draw at most, shared out
// evenly. An element takes 75 to 250 bytes (a label full of characters to
// escape up to some 500): a page of some 60 MB, and 100 MB at worst,
// however many captures the file has.
constexpr std::size_t kMaxPageElements = 400000;
// A label is cut to this many bytes.
constexpr std::size_t kMaxLabelBytes = 80;
// The hover text of an annotation: its path and values, each value cut to
// kMaxValueBytes, the whole, escaped for XML, to kMaxRecordBytes.
constexpr std::size_t kMaxValueBytes = 64;
constexpr std::size_t kMaxRecordBytes = 600;

// The elements of one picture of a page of `pictures` pictures.
constexpr std::size_t pictureElements(std::size_t pictures)
{
    return pictures == 0                                       ? kMaxPictureElements
           : kMaxPageElements / pictures < kMaxPictureElements ? kMaxPageElements / pictures
                                                               : kMaxPictureElements;
}

} // namespace check
} // namespace zorv
