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

    // How many pages one residency query covers; its answers are kept on the stack.
    constexpr size_t queryPages = 256;

    // Tells for each of the count pages from `first` (count <= queryPages) whether it is
    // resident. Where the system cannot tell, every page counts as resident. Windows is not
    // asked: its query (QueryWorkingSetEx) can cost more than giving the pages back.
    void findResidentPages (char* first, size_t count, size_t page, bool* resident) noexcept
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (first, page);

        for (size_t i = 0; i < count; ++i)
            resident[i] = true;
       #else
        unsigned char pages[queryPages];
        const bool known = mincore (first, count * page, pages) == 0;

        for (size_t i = 0; i < count; ++i)
            resident[i] = ! known || (pages[i] & 1) != 0;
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

size_t PageMemory::releaseSome (size_t budget) noexcept
{
    if (size == 0 || budget == 0)
        return 0;

    const auto page = pageSize();
    const auto unresidentCost = std::max ((size_t) 1, page / unresidentPageShare);
    size_t kept = size, cost = 0;
    bool resident[queryPages];

    // Pages from the end, a query's worth at a time, while the budget pays for them: a call
    // looks at no more pages than its budget would pay for were none resident, and a query's more.
    for (bool paid = true; paid && kept > 0;)
    {
        const auto count = std::min (kept / page, queryPages);
        findResidentPages (static_cast<char*> (base) + kept - count * page, count, page, resident);

        for (auto i = count; i > 0; --i)
        {
            const auto pageCost = resident[i - 1] ? page : unresidentCost;

            if (cost + pageCost > budget && kept < size)
            {
                paid = false;
                break;
            }

            cost += pageCost;
            kept -= page;
        }
    }

    unmapPages (base, kept, size - kept);
    bytesHeld.fetch_sub (size - kept);
    size = kept;

    if (size == 0)
        base = nullptr;

    return cost;
}

void PageMemory::release() noexcept
{
    if (size == 0)
        return;

    unmapPages (base, 0, size);
    bytesHeld.fetch_sub (size);
    base = nullptr;
    size = 0;
}

size_t PageMemory::getBytesHeld() noexcept          { return bytesHeld.load(); }
size_t PageMemory::getPeakBytesHeld() noexcept      { return peakBytesHeld.load(); }
void PageMemory::resetPeakBytesHeld() noexcept      { peakBytesHeld = bytesHeld.load(); }
