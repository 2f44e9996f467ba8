#pragma once

// Counts the locks each thread of the test program takes: pthread mutexes and read-write
// locks, and so JUCE's CriticalSection and std::mutex, which are built on them.
namespace LockCounter
{
    // False where the locks cannot be counted (under ThreadSanitizer, which needs to see them itself).
    bool isCounting();

    // Locks the calling thread has taken, or tried to take, so far.
    long long locksOnThisThread();
}
