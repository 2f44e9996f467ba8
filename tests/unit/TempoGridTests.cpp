/*
 * Tests how QuorrelAudioProcessor turns a TestPlayHead's position, tempo and numerator, the sample
 * rate and the Block Size and Fade Offset parameters into a block length and a beat phase. Each
 * getBlockLengthInSamples call reads the play head and refreshes samplesPerBeat,
 * fadeOffsetSeconds, beatPhase, previousBeatPhase and phaseWrapped, which the tests inspect
 * directly. Grid attaches a processor to its own play head and sets the rate. The tests then
 * change play-head fields or parameters before each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorrelAudioProcessor.h"
#include "helpers/TestPlayHead.h"

namespace
{
    // Block Size values for the five grid modes, 0.25 apart; 0.125, 0.375 and 0.875 are the lowest
    // values that select halfNote, quarterNote and sixteenth.
    constexpr float bar = 0.0f, halfNote = 0.25f, quarterNote = 0.5f, eighth = 0.75f, sixteenth = 1.0f;

    struct Grid
    {
        explicit Grid (double sampleRate = 48000.0)
        {
            processor.setPlayHead (&playHead);
            // The host block size of 128 plays no part in the lengths; only the rate does.
            processor.setRateAndBufferSizeDetails (sampleRate, 128);
        }

        // Sets Block Size with host notification, then asks for the length, which is worked out
        // during that call.
        int length (float blockSize)
        {
            processor.blockSizeParameter->setValueNotifyingHost (blockSize);
            return processor.getBlockLengthInSamples();
        }

        // Moves the transport so that the grid phase, offset included, is exactly `phase`
        // (both sums are exact here) for "4th" in 4/4 at 120 bpm, one quarter note a cycle.
        void placePhase (double phase)
        {
            // Called first so fadeOffsetSeconds reflects the current Fade Offset. At 120 bpm there
            // are two quarter notes a second, so the offset times 2 is in quarter notes, and
            // subtracting it makes the processor's phase land on phase.
            processor.getBlockLengthInSamples();
            const double offset = (double) processor.fadeOffsetSeconds * 2.0;
            playHead.ppq = phase - offset;
        }

        QuorrelAudioProcessor processor;
        TestPlayHead playHead;
    };
}

// A bar always spans four quarter notes of the tempo. The other modes take 2, 1, 1/2 and 1/4 of
// the bar divided by the numerator, truncated to whole samples. At 44100 Hz and 120 bpm the bar is
// 88200 samples. In 3/4 halfNote is 88200 * 2 / 3 = 58800, and in 4/4 sixteenth is 88200 / 16 =
// 5512.5, giving 5512.
TEST (TempoGrid, LengthsFollowTempoNumeratorAndBlockSize)
{
    struct Case { double rate; double bpm; int numerator; float blockSize; int expected; };

    const Case cases[] = {
        { 44100.0, 120.0, 4, bar, 88200 }, { 44100.0, 120.0, 4, halfNote, 44100 },
        { 44100.0, 120.0, 4, quarterNote, 22050 }, { 44100.0, 120.0, 4, eighth, 11025 },
        { 44100.0, 120.0, 4, sixteenth, 5512 },
        { 44100.0, 120.0, 3, bar, 88200 }, { 44100.0, 120.0, 3, halfNote, 58800 },
        { 44100.0, 120.0, 3, quarterNote, 29400 }, { 44100.0, 120.0, 3, eighth, 14700 },
        { 44100.0, 120.0, 3, sixteenth, 7350 },
        { 48000.0, 90.0, 7, halfNote, 36571 },
        { 96000.0, 60.0, 4, bar, 384000 },
        // Block Size mode boundaries.
        { 44100.0, 120.0, 4, 0.125f, 44100 }, { 44100.0, 120.0, 4, std::nextafter (0.125f, 0.0f), 88200 },
        { 44100.0, 120.0, 4, 0.375f, 22050 }, { 44100.0, 120.0, 4, std::nextafter (0.375f, 0.0f), 44100 },
        { 44100.0, 120.0, 4, 0.875f, 5512 }, { 44100.0, 120.0, 4, std::nextafter (0.875f, 0.0f), 11025 },
    };

    for (const auto& c : cases)
    {
        Grid grid (c.rate);
        grid.playHead.bpm = c.bpm;
        grid.playHead.numerator = c.numerator;
        EXPECT_EQ (grid.length (c.blockSize), c.expected)
            << c.rate << " Hz, " << c.bpm << " bpm, " << c.numerator << " beats, block size " << c.blockSize;
    }
}

// Without tempo, numerator or position the processor uses 120 bpm and 4/4. A beat at 48000 Hz is
// then 24000 samples and an eighth is 12000, and with no position the phase never moves, so it
// never wraps.
TEST (TempoGrid, MissingFieldsTakeTheDefaults)
{
    Grid grid (48000.0);
    grid.playHead.bpm = {};
    grid.playHead.numerator = {};
    grid.playHead.ppq = {};

    EXPECT_EQ (grid.length (eighth), 12000);
    EXPECT_EQ (grid.processor.samplesPerBeat, 24000.0);
    EXPECT_EQ (grid.processor.samplesPerSubdivision, 6000.0);

    for (int i = 0; i < 1000; ++i)
    {
        EXPECT_EQ (grid.processor.getBlockLengthInSamples(), 12000);
        EXPECT_FALSE (grid.processor.phaseWrapped);
    }
}

// A rate outside the accepted range (999, NaN, negative, above 1e10) is ignored, and the last
// accepted rate, 44100, stays in use. 999.5 is accepted: a quarter of it truncates to 249.
TEST (TempoGrid, SampleRateIsTakenOnlyWhenPlausible)
{
    Grid grid (0.0);
    grid.playHead.bpm = 120.0;

    struct Step { double hostRate; int expected; };

    // "8th" in 4/4 at 120 bpm is a quarter of a second.
    const Step steps[] = {
        { 0.0, 24000 },              // nothing given yet: 96000
        { 44100.0, 11025 },
        { 999.0, 11025 },
        { std::nan (""), 11025 },
        { 10000000001.0, 11025 },
        { -48000.0, 11025 },
        { 999.5, 249 },
        { 1000.0, 250 },
        { 48000.0, 12000 },
        { 44103.999, 11026 },        // the rate goes through single precision: 44104
    };

    for (const auto& step : steps)
    {
        grid.processor.setRateAndBufferSizeDetails (step.hostRate, 128);
        EXPECT_EQ (grid.length (eighth), step.expected) << step.hostRate;
    }

    // lastSampleRate keeps the host's exact double while samplesPerBeat uses the single-precision
    // 44104.
    EXPECT_EQ (grid.processor.lastSampleRate, 44103.999);
    EXPECT_EQ (grid.processor.samplesPerBeat, 44104.0 / 2.0);
}

TEST (TempoGrid, UnusableTransportValues)
{
    struct Case { double rate; double bpm; int numerator; float blockSize; int expected; };

    const double inf = std::numeric_limits<double>::infinity();

    // A tempo or a numerator that gives no length counts as not given (120 bpm, 4/4);
    // a cycle shorter than a sample or beyond the engine's longest gives 0.
    const Case cases[] = {
        { 48000.0, 0.0, 4, eighth, 12000 },
        { 48000.0, -120.0, 4, eighth, 12000 },
        { 48000.0, std::nan (""), 4, eighth, 12000 },
        { 48000.0, inf, 4, eighth, 12000 },
        { 48000.0, -inf, 4, eighth, 12000 },
        { 48000.0, 120.0, 0, eighth, 12000 },
        { 48000.0, 120.0, -3, sixteenth, 6000 },
        { 48000.0, 120.0, 0, bar, 96000 },
        { 192000.0, 1.0, 4, bar, 0 },
        { 48000.0, 1.0e9, 4, sixteenth, 0 },
        { 1.0e10, 120.0, 4, sixteenth, 0 },
        { 48000.0, 10.986328125, 4, bar, QuorrelAudioProcessor::maximumBlockLength },
        { 48000.0, 10.98, 4, bar, 0 },
        { 48000.0, 120.0, 1000000, sixteenth, 0 },
    };

    for (const auto& c : cases)
    {
        Grid grid (c.rate);
        grid.playHead.bpm = c.bpm;
        grid.playHead.numerator = c.numerator;
        EXPECT_EQ (grid.length (c.blockSize), c.expected) << c.rate << " Hz, " << c.bpm << " bpm, " << c.numerator;
    }
}

// First produces a wrap, then removes the position and the play head. Both calls return 0 and
// leave the phase, the flag and the rate untouched; the 44100 set in between is never taken.
TEST (TempoGrid, NoTransportChangesNothing)
{
    Grid grid;
    grid.length (quarterNote);
    grid.placePhase (0.9);
    grid.processor.getBlockLengthInSamples();
    grid.placePhase (0.1);
    grid.processor.getBlockLengthInSamples();
    ASSERT_TRUE (grid.processor.phaseWrapped);

    const double phase = grid.processor.beatPhase;
    grid.processor.setRateAndBufferSizeDetails (44100.0, 128);

    grid.playHead.hasPosition = false;
    EXPECT_EQ (grid.processor.getBlockLengthInSamples(), 0);

    grid.processor.setPlayHead (nullptr);
    EXPECT_EQ (grid.processor.getBlockLengthInSamples(), 0);

    EXPECT_TRUE (grid.processor.phaseWrapped);
    EXPECT_EQ (grid.processor.beatPhase, phase);
    EXPECT_EQ (grid.processor.previousBeatPhase, phase);
    EXPECT_EQ (grid.processor.lastSampleRate, 48000.0);
}

TEST (TempoGrid, PhaseWrapsOnlyFromTheTopQuarterToTheBottomQuarter)
{
    struct Case { double from; double to; bool wraps; };

    const Case cases[] = {
        { 0.8, 0.1, true }, { 0.76, 0.24, true }, { 0.99, 0.0, true },
        { 0.75, 0.1, false }, { 0.8, 0.25, false }, { 0.6, 0.05, false },
        { 0.1, 0.8, false }, { 0.5, 0.5, false },
    };

    for (const auto& c : cases)
    {
        Grid grid;
        grid.length (quarterNote);
        grid.placePhase (c.from);
        grid.processor.getBlockLengthInSamples();
        ASSERT_EQ (grid.processor.beatPhase, c.from);

        grid.placePhase (c.to);
        grid.processor.getBlockLengthInSamples();
        ASSERT_EQ (grid.processor.beatPhase, c.to);
        EXPECT_EQ (grid.processor.phaseWrapped, c.wraps) << c.from << " -> " << c.to;

        // The flag lasts one call.
        grid.processor.getBlockLengthInSamples();
        // With the phase unchanged, the next call clears the flag.
        EXPECT_FALSE (grid.processor.phaseWrapped);
    }
}

TEST (TempoGrid, StoppedTransportNeverWrapsButAJumpDoes)
{
    Grid grid;
    grid.length (quarterNote);

    for (double phase : { 0.0, 0.3, 0.9 })
    {
        grid.placePhase (phase);

        for (int i = 0; i < 2000; ++i)
        {
            grid.processor.getBlockLengthInSamples();
            EXPECT_FALSE (grid.processor.phaseWrapped);
        }
    }

    grid.placePhase (0.05);
    grid.processor.getBlockLengthInSamples();
    EXPECT_TRUE (grid.processor.phaseWrapped);
}

TEST (TempoGrid, WrapComesTheScaledOffsetBeforeEachCycleBoundary)
{
    // The wrap comes "Fade Offset" times the cycle's length in quarter notes ahead of
    // each boundary of a grid that counts from the host's time zero.
    struct Case { float blockSize; int numerator; double quartersPerCycle; };

    const Case cases[] = {
        { bar, 4, 4.0 }, { bar, 3, 4.0 }, { halfNote, 3, 8.0 / 3.0 },
        { quarterNote, 4, 1.0 }, { sixteenth, 4, 0.25 },
    };

    const double rate = 48000.0, bpm = 120.0;
    // 120 / 60 / 48000 quarter notes pass each sample, so each loop step is a one-sample host
    // block.
    const double quartersPerSample = bpm / 60.0 / rate;

    for (const auto& c : cases)
    {
        Grid grid (rate);
        grid.processor.fadeOffsetParameter->setValueNotifyingHost (1.0f);
        grid.playHead.numerator = c.numerator;
        grid.length (c.blockSize);

        const double offsetSeconds = (double) grid.processor.fadeOffsetSeconds;
        // Fade Offset at 1.0 gives about 0.20001 seconds.
        EXPECT_NEAR (offsetSeconds, 0.20001, 1.0e-6);

        std::vector<double> wrapsAt;

        // One-sample host blocks over three cycles.
        for (double ppq = 0.0; ppq < 3.0 * c.quartersPerCycle; ppq += quartersPerSample)
        {
            grid.playHead.ppq = ppq;
            grid.processor.getBlockLengthInSamples();

            if (grid.processor.phaseWrapped)
                wrapsAt.push_back (ppq);
        }

        // Exactly one wrap per cycle over three cycles.
        ASSERT_EQ (wrapsAt.size(), 3u) << c.blockSize;

        for (size_t k = 0; k < wrapsAt.size(); ++k)
        {
            const double boundary = (double) (k + 1) * c.quartersPerCycle;
            // At 120 bpm a quarter note is 0.5 s. For a 4/4 bar the wrap should come 0.20001 * 4 =
            // 0.80004 s before each boundary, within one sample.
            const double aheadSeconds = (boundary - wrapsAt[k]) * 60.0 / bpm;
            EXPECT_NEAR (aheadSeconds, offsetSeconds * c.quartersPerCycle, 1.0 / rate)
                << "block size " << c.blockSize << ", numerator " << c.numerator << ", boundary " << boundary;
        }
    }
}

TEST (TempoGrid, FadeOffsetRange)
{
    Grid grid;

    // The mapping is not linear: 0.31 gives about 0.0010553 s, far below 0.31 of the 0.20001 s
    // maximum.
    const std::pair<float, double> cases[] = { { 0.0f, 0.00010001 }, { 0.31f, 0.0010553 }, { 1.0f, 0.20001 } };

    for (auto [value, seconds] : cases)
    {
        grid.processor.fadeOffsetParameter->setValueNotifyingHost (value);
        grid.processor.getBlockLengthInSamples();
        // The tolerance is relative, 1e-4 of each expected value, since the values span three
        // orders of magnitude.
        EXPECT_NEAR (grid.processor.fadeOffsetSeconds, seconds, seconds * 1.0e-4) << value;
    }
}
