#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <malloc.h>
#include <vector>

#include "QuorrelAudioProcessor.h"
#include "helpers/AddressSpaceLimit.h"
#include "helpers/FreshProcess.h"
#include "helpers/ProcessorTestHost.h"

namespace
{
    constexpr float barSize = 0.0f, halfSize = 0.25f, quarterSize = 0.5f;

    std::vector<StereoSample> sine (double frequency, float amplitude, int numFrames, double sampleRate = 48000.0,
                                    int firstFrame = 0)
    {
        std::vector<StereoSample> frames ((size_t) numFrames);

        for (int i = 0; i < numFrames; ++i)
        {
            const auto t = (double) (firstFrame + i) / sampleRate;
            frames[(size_t) i] = { amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t),
                                   amplitude * (float) std::cos (2.0 * juce::MathConstants<double>::pi * frequency * t) };
        }

        return frames;
    }

    double rms (const std::vector<StereoSample>& frames, size_t begin, size_t end)
    {
        double sum = 0.0;

        for (size_t i = begin; i < end; ++i)
            sum += (double) frames[i].left * frames[i].left + (double) frames[i].right * frames[i].right;

        return std::sqrt (sum / (2.0 * (double) (end - begin)));
    }

    bool isSilent (const StereoSample& s) { return s.left == 0.0f && s.right == 0.0f; }

    // A host standing still at the start of the song: the grid phase never wraps, so the
    // cycle runs freely from the first call and p = (number of calls) mod n.
    struct StoppedHost : ProcessorTestHost
    {
        explicit StoppedHost (float blockSize = quarterSize)
        {
            playHead.playing = false;
            processor.blockSizeParameter->setValueNotifyingHost (blockSize);
        }

        std::vector<StereoSample> runSine (int numFrames, int blockSize = 100)
        {
            auto out = run (sine (1000.0, 0.5f, numFrames, 48000.0, calls), blockSize);
            calls += numFrames;
            return out;
        }

        int calls = 0;
    };
}

TEST (SlowEngine, SilentUntilTheMiddleOfTheFirstCycle)
{
    // "4th" at 120 bpm and 48 kHz: n = 24000, half = 12000.
    StoppedHost host;
    host.processor.halfSpeedEnabled = true;
    const auto out = host.runSine (36000, 128);

    EXPECT_EQ (host.processor.recordBufferA.getNumSamples(), 24000);

    for (size_t i = 0; i < 12000; ++i)
        ASSERT_TRUE (isSilent (out[i])) << i;

    EXPECT_GT (rms (out, 12000, 36000), 0.1);
}

TEST (SlowEngine, GridLockBeforeTheMiddleEndsTheSilence)
{
    ProcessorTestHost host;
    host.processor.blockSizeParameter->setValueNotifyingHost (quarterSize);
    host.processor.halfSpeedEnabled = true;

    // The phase wraps 3000 samples in: the lock restarts the cycle there.
    host.processor.getBlockLengthInSamples();
    host.playHead.ppq = 0.875 - (double) host.processor.fadeOffsetSeconds * 2.0;
    host.processor.previousBeatPhase = 0.0;

    const auto out = host.run (sine (1000.0, 0.5f, 12000), 128);

    size_t firstSound = 0;
    while (firstSound < out.size() && isSilent (out[firstSound]))
        ++firstSound;

    // Without the lock the silence would last until sample 12000.
    EXPECT_TRUE (host.processor.cycleSynced);
    EXPECT_GE (firstSound, 3000u);
    EXPECT_LT (firstSound, 4000u);
    EXPECT_GT (rms (out, firstSound, firstSound + 6000), 0.01);
}

