#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "GrainBuilder.h"

namespace
{
    using Oversampler = juce::dsp::Oversampling<float>;

    // A builder next to a plain copy of its ring; each render is checked against JUCE's
    // oversamplers run over the whole copy. The builder is sized anew for each check, on
    // memory that earlier ones left full of their grains.
    struct Checked
    {
        Checked (GrainBuilder& b, int n) : builder (b), length (n)
        {
            builder.allocate (n);

            for (auto& channel : copy)
                channel.assign ((size_t) n, 0.0f);
        }

        void write (int index, float left, float right)
        {
            builder.getRingChannel (0)[index] = left;
            builder.getRingChannel (1)[index] = right;
            copy[0][(size_t) index] = left;
            copy[1][(size_t) index] = right;
            builder.noteWrite (index);
            builder.work();
        }

        // Renders and compares; returns the number of differing samples.
        int render (int factor)
        {
            const auto grain = builder.render (factor);
            auto& oversampler = factor == 4 ? fourTimes : twice;
            float* channels[] = { copy[0].data(), copy[1].data() };
            oversampler.reset();
            oversampler.initProcessing ((size_t) length);
            const auto expected = oversampler.processSamplesUp (juce::dsp::AudioBlock<float> (channels, 2, (size_t) length));

            if (grain.block.getNumSamples() != expected.getNumSamples() || grain.block.getNumChannels() != 2
                || grain.held < 0 || grain.held > (int) expected.getNumSamples())
                return -1;

            // Up to `held` the grain's memory, beyond it zeros.
            int differing = 0;

            for (size_t ch = 0; ch < 2; ++ch)
            {
                std::vector<float> logical (expected.getNumSamples(), 0.0f);
                std::copy (grain.block.getChannelPointer (ch), grain.block.getChannelPointer (ch) + grain.held, logical.begin());
                differing += std::memcmp (logical.data(), expected.getChannelPointer (ch), sizeof (float) * logical.size()) != 0 ? 1 : 0;
            }

            ++renders;
            return differing;
        }

        GrainBuilder& builder;
        int length;
        std::vector<float> copy[2];
        int renders = 0;
        Oversampler twice { 2, 1, Oversampler::filterHalfBandFIREquiripple, false, false };
        Oversampler fourTimes { 2, 2, Oversampler::filterHalfBandFIREquiripple, false, false };
    };

    int ringLength (juce::Random& random)
    {
        const int pick = random.nextInt (5);

        if (pick == 0)
            return 1 + random.nextInt (GrainBuilder::shortestProgressiveLength);

        return GrainBuilder::shortestProgressiveLength + random.nextInt (pick == 1 ? 100 : 4000);
    }

    float value (juce::Random& random)
    {
        return random.nextInt (6) == 0 ? (random.nextBool() ? 0.0f : -0.0f) : random.nextFloat() - 0.5f;
    }
}

TEST (GrainBuilder, RendersTheUpsampledRingWhateverTheWriteOrder)
{
    // Writes anywhere, runs of them in order, renders at any time: each render must give
    // the whole ring up-sampled, bit for bit.
    juce::ScopedNoDenormals noDenormals;
    juce::Random random (0x6b17);
    GrainBuilder builders[] = { GrainBuilder (true), GrainBuilder (false) };

    for (int run = 0; run < 120; ++run)
    {
        Checked checked (builders[random.nextInt (2)], ringLength (random));
        const int n = checked.length;
        int cursor = random.nextInt (n);

        for (int step = 0; step < 6 * n; ++step)
        {
            const int pick = random.nextInt (1000);

            if (pick < 3)
                ASSERT_EQ (checked.render (random.nextBool() ? 4 : 2), 0) << "run " << run << ", n " << n << ", step " << step;
            else if (pick < 8)
                cursor = random.nextInt (n);

            checked.write (cursor, value (random), value (random));
            cursor = (cursor + 1) % n;
        }

        ASSERT_EQ (checked.render (4), 0) << "run " << run;
    }
}

TEST (GrainBuilder, RendersTheUpsampledRingInTheEnginesCycle)
{
    // The engine's order: ring A written at the cycle position, ring B half a cycle on;
    // A rendered at each cycle start, B in the middle; now and then the cycle restarts
    // early (a grid lock), after which ring B is written from its middle on. Silent
    // stretches and a fresh ring exercise the zeros the builder knows about.
    juce::ScopedNoDenormals noDenormals;
    juce::Random random (0x51ce);
    GrainBuilder builderA (true), builderB (false);

    for (int run = 0; run < 150; ++run)
    {
        const int n = ringLength (random);
        const int half = n / 2;
        Checked a (builderA, n), b (builderB, n);
        int position = 0;
        bool silent = random.nextBool();

        const int cycles = 2 + random.nextInt (5);

        for (int call = 0; call < cycles * n; ++call)
        {
            if (position == 0)
                ASSERT_EQ (a.render (random.nextBool() ? 4 : 2), 0) << "run " << run << ", n " << n << ", call " << call;

            position = (position + 1) % n;

            // A lock restarts the cycle; its chance makes some come before the middle,
            // some after, some in the first cycle.
            if (random.nextInt (3 * n) == 0)
            {
                position = 0;
                b.builder.noteFinalBelow (half);
            }

            if (position == half)
                ASSERT_EQ (b.render (random.nextBool() ? 4 : 2), 0) << "run " << run << ", n " << n << ", call " << call;

            if (random.nextInt (n) == 0)
                silent = ! silent;

            const float left = silent ? 0.0f : value (random), right = silent ? 0.0f : value (random);
            a.write (position, left, right);
            b.write ((position + half) % n, left, right);
        }

        EXPECT_GT (a.renders, 1);
        EXPECT_GT (b.renders, 0);
    }
}
