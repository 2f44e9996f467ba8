/*
 * Counts live heap blocks, live bytes and a high-water mark for the whole process, plus
 * allocations per thread, by intercepting the allocator. Under AddressSanitizer or
 * ThreadSanitizer, the sanitizer's malloc and free hooks report each block. Otherwise, malloc,
 * calloc, realloc, free and the aligned variants are replaced by wrappers that forward to glibc's
 * __libc_ entry points. Both paths feed allocated and freed, which update the shared atomics.
 */
#include "helpers/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace
{
    std::atomic<long long> live { 0 };
    std::atomic<long long> bytes { 0 };
    std::atomic<long long> peak { 0 };
    // This is thread_local, so allocationsOnThisThread counts only the calling thread's
    // allocations, and frees never lower it.
    thread_local long long threadAllocations = 0;

    void allocated (size_t size)
    {
        live.fetch_add (1, std::memory_order_relaxed);
        ++threadAllocations;

        // fetch_add returns the old total, so adding size again gives the total that includes this
        // block.
        const auto now = bytes.fetch_add ((long long) size, std::memory_order_relaxed) + (long long) size;
        auto highest = peak.load (std::memory_order_relaxed);

        // Raises peak to now unless another thread has already stored a higher value. A failed
        // exchange reloads highest and the test repeats.
        while (now > highest && ! peak.compare_exchange_weak (highest, now, std::memory_order_relaxed))
        {
        }
    }

    void freed (size_t size)
    {
        live.fetch_sub (1, std::memory_order_relaxed);
        bytes.fetch_sub ((long long) size, std::memory_order_relaxed);
    }
}

long long AllocationCounter::liveBlocks() { return live.load(); }
long long AllocationCounter::liveBytes() { return bytes.load(); }
long long AllocationCounter::peakBytes() { return peak.load(); }
// Restarts the high-water mark at the current live bytes, so later peakBytes readings measure
// growth from this point.
void AllocationCounter::resetPeakBytes() { peak.store (bytes.load()); }
long long AllocationCounter::allocationsOnThisThread() { return threadAllocations; }

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)

// The sanitizers bring their own allocator: it reports every block through its hooks.
extern "C"
{
    int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                   void (*) (const volatile void*));
    size_t __sanitizer_get_allocated_size (const volatile void*);
}

namespace
{
    void mallocHook (const volatile void* block, size_t size)
    {
        if (block != nullptr)
            allocated (size);
    }

    void freeHook (const volatile void* block)
    {
        if (block != nullptr)
            freed (__sanitizer_get_allocated_size (block));
    }

    // Initialising this constant installs both hooks during static initialisation of this file.
    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
}

#else

#include <malloc.h>

// glibc's own allocator, under the names it exports besides the usual ones.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    void* counted (void* block)
    {
        if (block != nullptr)
            allocated (malloc_usable_size (block));

        return block;
    }
}

extern "C"
{
    void* malloc (size_t size) { return counted (__libc_malloc (size)); }
    void* calloc (size_t count, size_t size) { return counted (__libc_calloc (count, size)); }

    void* realloc (void* block, size_t size)
    {
        // The old size is read before the call because the old block may be gone afterwards.
        const size_t before = block != nullptr ? malloc_usable_size (block) : 0;
        void* result = __libc_realloc (block, size);

        if (result != nullptr)
        {
            // Counted as the old block freed and a new one allocated.
            if (block != nullptr)
                freed (before);

            allocated (malloc_usable_size (result));
        }
        else if (block != nullptr && size == 0)
        {
            freed (before);
        }

        return result;
    }

    void free (void* block)
    {
        if (block != nullptr)
            freed (malloc_usable_size (block));

        __libc_free (block);
    }

    void* memalign (size_t alignment, size_t size) { return counted (__libc_memalign (alignment, size)); }
    void* aligned_alloc (size_t alignment, size_t size) { return counted (__libc_memalign (alignment, size)); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        // The alignment must be a power of two and a multiple of sizeof (void*). On a 64-bit
        // target 8 and 16 pass, while 4 and 12 return EINVAL.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *result = counted (__libc_memalign (alignment, size));
        // A null result counts as success when size is 0.
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }
}

#endif
