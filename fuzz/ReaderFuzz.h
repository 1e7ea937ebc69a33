// SPDX-License-Identifier: Apache-2.0
// The reader's fuzz property: arbitrary bytes into zorv::pmi::readMemory
// either raise zorv::pmi::Error or give a Document; and a Document it gives,
// saved at scale factor 1, read and saved again, gives the same bytes the
// second time (what the library writes reads back to itself). The libFuzzer
// target (fuzz_reader.cpp) aborts where it fails; the replay test runs it
// over the corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv {
namespace fuzz {

// Where the saves go: a directory of the caller's (a tmpfs is best).
void setReaderScratch(const std::string& directory);

// Empty when the property holds for these bytes; what failed otherwise.
std::string readerProperty(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
} // namespace zorv
