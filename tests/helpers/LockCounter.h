#pragma once

// Counts the locks each thread of the test program takes: pthread mutexes and read-write
// locks, and so JUCE's CriticalSection and std::mutex, which are built on them.
namespace LockCounter
{
    // False where the locks cannot be counted: in the sanitizer builds, which intercept them themselves.
    bool isCounting();

    // Locks the calling thread has taken, or tried to take, so far.
    long long locksOnThisThread();
}
