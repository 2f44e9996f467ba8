/*
 * Gives the memory two RetiredMemory blocks hold back to the system on a thread of its own, woken
 * through a semaphore that takes no lock to post. start records both blocks, makes the Signal
 * once, launches run, and only then points each block's releaser at this object so that wake can
 * be reached through it. run waits up to idleCheck, then takes pieceBudget from each block in turn
 * with pauseAfterPiece between pieces, until none is left or stop is asked. Each wake and each
 * piece updates lastProgress, so getLastProgress shows whether the thread keeps up.
 */
#include "MemoryReleaseThread.h"
#include "RetiredMemory.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <climits>
#include <system_error>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <semaphore.h>
 #include <time.h>
#endif

// A counting semaphore of the system's: posting it takes no lock.
struct MemoryReleaseThread::Signal
{
   #if JUCE_WINDOWS
    // Starts at zero, so a wait blocks until the first post; the LONG_MAX ceiling lets posts from
    // many callbacks add up before the thread takes them.
    Signal() : handle (CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr))
    {
        if (handle == nullptr)
            throw std::system_error ((int) GetLastError(), std::system_category());
    }

    ~Signal() { CloseHandle (handle); }

    void post() noexcept { ReleaseSemaphore (handle, 1, nullptr); }

    void wait (std::chrono::milliseconds timeout) noexcept
    {
        // A post or the timeout both end the wait; run looks at stopping and the blocks itself, so
        // the result is not needed.
        WaitForSingleObject (handle, (DWORD) timeout.count());
    }

    HANDLE handle;
   #else
    Signal()
    {
        if (sem_init (&semaphore, 0, 0) != 0)
            throw std::system_error (errno, std::generic_category());
    }

    ~Signal() { sem_destroy (&semaphore); }

    void post() noexcept { sem_post (&semaphore); }

    void wait (std::chrono::milliseconds timeout) noexcept
    {
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        // sem_timedwait wants an absolute CLOCK_REALTIME deadline with tv_nsec below one billion:
        // with tv_nsec 900,000,000 and 1000 ms, 1,900,000,000 carries one second and leaves
        // 900,000,000.
        const auto nanoseconds = (long long) until.tv_nsec + std::chrono::nanoseconds (timeout).count();
        until.tv_sec += (time_t) (nanoseconds / 1000000000);
        until.tv_nsec = (long) (nanoseconds % 1000000000);

        // Only an interrupting signal retries; the deadline stays absolute, so a retry does not
        // lengthen the wait.
        while (sem_timedwait (&semaphore, &until) != 0 && errno == EINTR)
        {
        }
    }

    sem_t semaphore;
   #endif
};

MemoryReleaseThread::MemoryReleaseThread() noexcept = default;

MemoryReleaseThread::~MemoryReleaseThread()
{
    stop();

    // The blocks no longer point at this object once it is gone.
    for (auto* memory : served)
        if (memory != nullptr)
            memory->releaser.store (nullptr, std::memory_order_release);
}

bool MemoryReleaseThread::start (RetiredMemory& first, RetiredMemory& second)
{
    // A running thread keeps serving the blocks it was started with; the arguments are not looked
    // at.
    if (thread.joinable())
        return true;

    jassert ((served[0] == nullptr || served[0] == &first) && (served[1] == nullptr || served[1] == &second));

    try
    {
        // The Signal is kept across stop and start; making it can throw std::system_error, which
        // the catch below turns into false.
        if (signal == nullptr)
            signal = std::make_unique<Signal>();

        served[0] = &first;
        served[1] = &second;
        stopping = false;
        // Set before the thread starts, so getLastProgress reports the start and not the clock's
        // zero.
        noteProgress();
        thread = std::thread ([this] { run(); });
    }
    catch (...)
    {
        return false;
    }

    for (auto* memory : served)
        memory->releaser.store (this, std::memory_order_release);

    // For what waits already.
    signal->post();
    return true;
}

void MemoryReleaseThread::stop()
{
    if (! thread.joinable())
        return;

    // Set before the post, so the woken thread sees it at once and returns instead of serving
    // another round.
    stopping = true;
    signal->post();
    thread.join();
}

void MemoryReleaseThread::wake() noexcept
{
    signal->post();
}

std::chrono::steady_clock::time_point MemoryReleaseThread::getLastProgress() const noexcept
{
    // lastProgress holds steady_clock ticks; relaxed suffices because only this one time is read.
    return std::chrono::steady_clock::time_point (std::chrono::steady_clock::duration (lastProgress.load (std::memory_order_relaxed)));
}

void MemoryReleaseThread::noteProgress() noexcept
{
    lastProgress.store (std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void MemoryReleaseThread::run()
{
    for (;;)
    {
        // Woken by the audio thread, or now and then to look for memory retired just before
        // the audio thread stopped calling.
        signal->wait (idleCheck);

        if (stopping)
            return;

        noteProgress();

        // Everything that waits goes back, a piece at a time, from each block of memory in turn.
        for (int turn = 0;; turn = 1 - turn)
        {
            // Alternating turns keeps one block from waiting for the other to empty.
            const bool left = served[turn]->releasePiece (pieceBudget);
            noteProgress();

            // Once stop has set stopping, at most one more piece is given back, and the semaphore
            // it posted ends the next wait at once.
            if ((! left && served[1 - turn]->isEmpty()) || stopping)
                break;

            std::this_thread::sleep_for (pauseAfterPiece);
        }
    }
}
