/*
 * Feeds a hosted Quorrel what a careless host may send: empty blocks, blocks longer than
 * announced, no announced size, non-finite samples, missing or senseless transports, and odd rates
 * and sizes. Each case checks that process succeeds and the output is either the limited input, a
 * sine passed unchanged, or silence where no block size was announced. Most tests then process
 * ordinary audio, to show that the odd input changed nothing that follows.
 */
#include "HostedQuorrelTest.h"

#include <limits>

// What a careless host may send: the plug-in must neither crash nor touch memory
// outside the buffers, and must go on working afterwards.

TEST_F (HostedQuorrelTest, EmptyBlocksBetweenBlocks)
{
    plugin->prepare (48000.0, 512);

    for (int i = 0; i < 3; ++i)
    {
        // A zero-sample buffer between full blocks must be accepted and must not upset the next
        // block.
        juce::AudioBuffer<float> empty (2, 0);
        ASSERT_TRUE (plugin->process (empty));

        auto block = constantBlock (2, 512, 25.0f, -25.0f);
        ASSERT_TRUE (plugin->process (block));
        // 25 and -25 become 20 and -20, so limiting still runs after each empty block.
        EXPECT_TRUE (holdsFrame (block, 20.0f, -20.0f));
    }
}

TEST_F (HostedQuorrelTest, BlocksLongerThanAnnouncedAreProcessedWhole)
{
    plugin->prepare (48000.0, 64);

    // 4099 frames against an announced 64: the whole buffer is limited, not only its first 64
    // frames.
    auto loud = constantBlock (2, 4099, 25.0f, -25.0f);
    ASSERT_TRUE (plugin->process (loud));
    EXPECT_TRUE (holdsFrame (loud, 20.0f, -20.0f));

    auto audio = sineBlock (2, 1000);
    ASSERT_TRUE (plugin->process (audio));
    EXPECT_TRUE (sameAudio (audio, sineBlock (2, 1000)));

    auto announced = sineBlock (2, 64);
    ASSERT_TRUE (plugin->process (announced));
    EXPECT_TRUE (sameAudio (announced, sineBlock (2, 64)));
}

TEST_F (HostedQuorrelTest, NoAnnouncedBlockSizeGivesSilenceNotAFault)
{
    // With an announced size of 0 the output is silence rather than the limited input.
    plugin->prepare (48000.0, 0);

    auto block = constantBlock (2, 256, 0.5f, -0.5f);
    ASSERT_TRUE (plugin->process (block));
    EXPECT_TRUE (holdsFrame (block, 0.0f, 0.0f));

    // Preparing again with a real size brings back pass-through: 0.5 and -0.5 lie within the
    // limits.
    plugin->prepare (48000.0, 256);
    auto after = constantBlock (2, 256, 0.5f, -0.5f);
    ASSERT_TRUE (plugin->process (after));
    EXPECT_TRUE (holdsFrame (after, 0.5f, -0.5f));
}

TEST_F (HostedQuorrelTest, NonFiniteSamplesAreLimitedOrPassed)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    plugin->prepare (48000.0, 128);

    struct Case { float left, right, expectedLeft, expectedRight; };
    // Both channels limit +infinity to 20. -infinity goes to -30 on the left and -20 on the right,
    // so the left channel's floor is lower. NaN is expected back as NaN.
    const Case cases[] = {
        { infinity, infinity, 20.0f, 20.0f },
        { -infinity, -infinity, -30.0f, -20.0f },
        { notANumber, notANumber, notANumber, notANumber },
        { notANumber, -infinity, notANumber, -20.0f },
    };

    for (auto& c : cases)
    {
        auto block = constantBlock (2, 128, c.left, c.right);
        ASSERT_TRUE (plugin->process (block));
        EXPECT_TRUE (holdsFrame (block, c.expectedLeft, c.expectedRight));
    }

    auto audio = sineBlock (2, 128);
    ASSERT_TRUE (plugin->process (audio));
    EXPECT_TRUE (sameAudio (audio, sineBlock (2, 128)));
}

TEST_F (HostedQuorrelTest, MissingOrOddTransport)
{
    plugin->prepare (48000.0, 256);

    // True only when process succeeds and the sine comes back unchanged.
    auto processesCleanly = [this]
    {
        auto audio = sineBlock (2, 256);
        return plugin->process (audio) && sameAudio (audio, sineBlock (2, 256));
    };

    plugin->setPlayHeadAttached (false);
    EXPECT_TRUE (processesCleanly()) << "no play head";

    plugin->setPlayHeadAttached (true);
    plugin->setNoPosition();
    EXPECT_TRUE (processesCleanly()) << "no position";

    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // Each row gives tempo, numerator, denominator, ppq position, time in samples and playing:
    // zero, negative and huge tempos, a 0/0 signature, a negative numerator while stopped, and NaN
    // tempo and position.
    const HostPlayHead::Transport odd[] = {
        { 0.0, 4, 4, 0.0, 0, true },
        { -120.0, 4, 4, -8.0, -48000, true },
        { 1.0e9, 4, 4, 1.0e12, 0, true },
        { 120.0, 0, 0, 3.5, 4800, true },
        { 120.0, -3, 8, 2.0, 0, false },
        { notANumber, 4, 4, notANumber, 0, true },
    };

    for (const auto& transport : odd)
    {
        plugin->setTransport (transport);
        EXPECT_TRUE (processesCleanly()) << "tempo " << transport.bpm << ", " << transport.numerator << "/"
                                         << transport.denominator << " at " << transport.ppqPosition;
    }
}

TEST_F (HostedQuorrelTest, OddSampleRatesAndBlockSizes)
{
    // These include 1 Hz with one-sample blocks, 4097 (one past a power of two), 768 kHz with
    // 32768, and zero, negative and NaN rates.
    const std::pair<double, int> setups[] = {
        { 1.0, 1 }, { 8000.0, 3 }, { 22050.5, 17 }, { 44100.0, 4097 }, { 384000.0, 8192 }, { 768000.0, 32768 },
        { 0.0, 512 }, { -48000.0, 512 }, { std::numeric_limits<double>::quiet_NaN(), 512 },
    };

    for (auto [rate, size] : setups)
    {
        plugin->prepare (rate, size);

        // Each setup is played at the announced size, one sample, and size / 2 + 1; a size of 3
        // gives 3, 1 and 2.
        for (int length : { size, 1, size / 2 + 1 })
        {
            auto audio = sineBlock (2, length);
            ASSERT_TRUE (plugin->process (audio));
            EXPECT_TRUE (sameAudio (audio, sineBlock (2, length))) << rate << " Hz, " << length << " of " << size;
        }

        // Released before the next prepare, as a host does between setups.
        plugin->release();
    }
}
