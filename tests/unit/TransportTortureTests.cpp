#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PageMemory.h"
#include "QuorrelAudioProcessor.h"
#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorTestHost.h"
#include "helpers/TestPlayHead.h"

// Long random sequences of what hosts send: tempos, signatures, positions, sample rates and
// block sizes that make no sense, modes switched between any two blocks. Processing must
// not crash or throw, must give finite output for finite input and must keep its memory
// within the bound below.

namespace
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    constexpr int largestBlock = 8192;
    constexpr int blocksPerSequence = 2500;

    // The sequences run in every build; QUORREL_TORTURE_SEED=<n> runs that one instead.
    const unsigned fixedSeeds[] = { 20240601u, 7u, 1234567u, 99u };

    // Memory bound of one processor, in bytes: its heap and the pages its engine holds. Each
    // of the engine's two rings lives in a grain builder whose pages, for a capacity C of at
    // most the longest cycle (maximumBlockLength samples), hold the ring (2 x C floats) with a
    // bit per sample, and two grain slots (2 x 6C floats each: the 2x and the 4x grain):
    // 2 x (8C + C / 8 + 2 x 48C) = 208.25 C bytes. Memory that sizings let go of waits to be
    // given back, in each builder at most the rings of GrainBuilder::retiredSizings sizings
    // and twice as many slots, none larger than those held: that many times as much again.
    // The processor's fixed part (state buffer, parameters, filters) and the pages' rounding
    // are within 2 MiB.
    constexpr double bytesPerCycleSample = 208.25;
    constexpr long long fixedBytes = 2 << 20;
    constexpr long long heapBound = (long long) ((1 + GrainBuilder::retiredSizings) * bytesPerCycleSample
                                                 * QuorrelAudioProcessor::maximumBlockLength) + fixedBytes;

    // Bytes held on the heap and in the engine's pages, now and at most since the last reset
    // (the sum of the two peaks, so never less than the peak of their sum).
    long long bytesHeld() { return AllocationCounter::liveBytes() + (long long) PageMemory::getBytesHeld(); }
    long long peakBytesHeld() { return AllocationCounter::peakBytes() + (long long) PageMemory::getPeakBytesHeld(); }

    void resetPeaks()
    {
        AllocationCounter::resetPeakBytes();
        PageMemory::resetPeakBytesHeld();
    }

    std::vector<unsigned> seedsToRun()
    {
        if (const char* chosen = std::getenv ("QUORREL_TORTURE_SEED"))
            return { (unsigned) std::strtoul (chosen, nullptr, 10) };

        return { std::begin (fixedSeeds), std::end (fixedSeeds) };
    }

    std::string describe (const juce::Optional<double>& value)
    {
        return value.hasValue() ? std::to_string (*value) : std::string ("not given");
    }

    // A host that sends whatever its random generator tells it to.
    class HostileHost
    {
    public:
        explicit HostileHost (unsigned seed) : random (seed)
        {
            processor.setPlayHead (&playHead);
            prepare();
        }

        // One block of random size and content under a random transport; false on a fault,
        // with the reason in `fault`.
        bool processBlock()
        {
            if (chance (0.01))
                prepare();

            changeTransport();
            changeModesAndParameters();

            const int numChannels = processor.getTotalNumOutputChannels();
            const int numSamples = blockSize();
            buffer.setSize (numChannels, numSamples, false, false, true);
            fillInput();

            try
            {
                processor.processBlock (buffer, midi);
            }
            catch (const std::exception& e)
            {
                return faulted (std::string ("exception out of processBlock: ") + e.what());
            }
            catch (...)
            {
                return faulted ("exception out of processBlock");
            }

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        return faulted ("output " + std::to_string (buffer.getSample (c, i)) + " at channel "
                                        + std::to_string (c) + " sample " + std::to_string (i));

            playHead.advance (numSamples, processor.getSampleRate());
            return true;
        }

        int lastBlockSize() const { return buffer.getNumSamples(); }

        // The host's current settings, for a failure message.
        std::string situation() const
        {
            std::ostringstream text;
            text << "rate " << processor.getSampleRate() << ", announced " << processor.getBlockSize()
                 << ", block " << buffer.getNumSamples() << " x " << buffer.getNumChannels()
                 << ", bpm " << describe (playHead.bpm)
                 << ", numerator " << (playHead.numerator.hasValue() ? std::to_string (*playHead.numerator) : "not given")
                 << ", ppq " << describe (playHead.ppq) << (playHead.hasPosition ? "" : " (no position)")
                 << (processor.getPlayHead() == nullptr ? " (no play head)" : "")
                 << ", modes " << processor.noiseAndClicksEnabled.load() << processor.halfSpeedEnabled.load()
                 << processor.quarterSpeedEnabled.load() << ", rings " << processor.recordBufferA.getNumSamples();
            return text.str();
        }

        QuorrelAudioProcessor processor;
        TestPlayHead playHead;
        std::string fault;

    private:
        bool chance (double probability) { return unit (random) < probability; }
        double uniform (double low, double high) { return low + (high - low) * unit (random); }
        double logUniform (double low, double high) { return std::exp (uniform (std::log (low), std::log (high))); }

        template <typename T>
        T pick (std::initializer_list<T> values) { return values.begin()[(size_t) (unit (random) * (double) values.size())]; }

        bool faulted (std::string reason)
        {
            fault = std::move (reason);
            return false;
        }

        // The host stops, maybe changes the layout, and starts again at another rate and size.
        void prepare()
        {
            processor.releaseResources();

            if (chance (0.3))
            {
                const auto set = chance (0.5) ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                processor.setBusesLayout ({ { set }, { set } });
            }

            double rate = 48000.0;

            if (chance (0.35))
                rate = pick ({ 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 });
            else if (chance (0.8))
                rate = logUniform (1.0, 768000.0);
            else
                rate = pick ({ 0.0, nan, -44100.0, infinity });

            const int announced = chance (0.1) ? 0 : (int) logUniform (1.0, (double) largestBlock);

            processor.setRateAndBufferSizeDetails (rate, announced);
            processor.prepareToPlay (rate, announced);
        }

        void changeTransport()
        {
            if (chance (0.15))
            {
                if (chance (0.7))
                    playHead.bpm = logUniform (0.001, 10000.0);
                else if (chance (0.85))
                    playHead.bpm = pick ({ 0.0, -120.0, -1.0e-9, nan, infinity, -infinity });
                else
                    playHead.bpm = {};
            }

            if (chance (0.05))
            {
                if (chance (0.9))
                    playHead.numerator = (int) uniform (-1.0, 65.0);
                else
                    playHead.numerator = {};
            }

            if (chance (0.1))
            {
                const double ppq = playHead.ppq.hasValue() ? *playHead.ppq : 0.0;

                switch ((int) uniform (0.0, 7.0))
                {
                    case 0:  playHead.ppq = uniform (-1.0e4, 1.0e6); break;
                    case 1:  playHead.ppq = ppq - uniform (0.0, 16.0); break;
                    case 2:  playHead.ppq = ppq - uniform (0.0, 0.1); break;
                    case 3:  playHead.ppq = pick ({ nan, infinity, -infinity, 1.0e300 }); break;
                    case 4:  playHead.ppq = {}; break;
                    case 5:  playHead.playing = ! playHead.playing; break;
                    default: playHead.ppq = std::floor (ppq); break;
                }
            }

            if (chance (0.02))
                playHead.hasPosition = ! playHead.hasPosition;

            if (chance (0.01))
                processor.setPlayHead (processor.getPlayHead() == nullptr ? &playHead : nullptr);
        }

        void changeModesAndParameters()
        {
            for (auto* flag : { &processor.noiseAndClicksEnabled, &processor.halfSpeedEnabled,
                                &processor.quarterSpeedEnabled })
                if (chance (0.05))
                    *flag = ! flag->load();

            for (juce::AudioProcessorParameter* parameter : processor.getParameters())
            {
                if (chance (0.03))
                    parameter->setValue ((float) unit (random));
                else if (chance (0.003))
                    parameter->setValue (pick ({ std::numeric_limits<float>::quiet_NaN(), -1.0f, 2.0f,
                                                 std::numeric_limits<float>::infinity() }));
            }

            if (chance (0.01))
                processor.updateRequested = true;
        }

        int blockSize()
        {
            if (chance (0.05))
                return 0;

            if (chance (0.05))
                return largestBlock;

            return (int) logUniform (1.0, (double) largestBlock + 1.0);
        }

        // Finite input of every kind: music-like, noise, loud beyond the limit, tiny, silent.
        void fillInput()
        {
            const int kind = (int) uniform (0.0, 6.0);
            const float frequency = (float) uniform (0.001, 3.0);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto* samples = buffer.getWritePointer (c);

                for (int i = 0; i < buffer.getNumSamples(); ++i, ++played)
                {
                    switch (kind)
                    {
                        case 0:  samples[i] = 0.5f * std::sin ((float) (played % 100000) * frequency); break;
                        case 1:  samples[i] = (float) uniform (-1.0, 1.0); break;
                        case 2:  samples[i] = (float) uniform (-1.0e30, 1.0e30); break;
                        case 3:  samples[i] = (float) uniform (-1.0e-38, 1.0e-38); break;
                        case 4:  samples[i] = 0.0f; break;
                        default: samples[i] = pick ({ std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                                      std::numeric_limits<float>::denorm_min(), 20.0f, -30.0f });
                    }
                }
            }
        }

        std::mt19937 random;
        std::uniform_real_distribution<double> unit { 0.0, 1.0 };
        juce::AudioBuffer<float> buffer { 2, largestBlock };
        juce::MidiBuffer midi;
        long long played = 0;
    };
}

