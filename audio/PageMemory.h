#pragma once

#include <cstddef>

// A block of memory taken straight from the system's pages, for the slow engine's large
// buffers. Getting it costs the same whatever its size and whatever state the heap is in;
// its pages read as zeros and become resident only when first written, one page at a time;
// and it can be given back a piece at a time, so that no single call pays for all of it.
// Giving pages back costs in proportion to those of them that are resident: pages never
// written cost next to nothing.
class PageMemory
{
public:
    PageMemory() noexcept = default;

    // At least the given number of bytes, all zeros; throws std::bad_alloc when the system
    // refuses them.
    explicit PageMemory (size_t bytes);

    // Gives back whatever is left.
    ~PageMemory();

    PageMemory (PageMemory&& other) noexcept;
    PageMemory& operator= (PageMemory&& other) noexcept;

    void* get() const noexcept { return base; }
    size_t getSize() const noexcept { return size; }
    bool isEmpty() const noexcept { return size == 0; }

    // Gives back whole pages from the end, as many as the budget pays for and at least one:
    // a resident page costs its size, one that is not a 64th of it. Windows is not asked which
    // pages are resident: there every page costs its size. The block must no longer be used.
    // Returns what the pages given back cost.
    size_t releaseSome (size_t budget) noexcept;
    void release() noexcept;

    // A page that is not resident costs this share of its size in releaseSome's budget.
    static constexpr size_t unresidentPageShare = 64;

    // Bytes that all blocks of the process hold, now and at most since resetPeakBytesHeld.
    static size_t getBytesHeld() noexcept;
    static size_t getPeakBytesHeld() noexcept;
    static void resetPeakBytesHeld() noexcept;

private:
    void* base = nullptr;
    size_t size = 0;

    PageMemory (const PageMemory&) = delete;
    PageMemory& operator= (const PageMemory&) = delete;
};
