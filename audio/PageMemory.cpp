#include "PageMemory.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX  // std::min and std::max below, not windows.h's macros
 #endif
 #include <windows.h>
#else
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace
{
    std::atomic<size_t> bytesHeld { 0 }, peakBytesHeld { 0 };

    size_t pageSize() noexcept
    {
       #if JUCE_WINDOWS
        SYSTEM_INFO info {};
        GetSystemInfo (&info);
        return (size_t) info.dwPageSize;
       #else
        return (size_t) sysconf (_SC_PAGESIZE);
       #endif
    }

    void* mapPages (size_t bytes) noexcept
    {
       #if JUCE_WINDOWS
        return VirtualAlloc (nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
       #else
        void* pages = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (pages == MAP_FAILED)
            return nullptr;

        // Small pages only: a huge page would be zeroed whole on its first write.
        madvise (pages, bytes, MADV_NOHUGEPAGE);
        return pages;
       #endif
    }

    // Gives back the pages [offset, offset + bytes) of a mapping that ends there; the mapping
    // itself goes with its first page.
    void unmapPages (void* base, size_t offset, size_t bytes) noexcept
    {
       #if JUCE_WINDOWS
        // Windows releases a mapping only whole; its pages can be decommitted before.
        if (offset == 0)
            VirtualFree (base, 0, MEM_RELEASE);
        else
            VirtualFree (static_cast<char*> (base) + offset, bytes, MEM_DECOMMIT);
       #else
        munmap (static_cast<char*> (base) + offset, bytes);
       #endif
    }
}

PageMemory::PageMemory (size_t bytes)
{
    const auto page = pageSize();
    const auto rounded = (bytes + page - 1) / page * page;

    if (rounded == 0)
        return;

    base = mapPages (rounded);

    if (base == nullptr)
        throw std::bad_alloc();

    size = rounded;
    const auto held = bytesHeld.fetch_add (size) + size;

    for (auto peak = peakBytesHeld.load(); held > peak && ! peakBytesHeld.compare_exchange_weak (peak, held);)
    {
    }
}

PageMemory::~PageMemory()
{
    release();
}

PageMemory::PageMemory (PageMemory&& other) noexcept
    : base (std::exchange (other.base, nullptr)), size (std::exchange (other.size, 0))
{
}

PageMemory& PageMemory::operator= (PageMemory&& other) noexcept
{
    if (this != &other)
    {
        release();
        base = std::exchange (other.base, nullptr);
        size = std::exchange (other.size, 0);
    }

    return *this;
}

bool PageMemory::releaseSome (size_t bytes) noexcept
{
    if (size == 0)
        return true;

    const auto page = pageSize();
    const auto pieces = std::max ((size_t) 1, bytes / page) * page;
    const auto given = std::min (pieces, size);
    const auto kept = size - given;

    unmapPages (base, kept, given);
    bytesHeld.fetch_sub (given);
    size = kept;

    if (size == 0)
        base = nullptr;

    return size == 0;
}

void PageMemory::release() noexcept
{
    releaseSome (size);
}

size_t PageMemory::getBytesHeld() noexcept          { return bytesHeld.load(); }
size_t PageMemory::getPeakBytesHeld() noexcept      { return peakBytesHeld.load(); }
void PageMemory::resetPeakBytesHeld() noexcept      { peakBytesHeld = bytesHeld.load(); }
