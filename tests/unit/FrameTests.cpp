/*
 * Tests of the per-frame processing exposed by RecordingProcessor. They cover input limits applied
 * before the kernel, mono and mismatched buses, when the update step runs, denormal and rounding
 * handling, long blocks and oversampling. The tests read the kernel inputs, update frames,
 * beginBlock frame counts and kernel call count from RecordingProcessor, and they replace its
 * kernel with a lambda taking the frame and its index. blockOf builds a two-channel block from
 * given frames, and processFrames runs a silent one.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#if defined (__SSE__) || defined (__x86_64__)
 #include <xmmintrin.h>
#endif

#include "helpers/RecordingProcessor.h"

namespace
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    // Equal, with NaN equal to NaN.
    bool same (float a, float b)
    {
        // The NaN check comes first because NaN == NaN is false.
        return (std::isnan (a) && std::isnan (b)) || a == b;
    }

    // The floating-point control register (flush-to-zero, denormals-are-zero, rounding).
    unsigned int floatingPointControl()
    {
       #if defined (__SSE__) || defined (__x86_64__)
        // On x86 this is MXCSR, which holds the flush-to-zero, denormals-are-zero and rounding
        // bits. Other targets return 0.
        return _mm_getcsr();
       #else
        return 0;
       #endif
    }

    juce::AudioBuffer<float> blockOf (const std::vector<StereoSample>& frames)
    {
        juce::AudioBuffer<float> buffer (2, (int) frames.size());

        for (size_t i = 0; i < frames.size(); ++i)
        {
            buffer.setSample (0, (int) i, frames[i].left);
            buffer.setSample (1, (int) i, frames[i].right);
        }

        return buffer;
    }

    void processFrames (RecordingProcessor& p, int numFrames)
    {
        juce::AudioBuffer<float> buffer (2, numFrames);
        buffer.clear();
        p.process (buffer);
    }
}

TEST (Frame, LimitsStereoInputBeforeTheKernel)
{
    struct Case { StereoSample in, expected; };
    // The cases expect left clamped to [-30, 20] and right to [-20, 20], with infinities clamped
    // to those bounds and NaN passed through on either channel. For example, (-25, -25) gives
    // (-25, -20).
    const Case cases[] = {
        { { 25.0f, 25.0f }, { 20.0f, 20.0f } },
        { { -25.0f, -25.0f }, { -25.0f, -20.0f } },
        { { notANumber, -40.0f }, { notANumber, -20.0f } },
        { { infinity, infinity }, { 20.0f, 20.0f } },
        { { -infinity, -infinity }, { -30.0f, -20.0f } },
        { { -infinity, notANumber }, { -30.0f, notANumber } },
        { { -30.0f, -20.0f }, { -30.0f, -20.0f } },
        { { 20.0f, 20.0f }, { 20.0f, 20.0f } },
        { { 0.5f, -0.25f }, { 0.5f, -0.25f } },
    };

    std::vector<StereoSample> frames;
    for (auto& c : cases)
        frames.push_back (c.in);

    RecordingProcessor p;
    auto buffer = blockOf (frames);
    p.process (buffer);

    // There is one recorded input per frame, in order.
    ASSERT_EQ (p.inputs.size(), std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_TRUE (same (p.inputs[i].left, cases[i].expected.left)) << i << ": " << p.inputs[i].left;
        EXPECT_TRUE (same (p.inputs[i].right, cases[i].expected.right)) << i << ": " << p.inputs[i].right;
        // The buffer must also hold the limited frame, since the kernel is not replaced here and
        // its output matches its input in these cases.
        EXPECT_TRUE (same (buffer.getSample (0, (int) i), cases[i].expected.left)) << i;
        EXPECT_TRUE (same (buffer.getSample (1, (int) i), cases[i].expected.right)) << i;
    }
}

TEST (Frame, MonoFrameTakesTheLimitedLeftAndWritesOnlyChannelZero)
{
    // Each pair is a raw left input and the value the kernel should see on both sides. Mono uses
    // the left limits [-30, 20], so -25 stays -25 rather than becoming the right channel's -20.
    const std::pair<float, float> cases[] = { { -25.0f, -25.0f }, { 25.0f, 20.0f }, { -infinity, -30.0f },
                                              { infinity, 20.0f }, { notANumber, notANumber }, { 0.125f, 0.125f } };

    RecordingProcessor p (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono());
    // The kernel marks its output: channel 0 gets left+1, and the 99 on the right must reach no
    // buffer channel.
    p.kernel = [] (StereoSample in, long) { return StereoSample { in.left + 1.0f, 99.0f }; };

    // A second channel beyond the mono bus must not be touched.
    juce::AudioBuffer<float> buffer (2, (int) std::size (cases));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, cases[i].first);
        buffer.setSample (1, i, 7.0f);
    }

    p.process (buffer);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        EXPECT_TRUE (same (p.inputs[(size_t) i].left, cases[i].second)) << i;
        EXPECT_TRUE (same (p.inputs[(size_t) i].right, cases[i].second)) << i;
        EXPECT_TRUE (same (buffer.getSample (0, i), cases[i].second + 1.0f)) << i;
        // Channel 1 lies outside the mono bus and keeps its 7.
        EXPECT_EQ (buffer.getSample (1, i), 7.0f) << i;
    }
}

TEST (Frame, WritesTheKernelResultUnlimited)
{
    RecordingProcessor p;
    // Outputs far outside the input limits must reach the buffer unchanged.
    p.kernel = [] (StereoSample, long) { return StereoSample { 100.0f, -100.0f }; };

    auto buffer = blockOf ({ { 0.0f, 0.0f }, { 30.0f, -30.0f } });
    p.process (buffer);

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), 100.0f);
        EXPECT_EQ (buffer.getSample (1, i), -100.0f);
    }
}

TEST (Frame, ClearsOutputChannelsWithoutInputBeforeBeginBlock)
{
    RecordingProcessor p (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    // Mono in, stereo out: the right output channel has no input behind it.
    p.kernel = [] (StereoSample in, long) { return StereoSample { in.left, in.right + 1.0f }; };

    auto buffer = blockOf ({ { 0.5f, 9.0f }, { -0.5f, 9.0f } });
    p.process (buffer);

    // The 9.0 placed in channel 1 must already be cleared when beginBlock runs, as seen in
    // beginBlockBuffer.
    EXPECT_EQ (p.beginBlockBuffer, 0.0f);

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (p.inputs[(size_t) i].right, 0.0f);
        // The kernel saw a right input of 0 and added 1.
        EXPECT_EQ (buffer.getSample (1, i), 1.0f);
    }

    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 1), -0.5f);
}

TEST (Frame, UpdatesOnTheFirstFrameThenEvery262143FramesAcrossBlocks)
{
    RecordingProcessor p;
    p.recordInputs = false;

    // The blocks total 663143 frames, and the update period runs on across block boundaries.
    for (int size : { 1000, 262143, 100000, 300000 })
        processFrames (p, size);

    // The first frame, then the 262144th and the 524287th, each before its kernel call.
    EXPECT_EQ (p.updateFrames, (std::vector<long> { 0, 262143, 524286 }));
}

TEST (Frame, RequestBetweenBlocksUpdatesOnTheNextFrameAndRestartsTheCount)
{
    RecordingProcessor p;
    p.recordInputs = false;

    processFrames (p, 5000);
    p.updateRequested = true;
    processFrames (p, 300000);

    // The request makes frame 5000 update and restarts the period, so the next update comes at
    // 5000+262143 = 267143 rather than at 262143.
    EXPECT_EQ (p.updateFrames, (std::vector<long> { 0, 5000, 5000 + 262143 }));
    // The update clears the request flag.
    EXPECT_FALSE (p.updateRequested.load());
}

TEST (Frame, RequestDuringABlockUpdatesOnItsNextFrame)
{
    RecordingProcessor p;
    p.kernel = [&p] (StereoSample in, long frame)
    {
        // A request set while the kernel handles frame 10 takes effect before the kernel call for
        // frame 11.
        if (frame == 10)
            p.updateRequested = true;

        return in;
    };

    processFrames (p, 64);

    EXPECT_EQ (p.updateFrames, (std::vector<long> { 0, 11 }));
}

TEST (Frame, EmptyBlockOnlyBeginsTheBlock)
{
    RecordingProcessor p;

    juce::AudioBuffer<float> empty (2, 0);
    p.process (empty);

    // A zero-length block still calls beginBlock with 0 frames. It runs no update and leaves the
    // initial request pending, so the first frame of the next block updates.
    EXPECT_EQ (p.beginBlockFrames, std::vector<int> { 0 });
    EXPECT_TRUE (p.updateFrames.empty());
    EXPECT_EQ (p.kernelCalls, 0);
    EXPECT_EQ (p.updateCounter, 0);
    EXPECT_TRUE (p.updateRequested.load());

    processFrames (p, 1);
    EXPECT_EQ (p.updateFrames, std::vector<long> { 0 });
}

TEST (Frame, BufferWithoutChannelsIsLeftAlone)
{
    RecordingProcessor p;

    juce::AudioBuffer<float> noChannels (0, 32);
    // A buffer without channels still begins a block but makes no kernel call for its 32 samples.
    p.process (noChannels);

    EXPECT_EQ (p.beginBlockFrames.size(), 1u);
    EXPECT_EQ (p.kernelCalls, 0);
}

TEST (Frame, FlushesDenormalsInsideTheBlockAndRestoresTheFloatingPointMode)
{
    RecordingProcessor p;
    float productInside = -1.0f;
    p.kernel = [&productInside] (StereoSample in, long)
    {
        // 1e-30 * 1e-10 = 1e-40 is below the smallest normal float (about 1.18e-38), so the
        // product is a denormal unless flushed to zero. volatile keeps the multiplication from
        // being folded at compile time.
        volatile float tiny = 1.0e-30f;
        productInside = tiny * 1.0e-10f;
        return in;
    };

    // A non-default rounding mode set before the block must still be in force after it.
    std::fesetround (FE_TOWARDZERO);
    const auto before = floatingPointControl();

    processFrames (p, 4);

    const auto after = floatingPointControl();
    const auto rounding = std::fegetround();
    volatile float tiny = 1.0e-30f;
    const float productAfter = tiny * 1.0e-10f;
    // The default rounding is put back before the checks, so later tests run under it.
    std::fesetround (FE_TONEAREST);

    EXPECT_EQ (productInside, 0.0f);
    EXPECT_EQ (after, before);
    EXPECT_EQ (rounding, FE_TOWARDZERO);
    // Outside the block the denormal survives again, showing the flush mode was restored.
    EXPECT_NE (productAfter, 0.0f);
}

TEST (Frame, BlockLongerThanTheFrameLimitIsProcessedWhole)
{
    RecordingProcessor p;
    p.recordInputs = false;
    p.kernel = [] (StereoSample, long) { return StereoSample { 1.0f, 2.0f }; };

    const int numSamples = 600000;
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    p.process (buffer);

    EXPECT_EQ (p.kernelCalls, numSamples);
    // beginBlock is told at most maximumFramesPerBlock frames even though all 600000 are
    // processed.
    EXPECT_EQ (p.beginBlockFrames, std::vector<int> { juce::AudioProcessorKelvane::maximumFramesPerBlock });
    EXPECT_EQ (buffer.getSample (0, numSamples - 1), 1.0f);
    EXPECT_EQ (buffer.getSample (1, numSamples - 1), 2.0f);
    // Without an oversampling factor, no oversampler is built and no latency is reported.
    EXPECT_EQ (p.oversampler, nullptr);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (Frame, OversamplingRunsTheKernelAtTheProcessingRate)
{
    RecordingProcessor p;
    p.recordInputs = false;
    p.oversamplingFactor = 2;
    // Preparing alone does not build the oversampler; that waits for the first block with
    // channels.
    p.prepareToPlay (48000.0, 256);

    // A buffer without channels builds nothing yet.
    juce::AudioBuffer<float> noChannels (0, 256);
    p.process (noChannels);
    EXPECT_EQ (p.oversampler, nullptr);

    processFrames (p, 256);
    ASSERT_NE (p.oversampler, nullptr);
    // At factor 2, 256 frames in give 512 kernel calls, and beginBlock is told 512.
    EXPECT_EQ (p.kernelCalls, 512);
    EXPECT_EQ (p.beginBlockFrames.back(), 512);
    EXPECT_GT (p.getLatencySamples(), 0);

    // Longer than the oversampler was built for, also after a preparation for longer
    // blocks, which does not rebuild it.
    processFrames (p, 1000);
    EXPECT_EQ (p.kernelCalls, 512 + 2000);

    const auto* built = p.oversampler;
    p.prepareToPlay (48000.0, 4096);
    processFrames (p, 4096);
    // A later prepareToPlay for larger blocks keeps the same oversampler.
    EXPECT_EQ (p.oversampler, built);
    EXPECT_EQ (p.kernelCalls, 512 + 2000 + 8192);

    // An empty block makes no kernel call.
    processFrames (p, 0);
    EXPECT_EQ (p.kernelCalls, 512 + 2000 + 8192);
}

TEST (Frame, FactorThatIsNoPowerOfTwoUsesTheNextLowerOne)
{
    RecordingProcessor p;
    p.recordInputs = false;
    p.oversamplingFactor = 3;
    p.prepareToPlay (48000.0, 64);

    processFrames (p, 64);

    ASSERT_NE (p.oversampler, nullptr);
    EXPECT_EQ (p.oversampler->getOversamplingFactor(), 2u);
    // beginBlock is told 192 frames, 64 times the requested 3, while the kernel runs 128 times at
    // the factor 2 actually built.
    EXPECT_EQ (p.beginBlockFrames.back(), 192);
    EXPECT_EQ (p.kernelCalls, 128);
}
