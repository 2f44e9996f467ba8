#pragma once

// Counts the heap blocks and bytes the whole test program holds (every malloc family call,
// and so every operator new, goes through the counter), and the blocks each thread allocates.
namespace AllocationCounter
{
    long long liveBlocks();

    // Bytes held now, and the most held at any moment since the last resetPeakBytes.
    long long liveBytes();
    long long peakBytes();
    void resetPeakBytes();

    // Blocks the calling thread has allocated (or grown) so far.
    long long allocationsOnThisThread();
}