TEST (SlowEngine, RingsResizeAtACycleStartForMoreThan50Samples)
{
    StoppedHost host;
    host.processor.halfSpeedEnabled = true;
    auto& p = host.processor;
    host.runSine (30000);
    ASSERT_EQ (p.recordBufferA.getNumSamples(), 24000);

    // "4th" at 120 bpm is half the sample rate long. Each length is compared with the
    // length of the last resize, not with the previous one.
    struct Step { double rate; int ringsAfter; };

    const Step steps[] = {
        { 48100.0, 24000 }, // 24050
        { 48080.0, 24000 }, // 24040
        { 48180.0, 24090 }, // 24090: 90 from 24000
        { 48080.0, 24090 }, // 24040: 50 from 24090
        { 48000.0, 24000 },
        { 48102.0, 24051 }, // 24051
    };

    for (const auto& step : steps)
    {
        const int n = p.recordBufferA.getNumSamples();
        host.processor.setRateAndBufferSizeDetails (step.rate, 128);

        // Mid-cycle the new length waits, up to the last call of the cycle.
        host.runSine (n - p.cyclePosition, 97);
        ASSERT_EQ (p.cyclePosition, 0);
        EXPECT_EQ (p.recordBufferA.getNumSamples(), n) << step.rate;

        // The next call starts a cycle.
        host.runSine (1);
        EXPECT_EQ (p.recordBufferA.getNumSamples(), step.ringsAfter) << step.rate;
        EXPECT_EQ (p.recordBufferB.getNumSamples(), step.ringsAfter) << step.rate;
        EXPECT_EQ (p.lastBlockLength, step.ringsAfter) << step.rate;

        if (step.ringsAfter != n)
        {
            EXPECT_FALSE (p.grainBReady);

            // Zeroed rings: only this call's frame is in them.
            int nonZero = 0;
            for (auto* ring : { &p.recordBufferA, &p.recordBufferB })
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < ring->getNumSamples(); ++i)
                        nonZero += ring->getSample (ch, i) != 0.0f ? 1 : 0;

            EXPECT_LE (nonZero, 4);
        }

        host.runSine (5000);
    }
}

TEST (SlowEngine, LocksOnceAfterEachResizeAndEachPrepare)
{
    ProcessorTestHost host;
    auto& p = host.processor;
    p.blockSizeParameter->setValueNotifyingHost (quarterSize);
    p.halfSpeedEnabled = true;
    host.playHead.ppq = 0.3;

    int locks = 0;
    int freeBlocks = 0;

    auto runBlocks = [&] (int numBlocks)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            const int before = p.cyclePosition;
            const int lengthBefore = p.lastBlockLength;
            const bool syncedBefore = p.cycleSynced;

            auto frames = sine (1000.0, 0.5f, 128);
            host.processBlock (frames.data(), 128);

            if (! syncedBefore && p.cycleSynced)
            {
                // The lock comes on the first call of a block, where the phase wraps.
                ++locks;
                EXPECT_EQ (p.cyclePosition, 127);
            }
            else if (lengthBefore == p.lastBlockLength && lengthBefore > 0)
            {
                // Otherwise the cycle runs on, whatever the grid does.
                EXPECT_EQ (p.cyclePosition, (before + 128) % p.lastBlockLength);
                ++freeBlocks;
            }
        }
    };

    runBlocks (1000); // five quarter notes
    EXPECT_EQ (locks, 1);

    const float* ringData = p.recordBufferA.getReadPointer (0);
    const float* grainData = p.slowBlockA.getChannelPointer (0);
    host.prepare (48000.0, 128);
    EXPECT_FALSE (p.cycleSynced);
    EXPECT_EQ (p.recordBufferA.getReadPointer (0), ringData);
    EXPECT_EQ (p.slowBlockA.getChannelPointer (0), grainData);
    EXPECT_TRUE (p.grainBReady);

    runBlocks (1000);
    EXPECT_EQ (locks, 2);

    // "8th": 12000 samples, a resize at the next cycle start and one lock after it.
    p.blockSizeParameter->setValueNotifyingHost (0.75f);
    runBlocks (1000);
    EXPECT_EQ (p.lastBlockLength, 12000);
    EXPECT_EQ (locks, 3);
    EXPECT_GT (freeBlocks, 2900);
}

