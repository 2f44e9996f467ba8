#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "GrainBuilder.h"
#include "PageMemory.h"
#include "helpers/AddressSpaceLimit.h"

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
    // stretches and a fresh ring exercise the zeros the builder knows about. Then the same
    // with locks in runs of two to five, each a few calls to a sixteenth of a cycle after
    // the one before, while what the earlier early renders left to copy is pending.
    juce::ScopedNoDenormals noDenormals;
    juce::Random random (0x51ce);
    GrainBuilder builderA (true), builderB (false);

    for (const bool locksInRuns : { false, true })
    {
        for (int run = 0; run < 150; ++run)
        {
            SCOPED_TRACE (locksInRuns ? "locks in runs" : "single locks");
            const int n = ringLength (random);
            const int half = n / 2;
            Checked a (builderA, n), b (builderB, n);
            int position = 0;
            bool silent = random.nextBool();
            int nextLock = -1, locksLeftInRun = 0;

            const int cycles = 2 + random.nextInt (5);

            for (int call = 0; call < cycles * n; ++call)
            {
                if (position == 0)
                {
                    ASSERT_EQ (a.render (random.nextBool() ? 4 : 2), 0) << "run " << run << ", n " << n << ", call " << call;
                }

                position = (position + 1) % n;

                // A lock restarts the cycle; its chance makes some come before the middle,
                // some after, some in the first cycle.
                if (call == nextLock || random.nextInt (3 * n) == 0)
                {
                    position = 0;
                    b.builder.noteFinalBelow (half);

                    if (locksInRuns && call != nextLock)
                        locksLeftInRun = 1 + random.nextInt (4);

                    if (locksLeftInRun > 0)
                    {
                        --locksLeftInRun;
                        nextLock = call + 2 + random.nextInt (random.nextBool() ? 200 : std::max (1, n / 16));
                    }
                }

                if (position == half)
                {
                    ASSERT_EQ (b.render (random.nextBool() ? 4 : 2), 0) << "run " << run << ", n " << n << ", call " << call;
                }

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
}

namespace
{
    const auto pageSize = (size_t) sysconf (_SC_PAGESIZE);

    // The resident pages of the memory [from, to), or -1 where some of it is not mapped.
    int residentPages (const void* from, const void* to)
    {
        const auto first = reinterpret_cast<uintptr_t> (from) / pageSize * pageSize;
        const auto end = reinterpret_cast<uintptr_t> (to);
        std::vector<unsigned char> resident ((end - first + pageSize - 1) / pageSize);

        if (mincore (reinterpret_cast<void*> (first), end - first, resident.data()) != 0)
            return -1;

        return (int) std::count_if (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) != 0; });
    }

    // A builder's ring, written whole as the recording writes it.
    struct WrittenRing
    {
        explicit WrittenRing (GrainBuilder& builder) : from (builder.getRingChannel (0)), to (builder.getRingChannel (1) + builder.getLength())
        {
            for (int i = 0; i < builder.getLength(); ++i)
            {
                builder.getRingChannel (0)[i] = builder.getRingChannel (1)[i] = 0.5f;
                builder.noteWrite (i);
            }

            pages = residentPages (from, to);
        }

        // Whether all of it is still held, its pages resident.
        bool isWhole() const { return residentPages (from, to) == pages; }

        const float* from;
        const float* to;
        int pages = 0;
    };

    // The bytes that a sizing for the length lets go of when it keeps the slots: a ring's.
    size_t ringBytes (int length)
    {
        GrainBuilder builder (true);
        builder.allocate (length);
        builder.allocate (length);
        return builder.getRetiredBytes();
    }

    constexpr size_t blockBudget = 512 * 1024;
}

TEST (GrainBuilder, SizingTouchesNoneOfItsNewPagesAndGivesNothingBack)
{
    constexpr int n = 1 << 19;
    GrainBuilder builder (true);
    builder.allocate (n);

    auto ringPages = [&] { return residentPages (builder.getRingChannel (0), builder.getRingChannel (1) + builder.getLength()); };
    EXPECT_EQ (ringPages(), 0);

    const WrittenRing written (builder);
    EXPECT_GT (written.pages, 2 * n / (int) (pageSize / sizeof (float)) - 2);

    // Sized again, for a longer length that outgrows the slots and for a shorter one: each
    // time a fresh ring of zeros with nothing resident; what is let go of waits, none of it
    // given back here, the written ring whole.
    for (const int length : { n + n / 2, 1000 })
    {
        const auto held = PageMemory::getBytesHeld();
        const auto retired = builder.getRetiredBytes();
        builder.allocate (length);

        EXPECT_GT (builder.getRetiredBytes(), retired) << length;
        EXPECT_GE (PageMemory::getBytesHeld(), held) << length;
        EXPECT_NE (builder.getRingChannel (0), written.from) << length;
        EXPECT_EQ (ringPages(), 0) << length;
        EXPECT_EQ (builder.getRingChannel (1)[length / 2], 0.0f) << length;
        EXPECT_TRUE (written.isWhole()) << length;
    }

    // Outgrowing the slots let go of them too: more than two slots' worth waits then.
    GrainBuilder small (true);
    small.allocate (1000);
    small.allocate (1000);
    const auto oneRing = small.getRetiredBytes();
    small.allocate (2000);
    EXPECT_GT (small.getRetiredBytes() - oneRing, 2 * 2 * 6 * sizeof (float) * 1000u + oneRing);
}

