#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "MemoryReleaseThread.h"
#include "PageMemory.h"
#include "RetiredMemory.h"

namespace
{
    const size_t page = (size_t) sysconf (_SC_PAGESIZE);

    // A block of the given size with every page written.
    PageMemory writtenBlock (size_t bytes)
    {
        PageMemory memory (bytes);

        for (size_t offset = 0; offset < memory.getSize(); offset += page)
            static_cast<char*> (memory.get())[offset] = 1;

        return memory;
    }

    bool waitUntilEmpty (const RetiredMemory& retired)
    {
        for (int wait = 0; wait < 1000 && ! retired.isEmpty(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return retired.isEmpty();
    }
}

TEST (RetiredMemory, AReleaseThreadGivesItBackAndItsOwnerStepsInOnlyWhenTheThreadFallsBehind)
{
    constexpr size_t megabyte = 1 << 20;
    const auto heldBefore = PageMemory::getBytesHeld();
    RetiredMemory retired (2, 4), other (2, 4);
    MemoryReleaseThread thread;
    ASSERT_TRUE (thread.start (retired, other));

    // While the thread keeps up, the owner's call at the next callback wakes it and leaves
    // the blocks to it; they go back with no more calls from the owner.
    retired.retire (writtenBlock (16 * megabyte), false);
    retired.retire (writtenBlock (4 * megabyte), true);
    EXPECT_EQ (retired.releaseSome (1024 * megabyte), 0u);
    EXPECT_TRUE (waitUntilEmpty (retired));
    EXPECT_EQ (PageMemory::getBytesHeld(), heldBefore);

    // Retired just before the owner stops calling, a block goes back all the same: the
    // thread looks now and then.
    retired.retire (writtenBlock (4 * megabyte), true);
    EXPECT_TRUE (waitUntilEmpty (retired));

    // Stopped, the thread gives back nothing more: a block waits, until it has waited
    // longer than the grace, and then the owner gives it back at its pace.
    thread.stop();
    retired.retire (writtenBlock (4 * megabyte), false);
    EXPECT_EQ (retired.releaseSome (megabyte), 0u);
    EXPECT_EQ (retired.getBytes(), 4 * megabyte);

    std::this_thread::sleep_for (RetiredMemory::threadGrace + std::chrono::milliseconds (50));
    EXPECT_EQ (retired.releaseSome (megabyte), megabyte);
    EXPECT_EQ (retired.getBytes(), 3 * megabyte);

    retired.releaseAll();
    EXPECT_EQ (PageMemory::getBytesHeld(), heldBefore);
}

TEST (RetiredMemory, EachKindHasItsRoomAndTheNewestThatWaitsGoesWhenThereIsNone)
{
    // Rings 1 to 3 and slots 1 to 5, each of its own size, retired in turn with no thread:
    // the third ring and the fifth slot find their kind's room full, and the newest of that
    // kind that waits goes back at once. Whatever is given back then goes newest first.
    const auto heldBefore = PageMemory::getBytesHeld();
    RetiredMemory retired (2, 4);

    auto ring = [] (int i) { return (size_t) (10 + i) * page; };
    auto slot = [] (int i) { return (size_t) (100 + i) * page; };

    retired.retire (PageMemory (ring (1)), true);
    retired.retire (PageMemory (slot (1)), false);
    retired.retire (PageMemory (ring (2)), true);

    for (int i = 2; i <= 4; ++i)
        retired.retire (PageMemory (slot (i)), false);

    EXPECT_EQ (retired.getBytes(), ring (1) + ring (2) + slot (1) + slot (2) + slot (3) + slot (4));

    retired.retire (PageMemory (ring (3)), true);
    EXPECT_EQ (retired.getBytes(), ring (1) + ring (3) + slot (1) + slot (2) + slot (3) + slot (4));

    retired.retire (PageMemory (slot (5)), false);
    EXPECT_EQ (retired.getBytes(), ring (1) + ring (3) + slot (1) + slot (2) + slot (3) + slot (5));

    // Never written, each block costs a 64th of its size: a budget of that much for the
    // newest (slot 5) and one page more takes the next newest (ring 3) too.
    const auto share = [] (size_t bytes) { return bytes / PageMemory::unresidentPageShare; };
    EXPECT_EQ (retired.releaseSome (share (slot (5)) + share (ring (3))), share (slot (5)) + share (ring (3)));
    EXPECT_EQ (retired.getBytes(), ring (1) + slot (1) + slot (2) + slot (3));

    retired.releaseAll();
    EXPECT_TRUE (retired.isEmpty());
    EXPECT_EQ (PageMemory::getBytesHeld(), heldBefore);
}
