/*
 * Runs seeded random sequences of hostile host calls against the hosted plug-in and checks every
 * block against an expectation built here. The prepare lambda releases the plug-in and may change
 * the layout, then picks a rate and an announced size. Each block may re-prepare, replace the
 * transport, drop the position, detach the play head or write a parameter before random audio is
 * processed. The expectation depends only on the announced size and the input: each sample clamped
 * to [low, 20], or zeros.
 */
#include "HostedQuorrelTest.h"

#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

// Random sequences of what a careless host sends through VST3: odd sample rates, blocks
// longer than announced, transports that make no sense, automation out of range, layouts
// changed between preparations. The modes stay off (only the editor switches them; the
// unit tests torture the engine directly), so every block must come back as the limited
// input, or as silence where the host announced no block size at all.

namespace
{
    // Caps both announced sizes and block lengths.
    constexpr int largestBlock = 8192;
    constexpr int blocksPerSequence = 1500;

    // QUORREL_TORTURE_SEED=<n> runs that sequence instead of the fixed ones.
    std::vector<unsigned> seedsToRun()
    {
        // The value is read as a base-10 number; strtoul turns text with no digits into seed 0.
        if (const char* chosen = std::getenv ("QUORREL_TORTURE_SEED"))
            return { (unsigned) std::strtoul (chosen, nullptr, 10) };

        return { 20240601u, 5u };
    }

    // Clamps to [low, 20]; a NaN fails both comparisons and comes back as it was. For example,
    // limited (-25, -20) gives -20, while limited (-25, -30) keeps -25.
    float limited (float x, float low) { return x < low ? low : (x > 20.0f ? 20.0f : x); }
}

TEST_F (HostedQuorrelTest, RandomHostileSequencesComeBackLimited)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();

    for (const auto seed : seedsToRun())
    {
        // One generator per seed, so each sequence replays exactly from its seed.
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        auto chance = [&] (double probability) { return unit (random) < probability; };
        auto uniform = [&] (double low, double high) { return low + (high - low) * unit (random); };
        // Even on a log scale: for logUniform (1, 8192), a draw is as likely to fall between 1 and
        // 2 as between 4096 and 8192.
        auto logUniform = [&] (double low, double high) { return std::exp (uniform (std::log (low), std::log (high))); };

        // Kept outside the lambda because the expected output depends on the last announced size.
        int announced = 0;
        HostPlayHead::Transport transport;
        juce::AudioBuffer<float> expected;

        auto prepare = [&]
        {
            plugin->release();

            if (chance (0.3))
            {
                const auto set = chance (0.5) ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                // Input and output sets are always equal, the only kind of layout the plug-in
                // accepts.
                ASSERT_TRUE (plugin->setLayout (set, set));
            }

            const double rates[] = { 44100.0, 48000.0, 96000.0, logUniform (1.0, 768000.0), 0.0, nan };
            // unit lies in [0, 1), so the index runs from 0 to 5 and includes the zero and NaN
            // rates.
            const double rate = rates[(size_t) (unit (random) * std::size (rates))];
            // Ten percent announce no size, which makes every non-empty block silent.
            announced = chance (0.1) ? 0 : (int) logUniform (1.0, (double) largestBlock);
            plugin->prepare (rate, announced);
        };

        prepare();

        for (int block = 0; block < blocksPerSequence; ++block)
        {
            if (chance (0.01))
                prepare();

            if (chance (0.1))
            {
                transport.bpm = chance (0.8) ? logUniform (0.001, 10000.0) : (chance (0.5) ? nan : -infinity);
                // Truncation gives integers from -1 to 64, almost always 0 or more.
                transport.numerator = (int) uniform (-1.0, 65.0);
                transport.denominator = (int) uniform (-1.0, 65.0);
                transport.ppqPosition = chance (0.8) ? uniform (-1.0e4, 1.0e6) : (chance (0.5) ? nan : infinity);
                // Most positions are ordinary; the rest lie within 1000 samples of the int64
                // maximum.
                transport.timeInSamples = chance (0.8) ? (juce::int64) uniform (-1.0e9, 1.0e12)
                                                       : int64Max - (juce::int64) uniform (0.0, 1000.0);
                transport.playing = chance (0.8);
                plugin->setTransport (transport);
            }

            if (chance (0.02))
                plugin->setNoPosition();

            if (chance (0.01))
                plugin->setPlayHeadAttached (chance (0.5));

            if (chance (0.05))
            {
                const float values[] = { (float) unit (random), -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN() };
                // Only indices 0 and 1 are written; bypass at index 2 is never touched, so
                // limiting stays on. One value in ten is -1, 2 or NaN, chosen by truncating
                // uniform (1, 4).
                plugin->setParameter (chance (0.5) ? 0 : 1, values[chance (0.9) ? 0 : (size_t) uniform (1.0, 4.0)]);
            }

            // Read per block because a re-prepare may have switched to mono.
            const int channels = plugin->getNumOutputChannels();
            // Five percent of blocks are empty; the rest are 1 to 8192 samples long.
            const int length = chance (0.05) ? 0 : (int) logUniform (1.0, (double) largestBlock + 1.0);
            juce::AudioBuffer<float> audio (channels, length);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    audio.setSample (c, i, (float) (chance (0.01) ? uniform (-100.0, 100.0) : uniform (-1.0, 1.0)));

            expected.makeCopyOf (audio);
            // An empty block has nothing to compare, so silence is expected only when there are
            // samples.
            const bool silent = announced <= 0 && length > 0;

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    expected.setSample (c, i, silent ? 0.0f : limited (audio.getSample (c, i), c == 0 ? -30.0f : -20.0f));

            // The seed and block index in the message let a failure be replayed through
            // QUORREL_TORTURE_SEED.
            ASSERT_TRUE (plugin->process (audio)) << "seed " << seed << ", block " << block;
            ASSERT_TRUE (sameAudio (audio, expected))
                << "seed " << seed << ", block " << block << ": " << length << " samples of " << announced
                << " announced, " << channels << " channels, at " << plugin->getInstance().getSampleRate() << " Hz";
        }
    }
}
