/*
 * Feeds known samples through prepared instances and compares the output exactly: stereo and mono
 * clamping against limited, a long run of in-range sine blocks, bypass sent as a parameter change
 * with a block, and a block longer than the size given to prepare. testSignal mixes in-range
 * values, the exact limits and values far beyond them on both sides.
 */
#include "ParameterChanges.h"
#include "HostTestSupport.h"

#include <cmath>

// Audio through the plug-in on a host's audio thread, with every mode off: the input limited to
// a fixed range (left channel -30 to 20, right channel -20 to 20), otherwise unchanged.

namespace
{
    const std::vector<float> testSignal { 0.0f, 0.5f, -0.75f, 1.0e-3f, 19.5f, 20.0f, 25.0f, 1.0e6f,
                                          -19.0f, -20.0f, -25.0f, -30.0f, -31.0f, -1.0e6f, 3.0f, -3.0f };

    // limited (-25, -30) stays -25 but limited (-25, -20) gives -20; anything above 20 becomes 20.
    float limited (float x, float low) { return x < low ? low : (x > 20.0f ? 20.0f : x); }

    std::vector<std::vector<float>> silence (size_t channels, size_t length)
    {
        return std::vector<std::vector<float>> (channels, std::vector<float> (length, 0.0f));
    }
}

TEST_F (PluginWithInstance, StereoPassesThroughWithTheInputLimits)
{
    ASSERT_TRUE (instance->prepare (48000.0, 512, 2));

    std::vector<std::vector<float>> input { testSignal, testSignal };
    auto output = silence (2, testSignal.size());

    ASSERT_EQ (instance->process (input, output), Steinberg::kResultOk);

    for (size_t i = 0; i < testSignal.size(); ++i)
    {
        // An exact comparison: a value inside the range must come out unchanged, and one outside
        // it exactly at the limit.
        EXPECT_EQ (output[0][i], limited (testSignal[i], -30.0f)) << "left, input " << testSignal[i];
        EXPECT_EQ (output[1][i], limited (testSignal[i], -20.0f)) << "right, input " << testSignal[i];
    }
}

TEST_F (PluginWithInstance, MonoPassesThroughWithTheLeftChannelsLimits)
{
    ASSERT_TRUE (instance->prepare (44100.0, 256, 1));

    std::vector<std::vector<float>> input { testSignal };
    auto output = silence (1, testSignal.size());

    ASSERT_EQ (instance->process (input, output), Steinberg::kResultOk);

    // Mono takes the left channel's lower limit of -30.
    for (size_t i = 0; i < testSignal.size(); ++i)
        EXPECT_EQ (output[0][i], limited (testSignal[i], -30.0f)) << "input " << testSignal[i];
}

TEST_F (PluginWithInstance, LongRunOfFullBlocksStaysPassThrough)
{
    const size_t blockSize = 512;
    ASSERT_TRUE (instance->prepare (48000.0, (int) blockSize, 2));

    auto input = silence (2, blockSize);
    auto output = silence (2, blockSize);

    // 200 blocks of 512 are 102 400 samples, about 2.1 s at 48 kHz; the sine stays within ±1, so
    // no limit applies.
    for (int block = 0; block < 200; ++block)
    {
        for (size_t i = 0; i < blockSize; ++i)
        {
            const auto n = (double) (block * (int) blockSize + (int) i);
            input[0][i] = (float) std::sin (n * 0.05);
            input[1][i] = (float) std::cos (n * 0.07) * 0.5f;
        }

        ASSERT_EQ (instance->process (input, output), Steinberg::kResultOk);
        ASSERT_EQ (output, input) << "block " << block;
    }
}

TEST_F (PluginWithInstance, HostBypassParameterChangeSwitchesTheLimitOffAndOn)
{
    ASSERT_TRUE (instance->prepare (48000.0, 512, 2));

    // 25 and -40 lie beyond the limits on both channels, so any clamping would show.
    std::vector<std::vector<float>> input { { 25.0f, -40.0f }, { 25.0f, -40.0f } };
    auto output = silence (2, 2);

    auto bypassOn = Steinberg::owned (new ParameterChanges());
    bypassOn->add (bypassId, 0, 1.0);
    ASSERT_EQ (instance->process (input, output, bypassOn), Steinberg::kResultOk);
    EXPECT_EQ (output, input);

    auto bypassOff = Steinberg::owned (new ParameterChanges());
    bypassOff->add (bypassId, 0, 0.0);
    ASSERT_EQ (instance->process (input, output, bypassOff), Steinberg::kResultOk);

    // With bypass off, 25 becomes 20 on both channels, and -40 becomes -30 on the left and -20 on
    // the right.
    const std::vector<std::vector<float>> limitedOutput { { 20.0f, -30.0f }, { 20.0f, -20.0f } };
    EXPECT_EQ (output, limitedOutput);
}

TEST_F (PluginWithInstance, BlockLongerThanAnnouncedPassesThroughWhole)
{
    // The block below has 1000 samples, far more than the 64 announced here.
    ASSERT_TRUE (instance->prepare (48000.0, 64, 2));

    std::vector<std::vector<float>> input (2, std::vector<float> (1000));

    for (size_t i = 0; i < 1000; ++i)
    {
        input[0][i] = (float) i * 0.001f;
        input[1][i] = -(float) i * 0.002f;
    }

    auto output = silence (2, 1000);
    ASSERT_EQ (instance->process (input, output), Steinberg::kResultOk);
    EXPECT_EQ (output, input);
}
