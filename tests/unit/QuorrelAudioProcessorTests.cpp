/*
 * Google Test cases that build a QuorrelAudioProcessor and check its buses and parameters, its
 * fixed host answers, its single program, which bus layouts it accepts, per-sample and per-block
 * processing with the noise-and-clicks mode on and off, that prepareToPlay keeps modes, parameters
 * and the last frame, and that building and deleting one leaves the live heap block count
 * unchanged. The helpers build layouts, run processBlock with an empty MIDI buffer, view a
 * parameter through the base class, and recompute the expected noise-and-clicks output
 * independently. Each test constructs its own processor, so no state carries between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "QuorrelAudioProcessor.h"
#include "helpers/AllocationCounter.h"

namespace
{
    using Set = juce::AudioChannelSet;

    // Buses are added in the given order, so the first set on each side becomes the main bus; an
    // empty vector leaves that side with no bus at all, which the "no input/stereo" case relies
    // on.
    juce::AudioProcessor::BusesLayout layoutOf (std::vector<Set> inputs, std::vector<Set> outputs)
    {
        juce::AudioProcessor::BusesLayout layout;

        for (auto& s : inputs)
            layout.inputBuses.add (s);

        for (auto& s : outputs)
            layout.outputBuses.add (s);

        return layout;
    }

    // A fresh, empty MidiBuffer is enough for each call, since the processor reports that it
    // neither accepts nor produces MIDI.
    void process (QuorrelAudioProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    // The parameter as JUCE's processor and the host see it.
    juce::AudioProcessorParameter& host (juce::AudioProcessorParameter* p) { return *p; }

    // Each channel's difference from the previous frame is scaled by 25, passed through sine and
    // halved, so the result always lies in [-0.5, 0.5]; for example, in.left 0.1 against a
    // previous 0 gives sin (2.5) * 0.5, about 0.299.
    StereoSample noiseAndClicks (StereoSample in, StereoSample previous)
    {
        return { std::sin ((in.left - previous.left) * 25.0f) * 0.5f,
                 std::sin ((in.right - previous.right) * 25.0f) * 0.5f };
    }
}

TEST (QuorrelProcessor, StartsStereoWithBlockSizeThenFadeOffset)
{
    QuorrelAudioProcessor p;

    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    const auto& parameters = p.getParameters();
    // ASSERT rather than EXPECT, so that parameters[1] below is never read when the list is
    // shorter.
    ASSERT_EQ (parameters.size(), 2);
    EXPECT_EQ (parameters[0], p.blockSizeParameter);
    EXPECT_EQ (parameters[1], p.fadeOffsetParameter);

    EXPECT_EQ (p.blockSizeParameter->getParameterID(), "bloksize");
    EXPECT_EQ (p.blockSizeParameter->getName (100), "Block Size");
    EXPECT_EQ (p.fadeOffsetParameter->getParameterID(), "xfade");
    EXPECT_EQ (p.fadeOffsetParameter->getName (100), "Fade Offset");

    // Through the base class, getValue and getDefaultValue give the normalised 0..1 value; the
    // block size's 0.75 is shown as the text "8th".
    EXPECT_EQ (host (p.blockSizeParameter).getValue(), 0.75f);
    EXPECT_EQ (host (p.blockSizeParameter).getDefaultValue(), 0.75f);
    EXPECT_EQ (p.blockSizeParameter->getCurrentValueAsText(), "8th");
    EXPECT_EQ (host (p.fadeOffsetParameter).getValue(), 0.31f);
    EXPECT_EQ (host (p.fadeOffsetParameter).getDefaultValue(), 0.31f);
    EXPECT_EQ (p.fadeOffsetParameter->getLabel(), "");

    // All three modes start off, while the four oversamplers already exist and report factors of 2
    // and 4.
    EXPECT_FALSE (p.noiseAndClicksEnabled.load());
    EXPECT_FALSE (p.halfSpeedEnabled.load());
    EXPECT_FALSE (p.quarterSpeedEnabled.load());
    EXPECT_NE (p.oversampler2xA, nullptr);
    EXPECT_NE (p.oversampler2xB, nullptr);
    EXPECT_NE (p.oversampler4xA, nullptr);
    EXPECT_NE (p.oversampler4xB, nullptr);
    EXPECT_EQ (p.oversampler2xA->getOversamplingFactor(), 2u);
    EXPECT_EQ (p.oversampler4xB->getOversamplingFactor(), 4u);
}

TEST (QuorrelProcessor, FixedAnswers)
{
    QuorrelAudioProcessor p;

    EXPECT_EQ (p.getName(), "Quorrel");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (QuorrelProcessor, AnswersForASingleProgram)
{
    QuorrelAudioProcessor p;

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // An out-of-range program index leaves the current program at 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    p.changeProgramName (0, "Renamed");

    // After the rename, every index, including the negative one and those past the single program,
    // still answers with an empty name.
    for (int index : { 0, 1, 5, -1 })
        EXPECT_EQ (p.getProgramName (index), "") << index;
}

TEST (QuorrelProcessor, AcceptsOnlyEqualMonoOrStereoMainBuses)
{
    QuorrelAudioProcessor p;

    struct Case { juce::AudioProcessor::BusesLayout layout; bool accepted; const char* what; };
    // Only equal mono or equal stereo main buses are accepted; mismatched, disabled, missing and
    // multichannel layouts are all refused.
    const Case cases[] = {
        { layoutOf ({ Set::mono() }, { Set::mono() }), true, "mono/mono" },
        { layoutOf ({ Set::stereo() }, { Set::stereo() }), true, "stereo/stereo" },
        { layoutOf ({ Set::mono() }, { Set::stereo() }), false, "mono/stereo" },
        { layoutOf ({ Set::stereo() }, { Set::mono() }), false, "stereo/mono" },
        { layoutOf ({ Set::disabled() }, { Set::stereo() }), false, "disabled/stereo" },
        { layoutOf ({}, { Set::stereo() }), false, "no input/stereo" },
        { layoutOf ({ Set::disabled() }, { Set::disabled() }), false, "disabled/disabled" },
        { layoutOf ({ Set::quadraphonic() }, { Set::quadraphonic() }), false, "quad/quad" },
        { layoutOf ({ Set::create5point1() }, { Set::create5point1() }), false, "5.1/5.1" },
    };

    for (auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.layout), c.accepted) << c.what;

    // A refused layout leaves the stereo layout in place, while an accepted mono one brings both
    // channel counts down to 1.
    EXPECT_FALSE (p.setBusesLayout (layoutOf ({ Set::mono() }, { Set::stereo() })));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (p.setBusesLayout (layoutOf ({ Set::mono() }, { Set::mono() })));
    EXPECT_EQ (p.getTotalNumInputChannels(), 1);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);
}

TEST (QuorrelProcessor, PassesAudioThroughWithEveryModeOff)
{
    QuorrelAudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    const StereoSample frame { 0.3f, -0.7f };
    // Exact equality is required here, not closeness: with every mode off, samples pass bit for
    // bit.
    const auto out = p.processStereoSample (frame);
    EXPECT_EQ (out.left, frame.left);
    EXPECT_EQ (out.right, frame.right);

    juce::AudioBuffer<float> buffer (2, 512), original (2, 512);

    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, std::sin ((float) i * 0.05f));
        buffer.setSample (1, i, 0.5f * std::cos ((float) i * 0.11f));
    }

    // In-place processing overwrites the buffer, so a copy is kept for the comparison.
    original.makeCopyOf (buffer);
    process (p, buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i)) << c << " " << i;
}

TEST (QuorrelProcessor, NoiseAndClicksDifferencesAgainstTheLastFrameSeen)
{
    QuorrelAudioProcessor p;
    p.noiseAndClicksEnabled = true;

    // The first frame after construction is differenced against silence.
    const StereoSample x { 0.1f, -0.2f };
    // previousInput starts at zero, so the expected value is just sin (x * 25) * 0.5 per channel.
    auto out = p.processStereoSample (x);
    EXPECT_EQ (out.left, std::sin (0.1f * 25.0f) * 0.5f);
    EXPECT_EQ (out.right, std::sin (-0.2f * 25.0f) * 0.5f);

    // A constant input gives silence from the second frame on.
    for (int i = 0; i < 3; ++i)
    {
        // The difference is exactly zero and sin (0) is exactly 0, so EXPECT_EQ holds without
        // tolerance.
        out = p.processStereoSample (x);
        EXPECT_EQ (out.left, 0.0f);
        EXPECT_EQ (out.right, 0.0f);
    }

    // While off, frames pass and are not remembered.
    p.noiseAndClicksEnabled = false;
    out = p.processStereoSample ({ 0.9f, 0.9f });
    EXPECT_EQ (out.left, 0.9f);
    EXPECT_EQ (out.right, 0.9f);

    // Because the 0.9 frame was not stored, y is differenced against x, the last frame seen while
    // the mode was on.
    p.noiseAndClicksEnabled = true;
    const StereoSample y { -0.3f, 0.4f };
    const auto expected = noiseAndClicks (y, x);
    out = p.processStereoSample (y);
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
    EXPECT_EQ (p.previousInput.left, y.left);
    EXPECT_EQ (p.previousInput.right, y.right);
}

TEST (QuorrelProcessor, NoiseAndClicksThroughTheFrameStaysWithinHalf)
{
    QuorrelAudioProcessor p;
    p.noiseAndClicksEnabled = true;

    // A fixed seed of 7 makes the run repeatable; inputs of up to ±40 lie far outside the normal
    // range, yet the halved sine still caps every output at 0.5.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> wide (-40.0f, 40.0f);

    juce::AudioBuffer<float> buffer (2, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, wide (random));

    process (p, buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_LE (std::abs (buffer.getSample (c, i)), 0.5f) << c << " " << i;
        }
}

TEST (QuorrelProcessor, PreparingChangesNeitherModesNorParametersNorTheLastFrame)
{
    QuorrelAudioProcessor p;
    p.noiseAndClicksEnabled = true;
    p.quarterSpeedEnabled = true;
    p.processStereoSample ({ 0.25f, -0.5f });
    p.blockSizeParameter->setValueNotifyingHost (0.25f);
    p.fadeOffsetParameter->setValueNotifyingHost (0.8f);

    // The pairs include degenerate values (rate 0, size 0 and size 1) and a very large rate and
    // size; none of them may reset a mode, previousInput or either parameter value.
    for (auto [rate, size] : { std::pair<double, int> { 44100.0, 512 }, { 1.0, 1 }, { 0.0, 0 }, { 768000.0, 1 << 20 } })
    {
        p.prepareToPlay (rate, size);

        EXPECT_TRUE (p.noiseAndClicksEnabled.load());
        EXPECT_FALSE (p.halfSpeedEnabled.load());
        EXPECT_TRUE (p.quarterSpeedEnabled.load());
        EXPECT_EQ (p.previousInput.left, 0.25f);
        EXPECT_EQ (p.previousInput.right, -0.5f);
        EXPECT_EQ (host (p.blockSizeParameter).getValue(), 0.25f);
        EXPECT_EQ (host (p.fadeOffsetParameter).getValue(), 0.8f);
    }
}

// The first build and delete absorbs allocations made once per process, so the count below
// compares only what a single instance holds.
TEST (QuorrelProcessor, BuiltAndDeletedAtOnceLeavesNothingBehind)
{
    // A first one, for anything JUCE sets up once per process.
    delete createPluginFilter();

    const auto before = AllocationCounter::liveBlocks();

    auto* p = createPluginFilter();
    ASSERT_NE (dynamic_cast<QuorrelAudioProcessor*> (p), nullptr);
    // No host is attached, so there is no play head.
    EXPECT_EQ (p->getPlayHead(), nullptr);
    delete p;

    // An equal count of live blocks means that the destructor freed every block the constructor
    // took.
    EXPECT_EQ (AllocationCounter::liveBlocks(), before);
}