TEST (TransportTorture, RandomHostileSequencesGiveFiniteOutputWithinTheHeapBound)
{
    // A first one, prepared, for anything JUCE and the system's threads set up once per process.
    {
        std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
        first->prepareToPlay (48000.0, largestBlock);
    }

    for (const auto seed : seedsToRun())
    {
        const auto before = bytesHeld();
        resetPeaks();

        long long samples = 0;
        int resizes = 0;

        {
            HostileHost host (seed);

            for (int block = 0; block < blocksPerSequence; ++block)
            {
                const int length = host.processor.lastBlockLength;

                ASSERT_TRUE (host.processBlock()) << "seed " << seed << ", block " << block << ": " << host.fault
                                                  << "\n  " << host.situation();

                samples += host.lastBlockSize();
                resizes += host.processor.lastBlockLength != length ? 1 : 0;
            }
        }

        // Taken before anything is printed: the first print of the process allocates the
        // output's buffer.
        const auto peak = peakBytesHeld() - before;
        const auto after = bytesHeld();

        EXPECT_LE (peak, heapBound) << "seed " << seed;
        EXPECT_LE (after, before) << "seed " << seed;
        std::printf ("seed %u: %d blocks, %lld samples, %d ring resizes, peak memory %.1f MiB\n", seed, blocksPerSequence,
                     samples, resizes, (double) peak / (1 << 20));
    }
}