TEST (SlowEngine, CrossFadeGainsOverTheCycle)
{
    // Grain A holds 1.0 everywhere and grain B 0.5, so the output is F · gA + F · 0.5 · gB.
    struct Case { int position; double weightA; double weightB; };

    const Case cases[] = { { 0, 0.0, 1.0 }, { 6000, 0.5, 0.5 }, { 12000, 1.0, 0.0 }, { 18000, 0.5, 0.5 } };

    for (const bool quarter : { false, true })
    {
        for (const auto& c : cases)
        {
            StoppedHost host;
            auto& p = host.processor;
            (quarter ? p.quarterSpeedEnabled : p.halfSpeedEnabled) = true;
            p.processSlowSample ({ 0.0f, 0.0f });

            const int n = 24000;
            const int factor = quarter ? 4 : 2;
            juce::AudioBuffer<float> grainA (2, factor * n), grainB (2, factor * n);

            for (int ch = 0; ch < 2; ++ch)
            {
                juce::FloatVectorOperations::fill (grainA.getWritePointer (ch), 1.0f, factor * n);
                juce::FloatVectorOperations::fill (grainB.getWritePointer (ch), 0.5f, factor * n);
            }

            p.slowBlockA = juce::dsp::AudioBlock<float> (grainA);
            p.slowBlockB = juce::dsp::AudioBlock<float> (grainB);
            p.slowBlockAHeld = p.slowBlockBHeld = factor * n;
            p.grainBReady = true;
            p.cyclePosition = (c.position + n - 1) % n;

            const auto out = p.processSlowSample ({ 0.0f, 0.0f });
            ASSERT_EQ (p.cyclePosition, c.position);

            // Power constant: gA² + gB² is 0.707 at half speed and 0.5 at quarter speed.
            const double power = quarter ? 0.5 : 0.707;
            const double gainA = std::sqrt (c.weightA * power);
            const double gainB = std::sqrt (c.weightB * power);
            const double expected = factor * gainA + factor * 0.5 * gainB;

            EXPECT_NEAR (out.left, expected, 1.0e-5) << (quarter ? "quarter" : "half") << " at " << c.position;
            EXPECT_EQ (out.left, out.right);
        }
    }

    // The figures the cross-fade is known by.
    EXPECT_NEAR (std::sqrt (0.707), 0.8408, 1.0e-4);
    EXPECT_NEAR (2.0 * std::sqrt (0.5 * 0.707), 1.1892, 1.0e-4);
}

TEST (SlowEngine, HalfToQuarterSwitchMidCycle)
{
    StoppedHost host;
    auto& p = host.processor;
    p.halfSpeedEnabled = true;
    host.runSine (48000 + 7200, 120);
    ASSERT_EQ (p.cyclePosition, 7200);

    p.halfSpeedEnabled = false;
    p.quarterSpeedEnabled = true;

    // Positions 7201 .. 11999: the half-speed grains read with four taps.
    const auto early = host.runSine (12000 - 7201, 120);
    EXPECT_GT (rms (early, 0, early.size()), 0.1);
    EXPECT_EQ (p.slowBlockA.getNumSamples(), 48000u);

    // Positions 12000 .. 23999: grain B is rendered at quarter speed, grain A is still the
    // half-speed one and its taps run past its end: silence.
    const auto late = host.runSine (12000);
    EXPECT_EQ (p.slowBlockB.getNumSamples(), 96000u);
    EXPECT_EQ (p.slowBlockA.getNumSamples(), 48000u);

    for (size_t i = 0; i < late.size(); ++i)
        ASSERT_TRUE (isSilent (late[i])) << "position " << 12000 + i;

    // Position 0: the old grain A (weight 0) with the new grain B; then grain A is
    // rendered at quarter speed and the output is normal quarter speed.
    ASSERT_EQ (p.cyclePosition, 23999);
    const auto next = host.runSine (6001);
    EXPECT_FALSE (isSilent (next[0]));
    EXPECT_EQ (p.slowBlockA.getNumSamples(), 96000u);
    EXPECT_GT (rms (next, 1, next.size()), 0.1);
}

