// SPDX-License-Identifier: Apache-2.0
// libFuzzer's entry points for the reader's property (ReaderFuzz.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ReaderFuzz.h"

// Runs each input through readerProperty, where an empty string means the property holds, after an
// optional scratch setting at start-up.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* scratch = std::getenv("ZORV_FUZZ_SCRATCH"))
        zorv::fuzz::setReaderScratch(scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = zorv::fuzz::readerProperty(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "zorv-fuzz-reader: %s\n", failure.c_str());
        // libFuzzer saves the input as a crash only when the process dies; returning would pass
        // it.
        std::abort();
    }
    return 0;
}