TEST (GrainBuilder, RetiredMemoryGoesBackNewestFirstAtTheCostOfItsResidentPages)
{
    // A written ring, then slots and a ring never written, let go of in that order.
    GrainBuilder builder (true);
    builder.allocate (200000);
    const WrittenRing written (builder);
    builder.allocate (300000);
    builder.allocate (310000);
    const auto neverWritten = ringBytes (300000);
    const auto retired = builder.getRetiredBytes();
    const auto start = written.from + 100000;
    const auto startPages = residentPages (written.from, start);

    // A block's budget gives back the newest, never-written ring whole at a small share of
    // its size, and the rest of the budget pays for resident pages of the written ring;
    // the slots, older, wait.
    builder.releaseRetired (blockBudget);
    const auto given = retired - builder.getRetiredBytes();
    EXPECT_GT (given, neverWritten);
    EXPECT_LT (given, neverWritten + blockBudget + 64 * pageSize);
    EXPECT_EQ (residentPages (written.from, written.to), -1);
    EXPECT_EQ (residentPages (written.from, start), startPages);

    // The written ring goes at the pace of its resident pages; then the slots, never written, at once.
    int calls = 0;

    while (builder.getRetiredBytes() > 0 && calls < 1000)
    {
        builder.releaseRetired (blockBudget);
        ++calls;
    }

    const auto residentLeft = (size_t) written.pages * pageSize - (given - neverWritten);
    EXPECT_GE (calls, (int) (residentLeft / blockBudget));
    EXPECT_LE (calls, (int) (residentLeft / blockBudget) + 2);
}

TEST (GrainBuilder, RetiredMemoryWaitsForTwoSizingsAndTheNewestOfAKindGoesWhenThereIsNoRoom)
{
    ASSERT_EQ (GrainBuilder::retiredSizings, 2);

    // A written ring W, then two never written, each let go of by the next sizing. The third
    // finds two rings waiting: the newest of them goes back at once, W waits.
    GrainBuilder builder (true);
    builder.allocate (200000);
    const WrittenRing written (builder);
    builder.allocate (150000);
    builder.allocate (100000);
    EXPECT_EQ (builder.getRetiredBytes(), ringBytes (200000) + ringBytes (150000));

    builder.allocate (200000);
    EXPECT_EQ (builder.getRetiredBytes(), ringBytes (200000) + ringBytes (100000));
    EXPECT_TRUE (written.isWhole());

    // However many sizings follow, lengths that outgrow the slots step by step up to the
    // longest among others, what waits stays within what two sizings can let go of (a ring
    // and two slots each, at most as large as those of the longest length), and W is never
    // what goes.
    juce::Random random (0x7e71);
    int longest = 200000, growing = 200000;
    size_t mostWaiting = 0;

    for (int sizing = 0; sizing < 200; ++sizing)
    {
        int length = std::min (GrainBuilder::largestLength, 1000 + random.nextInt (longest));

        if (sizing % 10 == 0)
            length = growing = std::min (GrainBuilder::largestLength, growing + growing / 3);

        longest = std::max (longest, length);
        builder.allocate (length);
        mostWaiting = std::max (mostWaiting, builder.getRetiredBytes());
        ASSERT_TRUE (written.isWhole()) << sizing;
    }

    GrainBuilder largest (true);
    const auto held = PageMemory::getBytesHeld();
    largest.allocate (longest);
    const auto oneSizing = PageMemory::getBytesHeld() - held;

    EXPECT_EQ (longest, GrainBuilder::largestLength);
    EXPECT_LE (mostWaiting, 2 * oneSizing);
}

TEST (GrainBuilder, MemoryThatCannotBeHadIsTakenAgainOnceTheRetiredMemoryIsGivenBack)
{
    // Sizings that let go of rings, then one under a limit of less than a ring more than
    // the process holds: with rings waiting, they are given back and the sizing takes its
    // ring; without, it fails and the builder is released.
    constexpr int n = 1 << 20;

    for (const int waitingRings : { 0, 1, 2 })
    {
        GrainBuilder builder (true);
        builder.allocate (n);

        for (int i = 0; i < waitingRings; ++i)
            builder.allocate (n);

        bool threw = false;

        {
            AddressSpaceLimit limit (ringBytes (n) / 2);
            ASSERT_TRUE (limit.active);

            try
            {
                builder.allocate (n);
            }
            catch (const std::bad_alloc&)
            {
                threw = true;
            }
        }

        EXPECT_EQ (threw, waitingRings == 0) << waitingRings;
        EXPECT_EQ (builder.getLength(), threw ? 0 : n) << waitingRings;

        // Only the ring this sizing let go of waits.
        EXPECT_TRUE (threw || builder.getRetiredBytes() == ringBytes (n)) << waitingRings;
    }
}
