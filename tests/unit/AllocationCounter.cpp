#include "helpers/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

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
    std::atomic<long long> live { 0 };

    void* counted (void* block)
    {
        if (block != nullptr)
            live.fetch_add (1, std::memory_order_relaxed);

        return block;
    }
}

long long AllocationCounter::liveBlocks()
{
    return live.load();
}

extern "C"
{
    void* malloc (size_t size) { return counted (__libc_malloc (size)); }
    void* calloc (size_t count, size_t size) { return counted (__libc_calloc (count, size)); }

    void* realloc (void* block, size_t size)
    {
        void* result = __libc_realloc (block, size);

        if (block == nullptr && result != nullptr)
            live.fetch_add (1, std::memory_order_relaxed);
        else if (block != nullptr && result == nullptr && size == 0)
            live.fetch_sub (1, std::memory_order_relaxed);

        return result;
    }

    void free (void* block)
    {
        if (block != nullptr)
            live.fetch_sub (1, std::memory_order_relaxed);

        __libc_free (block);
    }

    void* memalign (size_t alignment, size_t size) { return counted (__libc_memalign (alignment, size)); }
    void* aligned_alloc (size_t alignment, size_t size) { return counted (__libc_memalign (alignment, size)); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *result = counted (__libc_memalign (alignment, size));
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }
}
