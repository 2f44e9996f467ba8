#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "PageMemory.h"
#include "QuorrelAudioProcessor.h"
#include "helpers/AllocationCounter.h"
#include "helpers/LockCounter.h"
#include "helpers/ProcessorTestHost.h"

// What processing does on the audio thread: it allocates no heap memory and, once the rings
// have the size the tempo asks for, takes no lock, in every mode.

namespace
{
    constexpr int announcedBlockSize = 512;

    // "8th" at 120 bpm and 48 kHz.
    constexpr int cycleLength = 12000;

    struct ThreadCounts
    {
        long long allocations = 0;
        long long locks = 0;
    };

    // What the calling thread allocated and locked while it ran the work.
    template <typename Work>
    ThreadCounts countOnThisThread (Work&& work)
    {
        const auto allocations = AllocationCounter::allocationsOnThisThread();
        const auto locks = LockCounter::locksOnThisThread();
        work();
        return { AllocationCounter::allocationsOnThisThread() - allocations, LockCounter::locksOnThisThread() - locks };
    }

    // Runs the work on a thread of its own, as a host runs processing on its audio thread.
    template <typename Work>
    void onAudioThread (Work&& work)
    {
        std::thread audio (std::forward<Work> (work));
        audio.join();
    }

    struct Modes
    {
        const char* name;
        bool noiseAndClicks, half, quarter;
    };

    const Modes everyMode[] = {
        { "off", false, false, false },
        { "Noise & Clicks", true, false, false },
        { "Half Speed", false, true, false },
        { "Quarter Speed", false, false, true },
        { "Noise & Clicks and Half Speed", true, true, false },
        { "Noise & Clicks and Quarter Speed", true, false, true },
    };

    // A host playing a sine in blocks of varied size up to the announced one. Every buffer
    // it needs exists before the first block, so the host side allocates nothing while it plays.
    class PlayingHost : public ProcessorTestHost
    {
    public:
        PlayingHost() : ProcessorTestHost (48000.0, announcedBlockSize), frames ((size_t) announcedBlockSize)
        {
            // Sizes the host's own buffer once.
            processBlock (frames.data(), announcedBlockSize);
        }

        void setModes (const Modes& modes)
        {
            processor.noiseAndClicksEnabled = modes.noiseAndClicks;
            processor.halfSpeedEnabled = modes.half;
            processor.quarterSpeedEnabled = modes.quarter;
        }

        // One block of a random size; returns its length.
        int playBlock()
        {
            const int length = std::uniform_int_distribution<int> (0, announcedBlockSize) (random);

            for (int i = 0; i < length; ++i, ++played)
            {
                const auto phase = (float) played * 0.0523f;
                frames[(size_t) i] = { 0.5f * std::sin (phase), 0.5f * std::cos (phase * 1.3f) };
            }

            processBlock (frames.data(), length);
            return length;
        }

        void play (int numSamples)
        {
            for (int done = 0; done < numSamples;)
                done += playBlock();
        }

        std::minstd_rand random { 8 };

    private:
        std::vector<StereoSample> frames;
        long long played = 0;
    };
}

TEST (RealTimeThread, TheCountersSeeTheLocksAndAllocationsOfTheirOwnThread)
{
    juce::CriticalSection section;
    std::mutex mutex;
    ThreadCounts other;

    const auto counts = countOnThisThread ([&]
    {
        const juce::ScopedLock sectionLock (section);
        const std::lock_guard<std::mutex> mutexLock (mutex);
        const auto numbers = std::make_unique<std::vector<int>> (100);

        onAudioThread ([&] { other = countOnThisThread ([] {}); });
    });

    EXPECT_GE (counts.allocations, 2);
    EXPECT_EQ (other.allocations, 0);
    EXPECT_EQ (other.locks, 0);

    if (LockCounter::isCounting())
    {
        EXPECT_GE (counts.locks, 2);
    }
}

