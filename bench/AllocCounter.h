// SPDX-License-Identifier: Apache-2.0
// Heap accounting of the benchmark programs: the global operator new and
// delete are replaced (AllocCounter.cpp), so every allocation of the process
// is counted, Xerces' included (its default memory manager uses ::operator new).
#pragma once

#include <cstdint>

namespace zorv::bench {

struct HeapStats {
    std::uint64_t allocations; // calls of operator new since the start
    std::int64_t liveBytes;    // bytes allocated and not yet freed (usable sizes)
    std::int64_t peakBytes;    // highest liveBytes since the last resetPeak()
};

HeapStats heapStats();
// Starts a new peak from the bytes live now.
void resetPeak();

} // namespace zorv::bench
