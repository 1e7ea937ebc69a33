// SPDX-License-Identifier: Apache-2.0
// Replaces every form of the global operator new and delete in the program
// that links this file. Sizes are taken from malloc_usable_size, so that the
// unsized and sized deletes account alike.
#include "AllocCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

// Routes the replaced operator new forms through counted() and the operator delete forms through
// release(), which keep three process-wide atomics: the number of allocations, the live bytes and
// their peak. The memory comes from malloc or posix_memalign, and std::free takes back blocks of
// both, so one release path serves plain, array, sized and aligned deletes. Relaxed ordering is
// enough because the counters are plain tallies and publish no other data. To measure a stretch of
// work, call resetPeak() first and compare heapStats() before and after it.
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

inline void* counted(void* p)
{
    if (p == nullptr)
        return nullptr;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the total before the addition, so the size is added once more: 100 live
    // bytes and a usable size of 24 give 124.
    const auto live = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                      static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`, so the loop ends once this total is stored or another
    // thread has stored one at least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

inline void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    // The size has to be read before the free, while the block is still valid.
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* allocate(std::size_t n)
{
    // malloc(0) may return null, which would be taken for exhausted memory below; one byte avoids
    // that.
    void* p = counted(std::malloc(n != 0 ? n : 1));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t n, std::align_val_t al)
{
    void* p = nullptr;
    // posix_memalign rejects alignments below sizeof(void*), so 4 becomes 8 on a 64-bit platform.
    const std::size_t a = static_cast<std::size_t>(al) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(al);
    if (posix_memalign(&p, a, n != 0 ? n : 1) != 0)
        throw std::bad_alloc();
    return counted(p);
}

} // namespace

namespace zorv::bench {

HeapStats heapStats()
{
    // Three separate loads: while other threads allocate, the values need not belong to one
    // instant.
    return {g_allocations.load(std::memory_order_relaxed), g_live.load(std::memory_order_relaxed),
            g_peak.load(std::memory_order_relaxed)};
}

void resetPeak() { g_peak.store(g_live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

} // namespace zorv::bench

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n != 0 ? n : 1)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n != 0 ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so bad_alloc becomes a null
    // result.
    try {
        return allocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
