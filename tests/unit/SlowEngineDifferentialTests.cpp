#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "QuorrelAudioProcessor.h"
#include "helpers/TestPlayHead.h"

namespace
{
    using Rendering = QuorrelAudioProcessor::GrainRendering;

    // A change that lands between two frames of a block, as a knob turned or a mode
    // switched on the message thread does.
    struct Change
    {
        enum What { blockSize, fadeOffset, speeds } what;
        int frame;
        float value;
    };

    // A processor that applies the block's changes at their frames.
    class SteppedProcessor : public QuorrelAudioProcessor
    {
    public:
        void beginBlock (juce::AudioBuffer<float>& buffer, int numFrames) override
        {
            frame = 0;
            nextChange = 0;
            QuorrelAudioProcessor::beginBlock (buffer, numFrames);
        }

        StereoSample processStereoSample (StereoSample input) override
        {
            while (nextChange < changes.size() && changes[nextChange].frame == frame)
                apply (changes[nextChange++]);

            ++frame;
            return QuorrelAudioProcessor::processStereoSample (input);
        }

        void setSpeeds (int speeds)
        {
            halfSpeedEnabled = (speeds & 1) != 0;
            quarterSpeedEnabled = (speeds & 2) != 0;
        }

        std::vector<Change> changes;

    private:
        void apply (const Change& change)
        {
            if (change.what == Change::blockSize)
                blockSizeParameter->setValueNotifyingHost (change.value);
            else if (change.what == Change::fadeOffset)
                fadeOffsetParameter->setValueNotifyingHost (change.value);
            else
                setSpeeds ((int) change.value);
        }

        int frame = 0;
        size_t nextChange = 0;
    };