TEST (SlowEngine, ModesOffFreezeTheEngine)
{
    ProcessorTestHost frozen, running;

    for (auto* host : { &frozen, &running })
    {
        host->processor.blockSizeParameter->setValueNotifyingHost (0.75f);
        host->processor.halfSpeedEnabled = true;
        host->run (sine (1000.0, 0.5f, 30000), 128);
    }

    auto& p = frozen.processor;
    const int position = p.cyclePosition;
    const double previousPhase = p.previousBeatPhase;
    const bool wrapped = p.phaseWrapped;
    const bool synced = p.cycleSynced;
    const float* grainA = p.slowBlockA.getChannelPointer (0);
    const float* grainB = p.slowBlockB.getChannelPointer (0);
    const std::vector<float> ringA (p.recordBufferA.getReadPointer (1), p.recordBufferA.getReadPointer (1) + 12000);
    const std::vector<float> grainCopy (grainA, grainA + p.slowBlockA.getNumSamples());

    p.halfSpeedEnabled = false;
    frozen.playHead.bpm = 97.0;
    p.blockSizeParameter->setValueNotifyingHost (0.0f);
    const auto input = sine (440.0, 0.7f, 50000);
    const auto passed = frozen.run (input, 128);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_TRUE (passed[i].left == input[i].left && passed[i].right == input[i].right) << i;

    EXPECT_EQ (p.cyclePosition, position);
    EXPECT_EQ (p.previousBeatPhase, previousPhase);
    EXPECT_EQ (p.phaseWrapped, wrapped);
    EXPECT_EQ (p.cycleSynced.load(), synced);
    EXPECT_EQ (p.slowBlockA.getChannelPointer (0), grainA);
    EXPECT_EQ (p.slowBlockB.getChannelPointer (0), grainB);
    EXPECT_EQ (std::vector<float> (p.recordBufferA.getReadPointer (1), p.recordBufferA.getReadPointer (1) + 12000), ringA);
    EXPECT_EQ (std::vector<float> (grainA, grainA + p.slowBlockA.getNumSamples()), grainCopy);

    // Switched on again, it carries on exactly as one that never stopped.
    frozen.playHead.bpm = running.playHead.bpm;
    frozen.playHead.ppq = running.playHead.ppq;
    p.blockSizeParameter->setValueNotifyingHost (0.75f);
    p.halfSpeedEnabled = true;

    const auto more = sine (1000.0, 0.5f, 30000, 48000.0, 30000);
    const auto a = frozen.run (more, 128);
    const auto b = running.run (more, 128);

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE (a[i].left == b[i].left && a[i].right == b[i].right) << i;

    EXPECT_GT (rms (a, 0, 100), 0.01);
}

TEST (SlowEngine, SlowedToneSpectrum)
{
    // "half" at 120 bpm and 48 kHz is one second; 1 kHz repeats whole within each part
    // of the slowed block at both speeds, so the parts add up.
    constexpr int order = 15;
    constexpr int fftSize = 1 << order;
    constexpr double rate = 48000.0;
    constexpr float amplitude = 0.25f;

    for (const bool quarter : { false, true })
    {
        ProcessorTestHost host (rate);
        host.processor.blockSizeParameter->setValueNotifyingHost (halfSize);
        (quarter ? host.processor.quarterSpeedEnabled : host.processor.halfSpeedEnabled) = true;

        const auto out = host.run (sine (1000.0, amplitude, 216000), 128);
        const int factor = quarter ? 4 : 2;

        float peak = 0.0f;
        for (const auto& s : out)
        {
            ASSERT_TRUE (std::isfinite (s.left) && std::isfinite (s.right));
            peak = std::max ({ peak, std::abs (s.left), std::abs (s.right) });
        }

        // F parts at most, each cross-faded with gains that sum to at most about 1.19.
        EXPECT_LE (peak, amplitude * (float) factor * 1.25f);

        std::vector<float> spectrum (2 * fftSize, 0.0f);
        for (int i = 0; i < fftSize; ++i)
            spectrum[(size_t) i] = out[out.size() - fftSize + (size_t) i].left;

        juce::dsp::WindowingFunction<float> (fftSize, juce::dsp::WindowingFunction<float>::hann, false)
            .multiplyWithWindowingTable (spectrum.data(), fftSize);
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());

        const auto binWidth = rate / fftSize;
        const auto peakBin = std::max_element (spectrum.begin() + 1, spectrum.begin() + fftSize / 2) - spectrum.begin();
        const double expected = 1000.0 / factor;

        EXPECT_NEAR ((double) peakBin * binWidth, expected, 2.0 * binWidth) << (quarter ? "quarter" : "half");
        EXPECT_GT (spectrum[(size_t) peakBin], 10.0f * spectrum[(size_t) std::lround (1000.0 / binWidth)]);
    }
}

