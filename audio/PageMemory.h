#pragma once

#include <cstddef>

// A block of memory taken straight from the system's pages, for the slow engine's large
// buffers. Getting it costs the same whatever its size and whatever state the heap is in;
// its pages read as zeros and become resident only when first written, one page at a time;
// and it can be given back a piece at a time, so that no single call pays for all of it.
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

    // Gives back at most the given number of bytes (whole pages, from the end); the block
    // must no longer be used. Returns true once nothing is left.
    bool releaseSome (size_t bytes) noexcept;
    void release() noexcept;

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
