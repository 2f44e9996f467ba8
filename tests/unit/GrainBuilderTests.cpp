#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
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

        // Renders and compares; returns the number of differing channels, -1 for a wrong shape.
        // The grain rendered before must have kept its samples up to now.
        int render (int factor)
        {
            if (const int earlier = verify(); earlier != 0)
                return earlier;

            grain = builder.render (factor);
            auto& oversampler = factor == 4 ? fourTimes : twice;
            float* channels[] = { copy[0].data(), copy[1].data() };
            oversampler.reset();
            oversampler.initProcessing ((size_t) length);
            const auto up = oversampler.processSamplesUp (juce::dsp::AudioBlock<float> (channels, 2, (size_t) length));

            if (grain.block.getNumSamples() != up.getNumSamples() || grain.block.getNumChannels() != 2
                || grain.held < 0 || grain.held > (int) up.getNumSamples())
                return -1;

            for (size_t ch = 0; ch < 2; ++ch)
                expected[ch].assign (up.getChannelPointer (ch), up.getChannelPointer (ch) + up.getNumSamples());

            ++renders;
            return verify();
        }

        // The current grain as the engine reads it, against the up-sampled ring at its render.
        int verify() const
        {
            int differing = 0;

            if (expected[0].empty())
                return 0;  // nothing rendered yet

            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<float> read (expected[ch].size());

                for (size_t i = 0; i < read.size(); ++i)
                    read[i] = GrainBuilder::sampleOf (grain.block, grain.held, grain.overlay, ch, (int) i);

                differing += std::memcmp (read.data(), expected[ch].data(), sizeof (float) * read.size()) != 0 ? 1 : 0;
            }

            return differing;
        }

        GrainBuilder& builder;
        int length;
        std::vector<float> copy[2];
        GrainBuilder::Grain grain;
        std::vector<float> expected[2];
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

            // Now and then the grains are read between renders, while an early render's copies go on.
            if (random.nextInt (n / 8 + 1) == 0)
            {
                ASSERT_EQ (a.verify(), 0) << "run " << run << ", n " << n << ", call " << call;
                ASSERT_EQ (b.verify(), 0) << "run " << run << ", n " << n << ", call " << call;
            }
        }

        EXPECT_GT (a.renders, 1);
        EXPECT_GT (b.renders, 0);
    }
}

TEST (GrainBuilder, SizingTouchesNoneOfItsNewPagesAndOldOnesGoBackInPieces)
{
    // The pages of a ring that are in memory.
    const auto pageSize = (size_t) sysconf (_SC_PAGESIZE);

    auto residentPages = [pageSize] (const float* from, const float* to)
    {
        const auto first = reinterpret_cast<uintptr_t> (from) / pageSize * pageSize;
        const auto end = reinterpret_cast<uintptr_t> (to);
        std::vector<unsigned char> resident ((end - first + pageSize - 1) / pageSize);

        if (mincore (reinterpret_cast<void*> (first), end - first, resident.data()) != 0)
            return -1;

        return (int) std::count_if (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) != 0; });
    };

    constexpr int n = 1 << 20;
    GrainBuilder builder (true);
    builder.allocate (n);

    auto ringPages = [&] { return residentPages (builder.getRingChannel (0), builder.getRingChannel (1) + n); };
    EXPECT_EQ (ringPages(), 0);

    for (int i = 0; i < n; ++i)
        builder.getRingChannel (0)[i] = builder.getRingChannel (1)[i] = 0.5f;

    const float* oldRing = builder.getRingChannel (0);
    EXPECT_GT (ringPages(), 2 * n / (int) (pageSize / sizeof (float)) - 2);

    // Sized again for the same length: a fresh ring of zeros, the slots kept; only the old
    // ring is retired, and it goes back a piece at a time.
    builder.allocate (n);
    EXPECT_NE (builder.getRingChannel (0), oldRing);
    EXPECT_EQ (ringPages(), 0);
    EXPECT_EQ (builder.getRingChannel (0)[n / 2], 0.0f);

    const auto retired = builder.getRetiredBytes();
    EXPECT_GE (retired, 2 * sizeof (float) * n);
    EXPECT_LT (retired, 3 * sizeof (float) * n);

    constexpr size_t piece = 512 * 1024;
    builder.releaseRetired (piece);
    EXPECT_EQ (builder.getRetiredBytes(), retired - piece);

    while (builder.getRetiredBytes() > 0)
        builder.releaseRetired (piece);

    // A shorter length keeps the slots too; what a longer one would need beyond their
    // capacity makes new ones, and the old go back like the ring.
    builder.allocate (1000);
    EXPECT_LT (builder.getRetiredBytes(), 3 * sizeof (float) * n);
    builder.releaseRetired (builder.getRetiredBytes());

    GrainBuilder small (true);
    small.allocate (1000);
    small.allocate (2000);
    EXPECT_GT (small.getRetiredBytes(), 2 * 2 * 6 * sizeof (float) * 1000u);
}