TEST (SlowEngine, NoUsableLengthBeforeTheFirstRingsPassesTheInput)
{
    ProcessorTestHost host;
    auto& p = host.processor;
    p.halfSpeedEnabled = true;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        host.playHead.hasPosition = attempt != 0;
        p.setPlayHead (attempt == 1 ? nullptr : &host.playHead);
        host.playHead.bpm = attempt == 2 ? 1.0 : 120.0;
        p.blockSizeParameter->setValueNotifyingHost (0.0f);
        p.setRateAndBufferSizeDetails (attempt == 2 ? 192000.0 : 48000.0, 128);

        const auto input = sine (1000.0, 0.5f, 5000);
        const auto out = host.run (input, 128);

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE (out[i].left == input[i].left && out[i].right == input[i].right) << attempt << ", " << i;

        EXPECT_EQ (p.lastBlockLength, 0);
        EXPECT_EQ (p.recordBufferA.getNumSamples(), 0);
    }

    // A usable length starts the engine.
    host.playHead.hasPosition = true;
    host.playHead.bpm = 120.0;
    p.setPlayHead (&host.playHead);
    p.setRateAndBufferSizeDetails (48000.0, 128);
    const auto out = host.run (sine (1000.0, 0.5f, 1000), 128);
    EXPECT_EQ (p.lastBlockLength, 96000);
    EXPECT_TRUE (isSilent (out[999]));
}

TEST (SlowEngine, NoUsableLengthLaterKeepsTheRings)
{
    // Two engines on the same input; one of them loses a usable length for three cycles.
    StoppedHost kept, steady;

    for (auto* host : { &kept, &steady })
    {
        host->processor.halfSpeedEnabled = true;
        host->runSine (30000);
    }

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        kept.playHead.hasPosition = attempt != 0;
        kept.processor.setPlayHead (attempt == 1 ? nullptr : &kept.playHead);
        kept.processor.setRateAndBufferSizeDetails (attempt == 2 ? 1.0e10 : 48000.0, 128);

        const auto a = kept.runSine (24000);
        const auto b = steady.runSine (24000);

        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE (a[i].left == b[i].left && a[i].right == b[i].right) << attempt << ", " << i;

        EXPECT_EQ (kept.processor.recordBufferA.getNumSamples(), 24000);
        EXPECT_EQ (kept.processor.lastBlockLength, 24000);
    }
}

