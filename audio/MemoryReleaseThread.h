#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

class RetiredMemory;

// A thread of a processor's own that gives the memory its engine retired back to the system,
// away from the audio thread: the audio thread only retires the blocks and wakes the thread
// at the start of its next callback, taking no lock. A block goes back a piece at a time,
// with a pause after each piece, so that the system calls never hold the process's memory map
// for long nor come one after the other: they take the lock that the audio thread's page
// faults wait for (under Wine for the whole call), and each one interrupts the other threads
// of the process to flush their address translations.
//
// It is started on the message thread, when the processor is first prepared (never where
// only its construction happens, such as when a host asks for its class information), and
// stopped and joined by its owner's destructor.
class MemoryReleaseThread
{
public:
    MemoryReleaseThread() noexcept;

    // Stops the thread and leaves the memory to its owners.
    ~MemoryReleaseThread();

    // Starts the thread, serving the two blocks of retired memory, unless it runs already.
    // Returns whether it runs.
    bool start (RetiredMemory& first, RetiredMemory& second);

    // Stops and joins the thread. The memory it served stays with it, so its owners give it
    // back themselves once it has waited longer than RetiredMemory::threadGrace.
    void stop();

    bool isRunning() const noexcept { return thread.joinable(); }

    // Memory waits to be given back. Takes no lock; any thread.
    void wake() noexcept;

    // When the thread last gave back a piece of memory, or woke up to do so.
    std::chrono::steady_clock::time_point getLastProgress() const noexcept;

    // A piece: PageMemory::releaseSome's budget.
    static constexpr size_t pieceBudget = 256 << 10;
    static constexpr auto pauseAfterPiece = std::chrono::milliseconds (1);
    static constexpr auto idleCheck = std::chrono::milliseconds (1000);

private:
    struct Signal;

    void run();
    void noteProgress() noexcept;

    RetiredMemory* served[2] {};
    std::unique_ptr<Signal> signal;
    std::atomic<bool> stopping { false };
    std::atomic<std::chrono::steady_clock::rep> lastProgress { 0 };
    std::thread thread;

    MemoryReleaseThread (const MemoryReleaseThread&) = delete;
    MemoryReleaseThread& operator= (const MemoryReleaseThread&) = delete;
};