TEST (TransportTorture, TheLongestCycleInBothSpeedsStaysWithinTheHeapBound)
{
    // "bar" at 11 bpm and 48 kHz: 1047272 samples, just under the longest cycle, for which the
    // builders take the largest capacity. Half speed, then quarter speed from the middle of
    // the cycle, so that grains of both factors are rendered from both rings.
    const auto before = bytesHeld();
    const auto pagesBefore = PageMemory::getBytesHeld();
    resetPeaks();

    {
        ProcessorTestHost host (48000.0, largestBlock);
        auto& p = host.processor;
        host.playHead.playing = false;
        host.playHead.bpm = 11.0;
        static_cast<juce::AudioProcessorParameter*> (p.blockSizeParameter)->setValue (0.0f);
        p.halfSpeedEnabled = true;

        constexpr int n = 1047272;
        std::vector<StereoSample> frames ((size_t) largestBlock, StereoSample { 0.25f, -0.25f });
        int done = 0;

        auto playUntil = [&] (int end)
        {
            while (done < end)
            {
                const int length = std::min (largestBlock, end - done);
                host.processBlock (frames.data(), length);
                done += length;
            }
        };

        playUntil (n / 2 + 1);
        ASSERT_EQ (p.lastBlockLength, n);
        ASSERT_TRUE (p.grainBReady);

        p.halfSpeedEnabled = false;
        p.quarterSpeedEnabled = true;
        playUntil (n + n / 2 + 1);
        EXPECT_EQ (p.slowBlockA.getNumSamples(), 4u * (size_t) n);
        EXPECT_EQ (p.slowBlockB.getNumSamples(), 4u * (size_t) n);

        // The grains' pages are reserved whole but become resident only as they are written.
        const auto held = bytesHeld() - before;
        EXPECT_GE (held, (long long) (bytesPerCycleSample * n));
        EXPECT_LE (held, heapBound);
    }

    EXPECT_LE (peakBytesHeld() - before, heapBound);
    EXPECT_EQ (PageMemory::getBytesHeld(), pagesBefore);
}