TEST (SlowEngine, MemoryThatCannotBeHadPassesTheInput)
{
    // "bar" at 12 bpm and 48 kHz: 960000 samples, rings of 7.7 MB each. The whole-ring
    // renders need a 15.4 MB buffer in the half-speed oversampler at the first render;
    // the progressive ones take all their memory (grain slots of 46 MB each) at the resize.
    // Free memory that the allocator keeps from earlier tests would serve some of that
    // within the limit, so the test runs in a process of its own, which also keeps the
    // allocator setting below from the tests after it.
    RUN_IN_A_FRESH_PROCESS();

    constexpr size_t megabyte = 1 << 20;
    using Rendering = QuorrelAudioProcessor::GrainRendering;

    // Large blocks straight from the system, no free memory kept, and one arena (another
    // thread's would reserve address space for the heap to grow into), so that the limit decides.
    mallopt (M_MMAP_THRESHOLD, 1 << 20);
    mallopt (M_ARENA_MAX, 1);
    malloc_trim (0);

    struct Case { Rendering rendering; size_t extra; bool oversamplerDropped; };
    const Case cases[] = { { Rendering::wholeRing, 4 * megabyte, false }, { Rendering::wholeRing, 22 * megabyte, true },
                           { Rendering::progressive, 4 * megabyte, false }, { Rendering::progressive, 22 * megabyte, false } };

    for (const auto& c : cases)
    {
        StoppedHost host (barSize);
        auto& p = host.processor;
        p.grainRendering = c.rendering;
        host.playHead.bpm = 12.0;
        p.halfSpeedEnabled = true;
        std::vector<StereoSample> out;
        const auto input = sine (1000.0, 0.5f, 512);

        {
            AddressSpaceLimit limit (c.extra);
            ASSERT_TRUE (limit.active);
            out = host.run (input, 128);
        }

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE (out[i].left == input[i].left && out[i].right == input[i].right) << i;

        EXPECT_EQ (p.recordBufferA.getNumSamples(), 0);
        EXPECT_EQ (p.grainBuilderA.getLength(), 0);
        EXPECT_EQ (p.lastBlockLength, 960000);
        EXPECT_EQ (p.oversampler2xA == nullptr, c.oversamplerDropped);

        // Tried again a cycle's length of samples after the refusal, for the length the tempo
        // gives then; until then the input passes, whatever the tempo does.
        host.playHead.bpm = 11.0;
        const auto rest = sine (1000.0, 0.5f, 960000 - 512, 48000.0, 512);
        out = host.run (rest, 4096);

        for (size_t i = 0; i < rest.size(); ++i)
            ASSERT_TRUE (out[i].left == rest[i].left && out[i].right == rest[i].right) << i;

        EXPECT_EQ (p.recordBufferA.getNumSamples(), 0);

        out = host.run (input, 128);
        EXPECT_TRUE (isSilent (out[0]));
        EXPECT_EQ (p.recordBufferA.getNumSamples(), 1047272);
        EXPECT_NE (p.oversampler2xA, nullptr);
        EXPECT_EQ (p.slowBlockA.getNumSamples(), 2u * 1047272u);
    }
}

TEST (SlowEngine, ARefusedSizingIsTriedAgainEachCycleAndPlaysAsTheWholeRingEngineOnceHad)
{
    // "bar" at 60 bpm and 48 kHz: n = 192000, rings of 1.5 MB. Under a limit of 1 MB more than
    // the process holds, neither engine has its memory: the progressive one (rings and slots
    // from pages) nor the whole-ring one (rings and oversampler buffers from the heap). Both
    // pass the input through and try again at each multiple of n samples, so that the sizing
    // comes at the first of those after the limit is lifted; from there on the two give the
    // same output, bit for bit, through the grid lock that follows (the transport plays).
    // The limit decides only in a process of its own, with the allocator set as below.
    RUN_IN_A_FRESH_PROCESS();

    mallopt (M_MMAP_THRESHOLD, 1 << 20);
    mallopt (M_ARENA_MAX, 1);
    malloc_trim (0);

    constexpr int n = 192000;
    constexpr size_t megabyte = 1 << 20;

    struct Case { int liftedAt, sizedAt; };
    const Case cases[] = { { 1000, n }, { n - 1, n }, { n + 1, 2 * n } };

    for (const auto& c : cases)
    {
        ProcessorTestHost progressive, wholeRing;
        wholeRing.processor.grainRendering = QuorrelAudioProcessor::GrainRendering::wholeRing;

        for (auto* host : { &progressive, &wholeRing })
        {
            host->playHead.bpm = 60.0;
            host->processor.blockSizeParameter->setValueNotifyingHost (barSize);
            host->processor.halfSpeedEnabled = true;
        }

        // Played in place, so that nothing large is allocated under the limit.
        const auto input = sine (1000.0, 0.5f, c.sizedAt + 2 * n + n / 2);
        auto outP = input, outW = input;

        auto play = [&] (size_t from, size_t to)
        {
            for (size_t start = from; start < to; start += 512)
            {
                const int length = (int) std::min ((size_t) 512, to - start);
                progressive.processBlock (outP.data() + start, length);
                wholeRing.processBlock (outW.data() + start, length);
            }
        };

        {
            AddressSpaceLimit limit (megabyte);
            ASSERT_TRUE (limit.active);
            play (0, (size_t) c.liftedAt);
            EXPECT_EQ (progressive.processor.recordBufferA.getNumSamples(), 0) << c.liftedAt;
            EXPECT_EQ (wholeRing.processor.recordBufferA.getNumSamples(), 0) << c.liftedAt;
        }

        play ((size_t) c.liftedAt, input.size());

        for (size_t i = 0; i < (size_t) c.sizedAt; ++i)
        {
            ASSERT_TRUE (outP[i].left == input[i].left && outP[i].right == input[i].right) << c.liftedAt << ", " << i;
            ASSERT_TRUE (outW[i].left == input[i].left && outW[i].right == input[i].right) << c.liftedAt << ", " << i;
        }

        EXPECT_TRUE (isSilent (outP[(size_t) c.sizedAt])) << c.liftedAt;
        EXPECT_FALSE (isSilent (input[(size_t) c.sizedAt])) << c.liftedAt;

        for (size_t i = (size_t) c.sizedAt; i < input.size(); ++i)
            ASSERT_TRUE (outP[i].left == outW[i].left && outP[i].right == outW[i].right) << c.liftedAt << ", " << i;

        EXPECT_EQ (progressive.processor.recordBufferA.getNumSamples(), n) << c.liftedAt;
        EXPECT_TRUE (progressive.processor.cycleSynced) << c.liftedAt;
        EXPECT_GT (rms (outP, (size_t) c.sizedAt + (size_t) n, input.size()), 0.01) << c.liftedAt;
    }
}