    // One processor driven as a host drives it.
    struct Session
    {
        explicit Session (Rendering rendering)
        {
            processor.grainRendering = rendering;
            processor.setPlayHead (&playHead);
            processor.setRateAndBufferSizeDetails (48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
        }

        void process (std::vector<StereoSample>& frames)
        {
            const int numFrames = (int) frames.size();
            buffer.setSize (2, numFrames, false, false, true);

            for (int i = 0; i < numFrames; ++i)
            {
                buffer.setSample (0, i, frames[(size_t) i].left);
                buffer.setSample (1, i, frames[(size_t) i].right);
            }

            processor.processBlock (buffer, midi);

            for (int i = 0; i < numFrames; ++i)
                frames[(size_t) i] = { buffer.getSample (0, i), buffer.getSample (1, i) };

            playHead.advance (numFrames, processor.getSampleRate());
        }

        SteppedProcessor processor;
        TestPlayHead playHead;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    bool same (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
    }

    // A progressive and a whole-ring processor driven alike, compared sample for sample.
    struct SideBySide
    {
        SideBySide (int speeds, int blockSizeMode, double bpm, int blockFrames)
            : mode (blockSizeMode), framesPerBlock (blockFrames)
        {
            forBoth ([&] (Session& s)
            {
                s.playHead.bpm = bpm;
                s.processor.blockSizeParameter->setValueNotifyingHost (0.25f * (float) mode);
                s.processor.setSpeeds (speeds);
            });
        }

        template <typename Change>
        void forBoth (Change&& change)
        {
            change (progressive);
            change (wholeRing);
        }

        // One block through both.
        void play (int numFrames)
        {
            if (testing::Test::HasFatalFailure())
                return;

            std::vector<StereoSample> frames ((size_t) numFrames);

            for (auto& frame : frames)
            {
                phase += 0.0173;
                frame = { 0.5f * (float) std::sin (phase) + 0.2f * (random.nextFloat() - 0.5f), 0.35f * (float) std::sin (phase) };
            }

            auto expected = frames;
            progressive.process (frames);
            wholeRing.process (expected);

            for (size_t i = 0; i < frames.size(); ++i)
                ASSERT_TRUE (same (frames[i].left, expected[i].left) && same (frames[i].right, expected[i].right))
                    << "sample " << samples + (int64_t) i << ": " << frames[i].left << ", " << frames[i].right
                    << " instead of " << expected[i].left << ", " << expected[i].right << "; cycle " << p.lastBlockLength
                    << ", position " << p.cyclePosition;

            ASSERT_EQ (p.cyclePosition, wholeRing.processor.cyclePosition);
            samples += numFrames;
        }

        // The first block sizes the rings; two cycles more fill them; then on to the point
        // `at` of the cycle.
        void fillRingsAndPlayTo (double at)
        {
            play (framesPerBlock);
            playFor (2 * (int64_t) p.lastBlockLength + 100);
            playFor (p.lastBlockLength - p.cyclePosition + (int64_t) (at * p.lastBlockLength));
        }

        // Blocks of the session's size until this many samples have gone through.
        void playFor (int64_t numSamples)
        {
            for (const auto end = samples + numSamples; samples < end && ! testing::Test::HasFatalFailure();)
                play (framesPerBlock);
        }

        // The host prepares again and puts the transport where the grid's phase is `at` in
        // the cycle after its position.
        void prepareAndJump (double bpm, double at)
        {
            constexpr double cyclesPerQuarter[] = { 0.25, 0.5, 1.0, 2.0, 4.0 };

            if (testing::Test::HasFatalFailure())
                return;

            forBoth ([&] (Session& s)
            {
                s.processor.prepareToPlay (48000.0, 512);
                s.playHead.bpm = bpm;
                const double k = cyclesPerQuarter[mode], offset = (double) s.processor.fadeOffsetSeconds * bpm / 60.0;
                s.playHead.ppq = (std::ceil (k * *s.playHead.ppq + offset) + at - offset) / k;
            });
        }

        // Late in a cycle of the grid, then past its end: the engine's cycle locks on at the
        // first frame of the second block. Returns whether copies were pending then.
        bool lockAfterAJump (double bpm)
        {
            prepareAndJump (bpm, 0.9);
            play (framesPerBlock);
            const bool pending = copiesPending();
            prepareAndJump (bpm, 0.02);
            play (framesPerBlock);
            return pending;
        }

        // Whether grain A is still read in part from the other slot.
        bool copiesPending() const
        {
            const auto* overlay = p.slowBlockAOverlay;
            return overlay != nullptr && ! overlay->isEmpty();
        }

        const int mode, framesPerBlock;
        Session progressive { Rendering::progressive }, wholeRing { Rendering::wholeRing };
        SteppedProcessor& p = progressive.processor;
        juce::Random random { 0x51e };
        double phase = 0.0;
        int64_t samples = 0;
    };
}

TEST (SlowEngineDifferential, ProgressiveRendersMatchWholeRingRendersBitForBit)
{
    juce::Random random (0x3d1ff);
    Session progressive (Rendering::progressive), wholeRing (Rendering::wholeRing);
    Session* const sessions[] = { &progressive, &wholeRing };
    auto& p = progressive.processor;

    int speeds = 1;
    progressive.processor.setSpeeds (speeds);
    wholeRing.processor.setSpeeds (speeds);
    double loopStart = 0.0, loopLength = 0.0;
    double phase = 0.0;
    bool silent = false;

    int resizes = 0, locks = 0, locksOnFullRings = 0, prepares = 0, switchesInBlocks = 0,
        shortCycles = 0, singleFrameBlocks = 0, blocksWithoutLength = 0;
    int64_t samples = 0, samplesSinceResize = 0;

    while (samples < 12000000)
    {
        // Between blocks: the transport, the host and the user.
        const int event = random.nextInt (300);
        auto forBoth = [&] (auto&& change) { for (auto* s : sessions) change (*s); };

        if (event < 8)
        {
            const double bpm = random.nextInt (10) == 0 ? 40.0 + 40.0 * random.nextDouble() : 90.0 + 400.0 * random.nextDouble();
            forBoth ([&] (Session& s) { s.playHead.bpm = bpm; });
        }
        else if (event < 10)
        {
            const int numerator = 1 + random.nextInt (9);
            forBoth ([&] (Session& s) { s.playHead.numerator = numerator; });
        }
        else if (event < 14)
        {
            const float value = random.nextInt (3) == 0 ? random.nextFloat() : 0.25f * (float) random.nextInt (5);
            forBoth ([&] (Session& s) { s.processor.blockSizeParameter->setValueNotifyingHost (value); });
        }
        else if (event < 16)
        {
            const float value = random.nextFloat();
            forBoth ([&] (Session& s) { s.processor.fadeOffsetParameter->setValueNotifyingHost (value); });
        }
        else if (event < 22)
        {
            // Half, quarter, both (quarter wins), off, or Noise & Clicks before them.
            speeds = random.nextInt (4);
            const bool noise = random.nextInt (5) == 0;
            forBoth ([&] (Session& s) { s.processor.setSpeeds (speeds); s.processor.noiseAndClicksEnabled = noise; });
        }
        else if (event < 26)
        {
            // A jump, or a loop set up from here.
            const double ppq = 200.0 * random.nextDouble();
            loopStart = ppq;
            loopLength = random.nextBool() ? 1.0 + (double) random.nextInt (16) : 0.0;
            forBoth ([&] (Session& s) { s.playHead.ppq = ppq; });
        }
        else if (event < 28)
        {
            const bool playing = ! progressive.playHead.playing;
            forBoth ([&] (Session& s) { s.playHead.playing = playing; });
        }
        else if (event < 31)
        {
            // The host prepares again: the cycle locks on again, over rings full of sound;
            // after a jump, anywhere in the cycle.
            const int blockSize = 32 + random.nextInt (2048);
            const double jump = random.nextBool() ? 8.0 * random.nextDouble() : 0.0;
            forBoth ([&] (Session& s)
            {
                s.processor.prepareToPlay (s.processor.getSampleRate(), blockSize);

                if (s.playHead.ppq.hasValue())
                    s.playHead.ppq = *s.playHead.ppq + jump;
            });
            ++prepares;
        }
        else if (event < 32)
        {
            const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0, 44100.3 };
            const double rate = rates[random.nextInt (5)];
            forBoth ([&] (Session& s) { s.processor.setRateAndBufferSizeDetails (rate, 512); s.processor.prepareToPlay (rate, 512); });
        }
        else if (event < 33)
        {
            // Now and then no transport, or cycles of a few samples.
            const int kind = random.nextInt (3);
            const double fast = 20000.0 + 50000.0 * random.nextDouble();
            forBoth ([&] (Session& s)
            {
                if (kind == 0) s.playHead.hasPosition = ! s.playHead.hasPosition;
                else if (kind == 1) s.playHead.bpm = std::numeric_limits<double>::quiet_NaN();
                else { s.playHead.bpm = fast; s.processor.blockSizeParameter->setValueNotifyingHost (1.0f); }
            });
        }
        else if (event < 36)
        {
            forBoth ([&] (Session& s) { s.playHead.hasPosition = true; s.playHead.bpm = 120.0; });
        }

        // The transport loops back once past the loop's end.
        if (loopLength > 0.0 && progressive.playHead.ppq.hasValue() && *progressive.playHead.ppq > loopStart + loopLength)
            forBoth ([&] (Session& s) { s.playHead.ppq = loopStart; });

        const int pick = random.nextInt (20);
        const int numFrames = pick == 0 ? 1 : pick < 3 ? 1 + random.nextInt (7) : pick < 5 ? 1000 + random.nextInt (4000)
                                                                               : 1 + random.nextInt (700);
        singleFrameBlocks += numFrames == 1 ? 1 : 0;

        // Inside the block: knobs turned and speeds switched between two frames.
        std::vector<Change> changes;

        if (random.nextInt (6) == 0)
        {
            for (int frame = 0; frame < numFrames; ++frame)
            {
                if (random.nextInt (std::max (8, numFrames / 2)) != 0)
                    continue;

                const int what = random.nextInt (3);

                if (what == 2)
                {
                    speeds = random.nextInt (3) == 0 ? 3 - speeds % 4 : (speeds == 1 ? 2 : 1);
                    changes.push_back ({ Change::speeds, frame, (float) speeds });
                    ++switchesInBlocks;
                }
                else
                {
                    changes.push_back ({ what == 0 ? Change::blockSize : Change::fadeOffset, frame, random.nextFloat() });
                }
            }
        }

        std::vector<StereoSample> frames ((size_t) numFrames);

        if (random.nextInt (40) == 0)
            silent = ! silent;

        for (auto& frame : frames)
        {
            phase += 0.0173;
            const float tone = silent ? 0.0f : 0.5f * (float) std::sin (phase);
            frame = { tone + (silent ? 0.0f : 0.2f * (random.nextFloat() - 0.5f)), silent ? -0.0f : 0.7f * tone };

            const int odd = random.nextInt (20000);
            if (odd == 0) frame.left = std::numeric_limits<float>::quiet_NaN();
            else if (odd == 1) frame.right = std::numeric_limits<float>::infinity();
            else if (odd == 2) frame.left = std::numeric_limits<float>::denorm_min();
        }

        auto expected = frames;
        const int lengthBefore = p.lastBlockLength;
        const bool lockedBefore = p.cycleSynced;
        const bool running = (speeds != 0) || ! changes.empty();

        progressive.processor.changes = changes;
        wholeRing.processor.changes = changes;
        progressive.process (frames);
        wholeRing.process (expected);

        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_TRUE (same (frames[i].left, expected[i].left) && same (frames[i].right, expected[i].right))
                << "sample " << samples + (int64_t) i << " (frame " << i << " of " << numFrames << "): "
                << frames[i].left << ", " << frames[i].right << " instead of " << expected[i].left << ", "
                << expected[i].right << "; cycle " << p.lastBlockLength << ", position " << p.cyclePosition;

        // Both engines stay in the same state.
        ASSERT_EQ (p.cyclePosition, wholeRing.processor.cyclePosition);
        ASSERT_EQ (p.lastBlockLength, wholeRing.processor.lastBlockLength);

        samples += numFrames;
        samplesSinceResize += numFrames;

        if (p.lastBlockLength != lengthBefore)
        {
            ++resizes;
            samplesSinceResize = 0;
        }

        if (p.cycleSynced && ! lockedBefore)
        {
            ++locks;
            locksOnFullRings += samplesSinceResize > 2 * (int64_t) p.lastBlockLength ? 1 : 0;
        }

        shortCycles += running && p.lastBlockLength > 0 && p.lastBlockLength < GrainBuilder::shortestProgressiveLength ? 1 : 0;
        blocksWithoutLength += running && ! (progressive.playHead.hasPosition && progressive.playHead.bpm.hasValue()
                                             && std::isfinite (*progressive.playHead.bpm)) ? 1 : 0;
    }

