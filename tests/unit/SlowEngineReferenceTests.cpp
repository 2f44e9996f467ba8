/*
 * Runs a long random session through the processor under a test host and, alongside it, through a
 * reference slow engine, and requires every output sample to be finite and exactly equal to the
 * reference. Between blocks, random events change the speeds, noise, parameters, tempo, meter,
 * position, play state, preparation and sample rate. For each block the test builds the expected
 * output itself: the noise stage first, then, when either speed is on, the reference engine fed
 * the same play head, rate and parameter values. Counters record resizes, locks, pass-through
 * blocks, the mix of speeds and tiny cycles, so the end can check that the session reached those
 * cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QuorrelAudioProcessor.h"
#include "helpers/ProcessorTestHost.h"
#include "helpers/ReferenceSlowEngine.h"

namespace
{
    // What happens between two host blocks of a long random session.
    struct SessionEvents
    {
        // Shares the test's generator, so every draw here advances the same seeded sequence and
        // the session stays reproducible.
        explicit SessionEvents (juce::Random& r) : random (r) {}

        // About one pick in eight is an invalid or extreme tempo (zero, negative, NaN, infinite,
        // far too slow or too fast); the rest span 40 to 2200 BPM.
        double tempo()
        {
            const int pick = random.nextInt (40);
            if (pick == 0) return 0.0;
            if (pick == 1) return -90.0;
            if (pick == 2) return std::numeric_limits<double>::quiet_NaN();
            if (pick == 3) return std::numeric_limits<double>::infinity();
            if (pick == 4) return 1.0;   // cycles far too long
            if (pick == 5) return 1.0e7; // cycles under a sample
            if (pick < 10) return 40.0 + 200.0 * random.nextDouble();
            return 200.0 + 2000.0 * random.nextDouble();
        }

        float blockSize()
        {
            // The five evenly spaced mode values, plus 0.125 and the float just below it; one draw
            // in three is a uniform value instead.
            const float modes[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f, std::nextafter (0.125f, 0.0f) };
            return random.nextInt (3) == 0 ? random.nextFloat() : modes[random.nextInt (7)];
        }

        double sampleRate()
        {
            const double rates[] = { 1000.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 44100.3, 500.0, 1.0e10 };
            return rates[random.nextInt (10)];
        }

        juce::Random& random;
    };
}

// Starts at 700 BPM and 22050 Hz with no play head attached.
TEST (SlowEngineReference, RandomSessionMatchesSampleForSample)
{
    juce::Random random (0x5eed1234);
    SessionEvents events (random);
    ProcessorTestHost host (22050.0, 512);
    ReferenceSlowEngine reference;
    auto& p = host.processor;
    auto& head = host.playHead;
    head.bpm = 700.0;

    bool noise = false, halfSpeed = true, quarterSpeed = false, noPlayHead = true;
    StereoSample noiseInput { 0.0f, 0.0f };
    double phase = 0.0;

    int resizes = 0, locks = 0, passedBlocks = 0, quarterBlocks = 0, halfBlocks = 0, tinyCycles = 0;
    int64_t samples = 0;

    while (samples < 3000000)
    {
        // Between blocks, the user, the host and the transport change things.
        const int event = random.nextInt (200);

        if (event < 6)
        {
            // Mode 0 turns both speeds off, 1 is half only, 2 is quarter only, and 3 sets both,
            // which the reference receives as quarter because only quarterSpeed is passed to it.
            const int mode = random.nextInt (4);
            halfSpeed = mode == 1 || mode == 3;
            quarterSpeed = mode >= 2;
        }
        else if (event < 8) noise = ! noise;
        else if (event < 14) p.blockSizeParameter->setValueNotifyingHost (events.blockSize());
        else if (event < 16) p.fadeOffsetParameter->setValueNotifyingHost (random.nextFloat());
        else if (event < 20) head.bpm = events.tempo();
        else if (event < 21) head.bpm = {};
        else if (event < 24) head.numerator = random.nextInt (3) == 0 ? juce::Optional<int> (random.nextInt (4) - 2)
                                                                      : juce::Optional<int> (1 + random.nextInt (12));
        else if (event < 25) head.numerator = {};
        else if (event < 28) head.ppq = 64.0 * random.nextDouble();
        else if (event < 29) head.ppq = {};
        else if (event < 31) head.playing = ! head.playing;
        else if (event < 33)
        {
            // The reference is prepared on the same event, so both engines restart at the same
            // block.
            p.prepareToPlay (p.getSampleRate(), 512);
            reference.prepareToPlay();
        }
        else if (event < 35) p.setRateAndBufferSizeDetails (events.sampleRate(), 512);
        else if (event < 36) head.hasPosition = ! head.hasPosition;
        else if (event < 37) noPlayHead = ! noPlayHead;
        else if (event < 38)
        {
            // Cycles of one to three samples.
            p.setRateAndBufferSizeDetails (1000.0, 512);
            // At 1000 Hz and 2000 to 3000 BPM with twelve beats to the bar and the top Block Size
            // mode, cycles last only a few samples.
            head.bpm = 2000.0 + 1000.0 * random.nextDouble();
            head.numerator = 12;
            p.blockSizeParameter->setValueNotifyingHost (1.0f);
        }

        // These are applied on every block, not just on events, so the processor always matches
        // the flags that the expected output is built from.
        p.setPlayHead (noPlayHead ? nullptr : &head);
        p.noiseAndClicksEnabled = noise;
        p.halfSpeedEnabled = halfSpeed;
        p.quarterSpeedEnabled = quarterSpeed;

        // One block in eight has 1 to 4 frames; the others have 1 to 600.
        const int numFrames = random.nextInt (8) == 0 ? 1 + random.nextInt (4) : 1 + random.nextInt (600);
        std::vector<StereoSample> frames ((size_t) numFrames);

        for (auto& frame : frames)
        {
            phase += 0.031;
            const float tone = 0.6f * (float) std::sin (phase);
            frame = { tone + 0.3f * (random.nextFloat() - 0.5f), 0.5f * tone + 0.2f * (random.nextFloat() - 0.5f) };

            // About one frame in 5000 gets a left sample of ±19.5, far outside the tone's range.
            if (random.nextInt (5000) == 0)
                frame.left = random.nextBool() ? 19.5f : -19.5f;
        }

        // The reference sees the same transport, rate and parameters as this block.
        std::vector<StereoSample> expected (frames);
        {
            // Denormals are flushed while the expected samples are computed, because the
            // comparison below demands exact equality.
            juce::ScopedNoDenormals noDenormals;
            const auto* playHead = noPlayHead ? nullptr : &head;

            for (auto& s : expected)
            {
                // noiseInput carries the previous input across blocks, so this stage's state
                // survives from one block to the next.
                if (noise)
                {
                    const StereoSample in = s;
                    s = { std::sin ((in.left - noiseInput.left) * 25.0f) * 0.5f,
                          std::sin ((in.right - noiseInput.right) * 25.0f) * 0.5f };
                    noiseInput = in;
                }

                if (halfSpeed || quarterSpeed)
                {
                    const int lengthBefore = reference.ringLength;
                    const bool lockedBefore = reference.locked;

                    s = reference.process (s, playHead, p.getSampleRate(), p.blockSizeParameter->get(),
                                           p.fadeOffsetParameter->get(), quarterSpeed);

                    // Counted per sample from the reference's fields read before and after each
                    // call.
                    resizes += reference.ringLength != lengthBefore ? 1 : 0;
                    locks += reference.locked && ! lockedBefore ? 1 : 0;
                    tinyCycles += reference.ringLength > 0 && reference.ringLength < 4 ? 1 : 0;
                }
            }
        }

        host.processBlock (frames.data(), numFrames);

        for (size_t i = 0; i < frames.size(); ++i)
        {
            // Checked first, since a NaN would also make the exact comparison below fail, but
            // without saying why.
            ASSERT_TRUE (std::isfinite (frames[i].left) && std::isfinite (frames[i].right));
            ASSERT_TRUE (frames[i].left == expected[i].left && frames[i].right == expected[i].right)
                << "sample " << samples + (int64_t) i << ": " << frames[i].left << ", " << frames[i].right
                << " instead of " << expected[i].left << ", " << expected[i].right
                << " (cycle " << p.lastBlockLength << ", position " << p.cyclePosition << ")";
        }

        samples += numFrames;

        if (halfSpeed || quarterSpeed)
        {
            // A block with a ringLength of zero after it counts as passed through; when both
            // speeds are on, the block counts as quarter.
            passedBlocks += reference.ringLength == 0 ? 1 : 0;
            quarterBlocks += quarterSpeed ? 1 : 0;
            halfBlocks += quarterSpeed ? 0 : 1;
        }
    }

    // The session went through the cases that matter.
    EXPECT_GT (resizes, 50);
    EXPECT_GT (locks, 20);
    EXPECT_GT (passedBlocks, 0);
    EXPECT_GT (quarterBlocks, 1000);
    EXPECT_GT (halfBlocks, 1000);
    EXPECT_GT (tinyCycles, 0);
    std::printf ("resizes %d, locks %d, blocks passed through %d, quarter %d, half %d, tiny cycles %d\n",
                 resizes, locks, passedBlocks, quarterBlocks, halfBlocks, tinyCycles);
}