TEST (RealTimeThread, SteadyProcessingAllocatesNothingAndTakesNoLockInEveryMode)
{
    PlayingHost host;

    onAudioThread ([&]
    {
        for (const auto& modes : everyMode)
        {
            host.setModes (modes);

            // The first cycles of a mode may size the rings and grow the oversamplers it renders with.
            host.play (3 * cycleLength);

            const auto counts = countOnThisThread ([&] { host.play (4 * cycleLength); });

            EXPECT_EQ (counts.allocations, 0) << modes.name;

            if (LockCounter::isCounting())
            {
                EXPECT_EQ (counts.locks, 0) << modes.name;
            }
        }
    });

    EXPECT_EQ (host.processor.lastBlockLength, cycleLength);
}

TEST (RealTimeThread, ModeSwitchesKnobsAndTransportJumpsAllocateNothingOnceWarm)
{
    PlayingHost host;
    auto& p = host.processor;

    onAudioThread ([&]
    {
        for (const auto& modes : everyMode)
        {
            host.setModes (modes);
            host.play (3 * cycleLength);
        }

        std::uniform_real_distribution<double> unit (0.0, 1.0);
        auto chance = [&] (double probability) { return unit (host.random) < probability; };

        const auto counts = countOnThisThread ([&]
        {
            for (int block = 0; block < 3000; ++block)
            {
                if (chance (0.05))
                    host.setModes (everyMode[std::uniform_int_distribution<size_t> (0, std::size (everyMode) - 1) (host.random)]);

                if (chance (0.05))
                    static_cast<juce::AudioProcessorParameter*> (p.fadeOffsetParameter)->setValue ((float) unit (host.random));

                // Tempo moves that keep the length within 50 samples of the rings' length.
                if (chance (0.05))
                    host.playHead.bpm = 120.0 + (unit (host.random) - 0.5) * 0.8;

                if (chance (0.02))
                    host.playHead.ppq = unit (host.random) * 1000.0;

                if (chance (0.02))
                    host.playHead.playing = ! host.playHead.playing;

                host.playHead.hasPosition = ! chance (0.01);

                if (chance (0.005))
                    p.updateRequested = true;

                host.playBlock();
            }
        });

        EXPECT_EQ (counts.allocations, 0);

        if (LockCounter::isCounting())
        {
            EXPECT_EQ (counts.locks, 0);
        }
    });

    EXPECT_EQ (p.lastBlockLength, cycleLength);
}

TEST (RealTimeThread, TakesNoHeapMemoryAndNewPagesOnlyWhereTheRingsResize)
{
    // The engine's memory comes straight from the system's pages, at a resize, and goes back
    // to it afterwards on the processor's release thread; the heap is never asked.
    PlayingHost host;
    auto& p = host.processor;
    int resizes = 0, blocksTakingPages = 0;

    onAudioThread ([&]
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        for (int block = 0; block < 6000; ++block)
        {
            if (block % 400 == 0)
            {
                const bool quarter = unit (host.random) < 0.5;
                host.setModes ({ "", false, ! quarter, quarter });
            }

            // Tempo steps large and small, up and down.
            if (unit (host.random) < 0.01)
                host.playHead.bpm = 60.0 + unit (host.random) * 180.0;

            const int lengthBefore = p.lastBlockLength;
            const auto pagesBefore = PageMemory::getBytesHeld();
            const auto counts = countOnThisThread ([&] { host.playBlock(); });
            const auto pagesAfter = PageMemory::getBytesHeld();
            const bool resized = p.lastBlockLength != lengthBefore;

            EXPECT_EQ (counts.allocations, 0) << "block " << block << " at length " << p.lastBlockLength;
            EXPECT_TRUE (pagesAfter <= pagesBefore || resized) << "block " << block << " took pages without a resize";

            resizes += resized ? 1 : 0;
            blocksTakingPages += pagesAfter > pagesBefore ? 1 : 0;
        }
    });

    // The tempo steps did resize the rings, and the memory let go of goes back with no more
    // blocks played.
    EXPECT_GT (resizes, 5);
    EXPECT_GT (blocksTakingPages, 5);

    for (int wait = 0; wait < 1000 && p.grainBuilderA.getRetiredBytes() + p.grainBuilderB.getRetiredBytes() > 0; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_EQ (p.grainBuilderA.getRetiredBytes() + p.grainBuilderB.getRetiredBytes(), 0u);
}
