/*
 * Holds a fixed table of retired page blocks that the owner's thread and an optional release
 * thread hand back to the system. Each entry's atomic state moves from empty to waiting, then to
 * whichever side claims it (withOwner or withThread), then back to waiting or to empty.
 * claimNewest is the only way either side claims an entry, by compare-exchange on the newest
 * waiting one. retire fills an empty entry, releaseSome and releasePiece free blocks a budgeted
 * piece at a time through giveBackPiece, and releaseAll frees whole blocks.
 */
#include "RetiredMemory.h"
#include "MemoryReleaseThread.h"

#include <juce_core/juce_core.h>

#include <utility>

RetiredMemory::RetiredMemory (int ringsRoom, int slotsRoom) noexcept
    : ringRoom (ringsRoom), slotRoom (slotsRoom)
{
    // Keeping the two rooms within capacity is what lets retire find an empty entry after evicting
    // at most one block.
    jassert (ringRoom >= 1 && slotRoom >= 1 && ringRoom + slotRoom <= capacity);
}

template <typename Filter>
RetiredMemory::Entry* RetiredMemory::claimNewest (int by, Filter&& filter) noexcept
{
    // A claim the other thread takes first sends the search round again; each round is
    // lost only to a claim it took, so a few rounds settle it.
    for (int round = 0; round < capacity; ++round)
    {
        Entry* newest = nullptr;
        uint64_t newestOrder = 0;

        for (auto& entry : entries)
        {
            if (entry.state.load (std::memory_order_acquire) != waiting)
                continue;

            const auto order = entry.order.load (std::memory_order_relaxed);

            // Retired entries have an order of at least 1, so starting newestOrder at 0 with >=
            // lets the first entry that passes the filter be picked.
            if (order >= newestOrder && filter (entry))
            {
                newest = &entry;
                newestOrder = order;
            }
        }

        if (newest == nullptr)
            return nullptr;

        int expected = waiting;

        // This fails when the other thread claimed the entry after the scan, and the next round
        // scans again.
        if (newest->state.compare_exchange_strong (expected, by, std::memory_order_acq_rel))
            return newest;
    }

    return nullptr;
}

void RetiredMemory::giveBackPiece (Entry& entry, size_t budget, size_t& spent) noexcept
{
    spent += entry.memory.releaseSome (budget);
    entry.bytes.store (entry.memory.getSize(), std::memory_order_relaxed);
    // A block with bytes left goes back to waiting, so either side may claim its next piece; the
    // release store publishes the memory changes before the state.
    entry.state.store (entry.memory.isEmpty() ? empty : waiting, std::memory_order_release);
}

void RetiredMemory::retire (PageMemory&& memory, bool ring) noexcept
{
    if (memory.isEmpty())
        return;

    int ofKind = 0;

    for (auto& entry : entries)
        if (entry.state.load (std::memory_order_acquire) != empty && entry.ring == ring)
            ++ofKind;

    // For example, with ringRoom 2 and two ring entries not empty, the newest waiting ring block
    // is freed first; if the thread holds both, the incoming block is freed instead.
    if (ofKind >= (ring ? ringRoom : slotRoom))
    {
        auto* newest = claimNewest (withOwner, [ring] (const Entry& entry) { return entry.ring == ring; });

        if (newest == nullptr)
        {
            memory.release();
            return;
        }

        newest->memory.release();
        newest->bytes.store (0, std::memory_order_relaxed);
        newest->state.store (empty, std::memory_order_release);
    }

    for (auto& entry : entries)
    {
        if (entry.state.load (std::memory_order_acquire) != empty)
            continue;

        entry.memory = std::move (memory);
        entry.ring = ring;
        entry.retiredAt = Clock::now();
        // Each retire gets a higher order than every earlier one, which is what claimNewest ranks
        // by.
        entry.order.store (++retirements, std::memory_order_relaxed);
        entry.bytes.store (entry.memory.getSize(), std::memory_order_relaxed);
        entry.state.store (waiting, std::memory_order_release);
        wakeThread = true;
        return;
    }

    jassertfalse;  // the rooms leave an empty entry
    memory.release();
}

bool RetiredMemory::threadFellBehind (Clock::time_point now) const noexcept
{
    const auto* thread = releaser.load (std::memory_order_acquire);
    return thread == nullptr || now - thread->getLastProgress() > threadGrace;
}

size_t RetiredMemory::releaseSome (size_t budget) noexcept
{
    size_t spent = 0;

    // The release thread starts on what was retired after the callback that retired it.
    if (wakeThread)
    {
        wakeThread = false;

        if (auto* thread = releaser.load (std::memory_order_acquire))
            thread->wake();
    }

    if (budget == 0 || isEmpty())
        return 0;

    const auto now = Clock::now();

    // While the thread keeps making progress, the owner frees nothing.
    if (! threadFellBehind (now))
        return 0;

    const bool served = releaser.load (std::memory_order_acquire) != nullptr;

    while (spent < budget)
    {
        // With a thread serving, only blocks waiting longer than threadGrace qualify: one retired
        // 100 ms ago is left to the thread; with no thread, any block qualifies.
        auto* newest = claimNewest (withOwner, [served, now] (const Entry& entry)
                                    { return ! served || now - entry.retiredAt > threadGrace; });

        if (newest == nullptr)
            break;

        // The loop ends once the budget is spent or no block can be claimed.
        giveBackPiece (*newest, budget - spent, spent);
    }

    return spent;
}

void RetiredMemory::releaseAll() noexcept
{
    while (auto* newest = claimNewest (withOwner, [] (const Entry&) { return true; }))
    {
        newest->memory.release();
        newest->bytes.store (0, std::memory_order_relaxed);
        newest->state.store (empty, std::memory_order_release);
    }
}

bool RetiredMemory::releasePiece (size_t budget) noexcept
{
    // Only the entries' atomics are read here: the rest is the owner's.
    if (auto* newest = claimNewest (withThread, [] (const Entry&) { return true; }))
    {
        size_t spent = 0;
        giveBackPiece (*newest, budget, spent);
    }

    // Entries claimed by the owner still count as not empty here.
    return ! isEmpty();
}

size_t RetiredMemory::getBytes() const noexcept
{
    size_t bytes = 0;

    // Only the cached byte counts are read, so this never touches a block's memory from another
    // thread.
    for (auto& entry : entries)
        bytes += entry.bytes.load (std::memory_order_relaxed);

    return bytes;
}

bool RetiredMemory::isEmpty() const noexcept
{
    for (auto& entry : entries)
        if (entry.state.load (std::memory_order_acquire) != empty)
            return false;

    return true;
}
