/*
 * Checks the HalfBandUpsampler stages against JUCE's Oversampling with equiripple half-band FIR
 * filters, output by output and bit for bit. Random signals from signal() go through one stage or
 * two in a row via upsample(), which gives the stages zeroed history before the first input. The
 * same signals also go through a reset juce::dsp::Oversampling, two channels at once. A second
 * test checks that each output pair depends only on recent inputs: pairs computed alone from a
 * window must match the pairs from a whole run.
 */
#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cstring>
#include <limits>
#include <vector>

#include "HalfBandUpsampler.h"

namespace
{
    using Oversampler = juce::dsp::Oversampling<float>;

    // Compares stored bit patterns, so -0.0f differs from 0.0f and two NaNs with the same bits
    // match, unlike operator==.
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    // Signals with what the engine can be given: the input range, signed zeros, values
    // that turn denormal when doubled or filtered, and long runs of silence.
    std::vector<float> signal (juce::Random& random, int length)
    {
        std::vector<float> x ((size_t) length);
        // One kind per signal. Kind 0 makes about two samples in three zero. Kind 1 fills the
        // ordinary samples with values below 5e-31 in magnitude, and the other kinds with values
        // in [-1, 1).
        const int kind = random.nextInt (4);

        for (auto& v : x)
        {
            // Picks 0 to 3, one sample in ten of those not silenced, force a special value:
            // negative zero, a multiple of the smallest denormal, a value below the smallest
            // normal magnitude, or an out-of-range 20 or -30.
            const int pick = random.nextInt (40);

            if (kind == 0 && random.nextInt (3) != 0) v = 0.0f;
            else if (pick == 0) v = -0.0f;
            else if (pick == 1) v = std::numeric_limits<float>::denorm_min() * (float) random.nextInt (1000);
            else if (pick == 2) v = (random.nextBool() ? 1.0f : -1.0f) * std::numeric_limits<float>::min() * random.nextFloat();
            else if (pick == 3) v = random.nextBool() ? 20.0f : -30.0f;
            else if (kind == 1) v = 1.0e-30f * (random.nextFloat() - 0.5f);
            else v = 2.0f * (random.nextFloat() - 0.5f);
        }

        return x;
    }

    // The two stages in a row, on inputs that are zero before index 0.
    std::vector<float> upsample (const std::vector<float>& x, int numStages)
    {
        // Stage 0 turns N inputs into 2N outputs, and stage 1 turns those 2N into 4N.
        const HalfBandUpsampler first (0), second (1);
        // The 64 zeros ahead of index 0 are the silence the stages read as history before the
        // first sample, matching the reset state JUCE starts from.
        const int pad = 64;
        std::vector<float> in (x.size() + (size_t) pad, 0.0f), z (2 * x.size() + (size_t) pad, 0.0f);
        std::copy (x.begin(), x.end(), in.begin() + pad);

        // process takes input and output base pointers and a range [first, last) of input indices;
        // input i writes outputs 2i and 2i + 1 of the output base.
        first.process (in.data() + pad, z.data() + pad, 0, (int) x.size());
        std::vector<float> out (z.begin() + pad, z.end());

        if (numStages == 2)
        {
            // With two stages the result is 4N long and unpadded, as nothing reads history before
            // the final output.
            out.assign (4 * x.size(), 0.0f);
            second.process (z.data() + pad, out.data(), 0, (int) (2 * x.size()));
        }

        return out;
    }
}

TEST (HalfBandUpsampler, SameBitsAsJuceOversampling)
{
    juce::Random random (0x4a1f);
    // Two channels, with factor 1 for one 2x stage and factor 2 for two stages; the false flags
    // select JUCE's non-max-quality filter design and no integer latency.
    Oversampler twice (2, 1, Oversampler::filterHalfBandFIREquiripple, false, false);
    Oversampler fourTimes (2, 2, Oversampler::filterHalfBandFIREquiripple, false, false);

    for (int run = 0; run < 400; ++run)
    {
        // Runs alternate one and two stages. About a third use lengths of 1 to 40, shorter than
        // the filter history, and the rest up to 3000.
        const int numStages = 1 + run % 2;
        const int length = random.nextInt (3) == 0 ? 1 + random.nextInt (40) : 1 + random.nextInt (3000);
        // Runs 0 and 1 of every four flush denormals and runs 2 and 3 keep them, so both
        // arithmetic modes are compared.
        const bool flushDenormals = run % 4 < 2;
        const auto left = signal (random, length), right = signal (random, length);

        juce::ScopedNoDenormals noDenormals;
        // ScopedNoDenormals turned flushing on for this scope; passing false here turns denormal
        // support back on for the run.
        if (! flushDenormals)
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

        auto& oversampler = numStages == 1 ? twice : fourTimes;
        float* channels[] = { const_cast<float*> (left.data()), const_cast<float*> (right.data()) };
        // reset clears the filter state so each run starts from silence, the same zero history
        // upsample() gives.
        oversampler.reset();
        oversampler.initProcessing ((size_t) length);
        const auto expected = oversampler.processSamplesUp (juce::dsp::AudioBlock<float> (channels, 2, (size_t) length));

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto actual = upsample (ch == 0 ? left : right, numStages);
            // The expected block holds 2N or 4N samples per channel, and the size check keeps the
            // index loop inside both.
            ASSERT_EQ (actual.size(), expected.getNumSamples());

            for (size_t i = 0; i < actual.size(); ++i)
                ASSERT_TRUE (sameBits (actual[i], expected.getSample ((int) ch, (int) i)))
                    << "run " << run << ", " << numStages << " stages, channel " << ch << ", output " << i << ": "
                    << actual[i] << " instead of " << expected.getSample ((int) ch, (int) i);
        }
    }
}

TEST (HalfBandUpsampler, OutputsDependOnlyOnTheLastInputs)
{
    // An output pair computed on its own, from a window of the signal, is the one the
    // whole run gives.
    juce::Random random (7);
    const HalfBandUpsampler stage (0);
    // Starting at i = history keeps every read before x[i] inside x, so no padding is needed for
    // this window.
    const int history = stage.getHistoryLength();
    EXPECT_EQ (history, 37);

    const auto x = signal (random, 500);
    const auto whole = upsample (x, 1);

    for (int i = history; i < 500; i += 13)
    {
        // Filled with 1.0f so an output slot the call fails to write cannot pass as a match.
        std::vector<float> pair (2 * 500, 1.0f);
        stage.process (x.data(), pair.data(), i, i + 1);
        EXPECT_TRUE (sameBits (pair[(size_t) (2 * i)], whole[(size_t) (2 * i)])) << i;
        EXPECT_TRUE (sameBits (pair[(size_t) (2 * i + 1)], whole[(size_t) (2 * i + 1)])) << i;
    }
}
