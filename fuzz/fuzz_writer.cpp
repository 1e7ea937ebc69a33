// SPDX-License-Identifier: Apache-2.0
// libFuzzer's entry points for the writer harness (WriterFuzz.h).
#include <cstddef>
#include <cstdint>

#include "WriterFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zorvfuzz::initialize(zorvfuzz::Options{});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zorvfuzz::runOne(data, size);
    return 0;
}
