// SPDX-License-Identifier: Apache-2.0
// libFuzzer's entry points for the writer harness (WriterFuzz.h).
#include <cstddef>
#include <cstdint>

#include "WriterFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zorv::fuzz::initialize(zorv::fuzz::Options{});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zorv::fuzz::runOne(data, size);
    return 0;
}