TEST (TransportTorture, SizingsAFewBlocksApartNearTheLongestCycleStayWithinTheHeapBound)
{
    // The host prepares again with a new tempo and jumps to the next bar line, a few blocks
    // after the last time, again and again: "bar" at tempos that outgrow the slots up to the
    // longest cycle, then move about near it. Single-frame blocks give back the least
    // between sizings, so the memory of several sizings waits.
    const auto before = bytesHeld();
    const auto pagesBefore = PageMemory::getBytesHeld();
    resetPeaks();
    int sizings = 0;
    size_t mostWaiting = 0;

    {
        ProcessorTestHost host (48000.0, 1);
        auto& p = host.processor;
        static_cast<juce::AudioProcessorParameter*> (p.blockSizeParameter)->setValue (0.0f);
        p.quarterSpeedEnabled = true;
        StereoSample frame { 0.25f, -0.25f };
        host.processBlock (&frame, 1);

        // Where the cycle's phase is `phase` in the bar after the transport's position.
        auto ppqAtPhase = [&] (double phase)
        {
            const double offset = (double) p.fadeOffsetSeconds * *host.playHead.bpm / 60.0;
            return 4.0 * (std::ceil (*host.playHead.ppq / 4.0 + offset) + phase - offset);
        };

        const double tempos[] = { 40.0, 25.0, 16.0, 12.0, 11.05, 13.0, 11.5, 14.4, 11.1, 13.0, 12.2 };

        for (int round = 0; round < 3; ++round)
        {
            for (const double bpm : tempos)
            {
                const int length = p.lastBlockLength;
                host.prepare (48000.0, 1);
                host.playHead.bpm = bpm;

                // Late in a bar, then past the bar line: the cycle locks on and starts there.
                host.playHead.ppq = ppqAtPhase (0.9);
                host.processBlock (&frame, 1);
                host.playHead.ppq = ppqAtPhase (0.02);

                for (int block = 0; block < 4; ++block)
                    host.processBlock (&frame, 1);

                sizings += p.lastBlockLength != length ? 1 : 0;
                mostWaiting = std::max (mostWaiting, p.grainBuilderA.getRetiredBytes() + p.grainBuilderB.getRetiredBytes());
            }
        }

        EXPECT_GT (p.lastBlockLength, 900000);
    }

    // Every tempo change sized the rings, and at times more waited than one sizing lets go
    // of: more was held than the engine's memory and that much again.
    const auto peak = peakBytesHeld() - before;
    EXPECT_EQ (sizings, 3 * 11);
    EXPECT_GT (peak, (long long) (2 * bytesPerCycleSample * QuorrelAudioProcessor::maximumBlockLength) + fixedBytes);
    EXPECT_LE (peak, heapBound);
    EXPECT_EQ (PageMemory::getBytesHeld(), pagesBefore);
    std::printf ("%d sizings, at most %.1f MiB waiting, peak memory %.1f MiB\n", sizings, (double) mostWaiting / (1 << 20),
                 (double) peak / (1 << 20));
}
