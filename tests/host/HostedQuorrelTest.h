/*
 * Test fixture that loads the plugin bundle named by QUORREL_VST3_BUNDLE through a TestHost before
 * each test and offers helpers for building and checking audio blocks. SetUp keeps the loaded
 * HostedPlugin in plugin and stops the test with the host's error text when loading gives null.
 * constantBlock and sineBlock make input buffers. holdsFrame and sameAudio compare output sample
 * by sample and report the first mismatch with its channel and index.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "TestHost.h"

// Loads the built Quorrel bundle through the test host for each test.
class HostedQuorrelTest : public ::testing::Test
{
protected:
    static juce::File bundle() { return juce::File (QUORREL_VST3_BUNDLE); }

    void SetUp() override
    {
        juce::String error;
        plugin = host.load (bundle(), error);
        // A fatal failure in SetUp makes googletest skip the test body, so tests can use plugin
        // without checking it for null.
        ASSERT_NE (plugin, nullptr) << error;
    }

    // A block holding the same frame throughout.
    static juce::AudioBuffer<float> constantBlock (int numChannels, int numSamples, float left, float right)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            buffer.setSample (0, i, left);

            // Only channels 0 and 1 are written; any further channel is left as the buffer was
            // created.
            if (numChannels > 1)
                buffer.setSample (1, i, right);
        }

        return buffer;
    }

    // A different sine on each channel, within the range that passes unchanged.
    static juce::AudioBuffer<float> sineBlock (int numChannels, int numSamples, int start = 0)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, 0.8f * std::sin ((float) (start + i) * (0.031f + 0.017f * (float) c)));

        return buffer;
    }

    // Every sample of a block equals the frame, NaN matching NaN.
    static ::testing::AssertionResult holdsFrame (const juce::AudioBuffer<float>& buffer, float left, float right)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            // Every channel after the first is compared with right.
            const float expected = c == 0 ? left : right;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float actual = buffer.getSample (c, i);

                // NaN never equals itself, so the isnan pair lets a NaN expectation match a NaN
                // sample. +0 and -0 compare equal here.
                if (! (actual == expected || (std::isnan (actual) && std::isnan (expected))))
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << i << " is " << actual
                                                         << ", expected " << expected;
            }
        }

        return ::testing::AssertionSuccess();
    }

    static ::testing::AssertionResult sameAudio (const juce::AudioBuffer<float>& actual,
                                                 const juce::AudioBuffer<float>& expected)
    {
        // Loops over expected's shape only, so actual needs at least as many channels and samples.
        // Unlike holdsFrame, NaN against NaN fails here.
        for (int c = 0; c < expected.getNumChannels(); ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                if (actual.getSample (c, i) != expected.getSample (c, i))
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << i << " is "
                                                         << actual.getSample (c, i) << ", expected "
                                                         << expected.getSample (c, i);

        return ::testing::AssertionSuccess();
    }

    TestHost host;
    std::unique_ptr<HostedPlugin> plugin;
};