TEST (SlowEngine, CyclesLongerThanTheLongestCountAsNoUsableLength)
{
    // "bar" at 48 kHz lasts 4 · 60 · 48000 / bpm samples; these tempos give each length exactly.
    constexpr int longest = QuorrelAudioProcessor::maximumBlockLength;
    static_assert (longest == 1 << 20);
    const auto tempoFor = [] (int length) { return 4.0 * 60.0 * 48000.0 / (double) length; };

    // Rings sized at once, silence until the middle of the first cycle, then the slowed
    // input, fading in (the first call is at position 1).
    const auto expectSlowed = [] (StoppedHost& host, int length)
    {
        const auto middle = (size_t) (length / 2 - 1);
        const auto out = host.runSine ((int) middle + 8192, 4096);
        EXPECT_EQ (host.processor.lastBlockLength, length);
        ASSERT_EQ (host.processor.recordBufferA.getNumSamples(), length);

        for (size_t i = 0; i < middle; ++i)
            ASSERT_TRUE (isSilent (out[i])) << length << ", " << i;

        EXPECT_GT (rms (out, middle, out.size()), 0.01) << length;
    };

    for (const int length : { longest - 1, longest, longest + 1 })
    {
        StoppedHost host (barSize);
        host.playHead.bpm = tempoFor (length);
        host.processor.halfSpeedEnabled = true;

        if (length <= longest)
        {
            expectSlowed (host, length);
            continue;
        }

        // One sample longer: no usable length, and the input passes unchanged.
        const auto input = sine (1000.0, 0.5f, 48000, 48000.0, host.calls);
        const auto passed = host.runSine (48000, 4096);

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE (passed[i].left == input[i].left && passed[i].right == input[i].right) << i;

        EXPECT_EQ (host.processor.lastBlockLength, 0);
        EXPECT_EQ (host.processor.recordBufferA.getNumSamples(), 0);

        // Back under it, with no new start: slowed again.
        host.playHead.bpm = tempoFor (longest - 1);
        expectSlowed (host, longest - 1);

        // Over it once more, the rings there already: the last usable cycle goes on.
        host.playHead.bpm = tempoFor (longest + 1);
        const auto before = host.calls;
        const auto held = host.runSine (8192, 4096);
        const auto heldInput = sine (1000.0, 0.5f, 8192, 48000.0, before);

        EXPECT_EQ (host.processor.lastBlockLength, longest - 1);
        EXPECT_EQ (host.processor.recordBufferA.getNumSamples(), longest - 1);
        EXPECT_GT (rms (held, 0, held.size()), 0.01);
        EXPECT_NE (held[100].left, heldInput[100].left);
    }
}
