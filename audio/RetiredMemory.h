#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "PageMemory.h"

class MemoryReleaseThread;

// Memory let go of and not yet given back: blocks of two kinds, rings and slots, with room
// for a fixed number of each. Its owner works on it from one thread (the audio thread); a
// MemoryReleaseThread may serve it too, giving the blocks back away from there. While one
// does, the owner leaves the blocks to it and gives back itself only when that thread falls
// behind: a block has waited longer than threadGrace and the thread has given nothing back
// for as long.
//
// A block is worked on by whichever of the two claims it, one at a time: neither ever waits
// for the other, and a block being given back still counts against its kind's room.
class RetiredMemory
{
public:
    RetiredMemory (int ringRoom, int slotRoom) noexcept;

    // On the owner's thread.

    // Takes the block. Without room for another of its kind, the newest of them that waits
    // goes back at once: it was let go of last, and has had the least time to become
    // resident (should the release thread be working on each of them, the block itself goes).
    void retire (PageMemory&& memory, bool ring) noexcept;

    // Once a callback, before the engine's work. Wakes the release thread for the blocks
    // retired since the last call: never within the callback that retired them, whose sizing
    // would meet its system calls. Gives back blocks, newest first, for this budget
    // (PageMemory::releaseSome's cost) and returns what they cost: while a release thread
    // serves this memory, only when it falls behind.
    size_t releaseSome (size_t budget) noexcept;

    // Gives back at once every block that the release thread is not working on.
    void releaseAll() noexcept;

    // On any thread.
    size_t getBytes() const noexcept;
    bool isEmpty() const noexcept;

    // On the release thread: gives back, for this budget, the end of the newest block that
    // waits. Returns whether any block is left.
    bool releasePiece (size_t budget) noexcept;

    static constexpr auto threadGrace = std::chrono::milliseconds (250);
    static constexpr int capacity = 8;

private:
    friend class MemoryReleaseThread;

    using Clock = std::chrono::steady_clock;

    enum State : int { empty, waiting, withOwner, withThread };

    struct Entry
    {
        std::atomic<int> state { empty };
        std::atomic<uint64_t> order { 0 };     // when it was retired, in retirements
        std::atomic<size_t> bytes { 0 };
        PageMemory memory;                     // whoever claimed it; the owner while empty

        // The owner's own.
        bool ring = false;
        Clock::time_point retiredAt;
    };

    // Claims the newest waiting block that the owner's filter (nullptr: any) lets through.
    template <typename Filter>
    Entry* claimNewest (int by, Filter&& filter) noexcept;

    void giveBackPiece (Entry& entry, size_t budget, size_t& spent) noexcept;
    bool threadFellBehind (Clock::time_point now) const noexcept;

    Entry entries[capacity];
    const int ringRoom, slotRoom;
    uint64_t retirements = 0;
    bool wakeThread = false;
    std::atomic<MemoryReleaseThread*> releaser { nullptr };

    RetiredMemory (const RetiredMemory&) = delete;
    RetiredMemory& operator= (const RetiredMemory&) = delete;
};
