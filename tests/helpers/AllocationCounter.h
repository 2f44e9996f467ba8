#pragma once

// Counts the heap blocks the whole test program holds (every malloc family call,
// and so every operator new, goes through the counter).
namespace AllocationCounter
{
    long long liveBlocks();
}