    // The session went through the cases that matter.
    EXPECT_GT (resizes, 100);
    EXPECT_GT (locks, 100);
    EXPECT_GT (locksOnFullRings, 10);
    EXPECT_GT (prepares, 50);
    EXPECT_GT (switchesInBlocks, 100);
    EXPECT_GT (shortCycles, 10);
    EXPECT_GT (singleFrameBlocks, 100);
    EXPECT_GT (blocksWithoutLength, 10);
    std::printf ("resizes %d, locks %d (%d over full rings), prepares %d, speed switches inside blocks %d, "
                 "blocks with short cycles %d, single-frame blocks %d, blocks without a length %d\n",
                 resizes, locks, locksOnFullRings, prepares, switchesInBlocks, shortCycles, singleFrameBlocks,
                 blocksWithoutLength);
}

TEST (SlowEngineDifferential, SizingWhileAnEarlyRendersCopiesArePendingMatchesBitForBit)
{
    // The host prepares again and jumps: the cycle locks on mid-cycle, and the early render
    // of grain A leaves outputs to copy over the following calls. A few blocks later, before
    // they are copied, the host prepares again with a new tempo and jumps to a bar line: the
    // cycle locks on there and the rings are sized. Both renders stay the same, bit for bit,
    // through it and two cycles on.
    struct Case
    {
        const char* name;
        int speeds;
        int mode;           // Block Size: bar, half, 4th, 8th, 16th
        double bpm, nextBpm;
        double lockAt;      // where in the cycle the first lock comes
        int frames;
    };

    const Case cases[] = {
        { "half speed, bar, shorter cycle", 1, 0, 120.0, 150.0, 0.33, 64 },
        { "quarter speed, bar, longer cycle: new slots", 2, 0, 120.0, 80.0, 0.6, 64 },
        { "quarter speed, half, longer cycle, blocks of 37", 2, 1, 100.0, 70.0, 0.2, 37 },
        { "half speed, 4th, longer cycle: new slots, blocks of 128", 1, 2, 90.0, 60.0, 0.55, 128 },
        { "quarter speed, 8th, shorter cycle, blocks of 5", 2, 3, 60.0, 75.0, 0.45, 5 },
        { "quarter speed, 8th, longer cycle, single frames", 2, 3, 120.0, 100.0, 0.7, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SideBySide both (c.speeds, c.mode, c.bpm, c.frames);
        auto& p = both.p;

        // Full rings, then a lock in the middle of a cycle: an early render of grain A.
        both.fillRingsAndPlayTo (c.lockAt);
        ASSERT_FALSE (testing::Test::HasFatalFailure());

        both.lockAfterAJump (c.bpm);
        ASSERT_FALSE (testing::Test::HasFatalFailure());
        ASSERT_TRUE (p.cycleSynced);
        const int length = p.lastBlockLength;

        both.playFor (3 * c.frames);

        // Then, before the copies are done, the new tempo: late in a bar, then past the bar
        // line, where the rings are sized.
        both.prepareAndJump (c.nextBpm, 0.9);
        both.play (c.frames);
        ASSERT_FALSE (testing::Test::HasFatalFailure());
        ASSERT_TRUE (both.copiesPending());
        ASSERT_EQ (p.lastBlockLength, length);

        // The lock takes the block's first frame; the sizing comes with the next.
        both.prepareAndJump (c.nextBpm, 0.02);
        both.playFor (2);
        ASSERT_NE (p.lastBlockLength, length);

        both.playFor (2 * (int64_t) p.lastBlockLength + 100);
    }
}

TEST (SlowEngineDifferential, GridLocksWhileEarlierLocksCopiesArePendingMatchBitForBit)
{
    // The host prepares again and jumps, again and again: each time the cycle locks on
    // wherever it is and grain A is rendered early, while what the earlier early renders
    // left to copy is still pending. Two and three locks (four in one case) at spacings from
    // one block to most of what the copies take, after a first lock early or late in the
    // cycle (its render keeps the current slot or completes the other); the speed switched
    // between locks in some.
    struct Case
    {
        const char* name;
        int speeds;
        int mode;                   // Block Size: bar, half, 4th, 8th, 16th
        double bpm;
        double lockAt;              // where in the cycle the first lock comes
        int frames;
        std::vector<int> spacings;  // blocks between the blocks of one lock and the next
        bool switchSpeeds = false;  // half and quarter speed swapped before the last lock
    };

    const Case cases[] = {
        { "half speed, bar, early in the cycle, one block apart", 1, 0, 120.0, 0.2, 64, { 1 } },
        { "half speed, bar, late in the cycle, one block apart", 1, 0, 120.0, 0.8, 64, { 1, 1 } },
        { "quarter speed, bar, middle of the cycle, three then one", 2, 0, 120.0, 0.5, 64, { 3, 1 } },
        { "quarter speed, bar, late, far then near", 2, 0, 120.0, 0.85, 64, { 8, 1 } },
        { "quarter speed, bar, early, far then near", 2, 0, 120.0, 0.15, 64, { 10, 1 } },
        { "half speed, bar, middle, near then far", 1, 0, 120.0, 0.45, 64, { 1, 20 } },
        { "quarter speed, half, blocks of 37, speed switched", 2, 1, 100.0, 0.3, 37, { 2, 5 }, true },
        { "half speed, 4th, single frames, four locks", 1, 2, 120.0, 0.6, 1, { 1, 60, 3 } },
        { "half speed, 8th, blocks of 128", 1, 3, 90.0, 0.4, 128, { 1, 1 } },
        { "quarter speed, bar, blocks of 5, speed switched", 2, 0, 150.0, 0.4, 5, { 10, 2 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SideBySide both (c.speeds, c.mode, c.bpm, c.frames);
        auto& p = both.p;

        // Full rings, then the first lock.
        both.fillRingsAndPlayTo (c.lockAt);
        both.lockAfterAJump (c.bpm);
        ASSERT_FALSE (testing::Test::HasFatalFailure());
        ASSERT_TRUE (p.cycleSynced);

        for (size_t i = 0; i < c.spacings.size(); ++i)
        {
            // The block before the next lock's is its jump's.
            for (int block = 1; block < c.spacings[i]; ++block)
                both.play (c.frames);

            if (c.switchSpeeds && i + 1 == c.spacings.size())
                both.forBoth ([&] (Session& s) { s.processor.setSpeeds (3 - c.speeds); });

            const int length = p.lastBlockLength;
            const bool pending = both.lockAfterAJump (c.bpm);
            ASSERT_FALSE (testing::Test::HasFatalFailure());
            ASSERT_TRUE (pending) << "lock " << i + 2;
            ASSERT_EQ (p.lastBlockLength, length);
        }

        both.playFor (2 * (int64_t) p.lastBlockLength + 100);
    }
}

TEST (SlowEngineDifferential, GridLocksAtRandomSpacingsMatchBitForBit)
{
    // Sessions of locks in quick succession, many while earlier copies are pending: cycles
    // from a few samples (whole renders) to two seconds, both speeds and switches between
    // them, blocks of 1 to 128 frames, and now and then a new tempo, which sizes the rings
    // at the lock.
    juce::Random random (0x10c5);
    int locks = 0, locksWhilePending = 0, shortCycles = 0, sizings = 0, switches = 0;

    for (int session = 0; session < 80; ++session)
    {
        SCOPED_TRACE ("session " + std::to_string (session));
        const int mode = random.nextInt (5);
        const bool shortCycle = random.nextInt (8) == 0;
        double bpm = shortCycle ? 3000.0 + 5000.0 * random.nextDouble() : 60.0 + 180.0 * random.nextDouble();
        const int frames = random.nextBool() ? 1 + random.nextInt (128) : 64;
        int speeds = 1 + random.nextInt (2);
        SideBySide both (speeds, shortCycle ? 4 : mode, bpm, frames);
        auto& p = both.p;

        // Rings only partly written, or full of sound and the first lock in the middle part of
        // the cycle.
        if (random.nextInt (6) == 0)
        {
            both.play (frames);
            both.playFor ((int64_t) (random.nextDouble() * p.lastBlockLength));
        }
        else
        {
            both.fillRingsAndPlayTo (0.2 + 0.6 * random.nextDouble());
        }

        shortCycles += p.lastBlockLength < GrainBuilder::shortestProgressiveLength ? 1 : 0;

        for (int lock = 0, count = 2 + random.nextInt (5); lock < count; ++lock)
        {
            // Mostly a block apart or two; else up to a sixteenth of the cycle, about what the
            // copies take at most.
            const int n = p.lastBlockLength, pick = random.nextInt (10);
            both.playFor (pick < 7 ? (int64_t) frames * random.nextInt (2)
                                   : (int64_t) random.nextInt (std::max (1, n / (pick < 9 ? 64 : 16))));


            if (random.nextInt (5) == 0)
            {
                speeds = 3 - speeds;
                both.forBoth ([&] (Session& s) { s.processor.setSpeeds (speeds); });
                ++switches;
            }

            if (random.nextInt (12) == 0)
                bpm *= 0.8 + 0.4 * random.nextDouble();

            locksWhilePending += both.lockAfterAJump (bpm) ? 1 : 0;
            ASSERT_FALSE (testing::Test::HasFatalFailure());
            ++locks;
            sizings += p.lastBlockLength != n ? 1 : 0;
        }

        both.playFor (p.lastBlockLength + 100);
        ASSERT_FALSE (testing::Test::HasFatalFailure());
    }

    EXPECT_GT (locksWhilePending, 50);
    EXPECT_GT (shortCycles, 3);
    EXPECT_GT (sizings, 5);
    EXPECT_GT (switches, 20);
    std::printf ("locks %d (%d while copies were pending), sessions with short cycles %d, sizings at a lock %d, "
                 "speed switches %d\n", locks, locksWhilePending, shortCycles, sizings, switches);
}
