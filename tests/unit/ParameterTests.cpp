#include <gtest/gtest.h>

#include "AudioParameterFloatKelvane.h"
#include "QuorrelAudioProcessor.h"

TEST (ParameterText, BlockSizeModeNames)
{
    QuorrelAudioProcessor processor;
    auto& p = *processor.blockSizeParameter;

    const std::pair<float, const char*> cases[] = {
        { 0.0f, "bar" }, { 0.1249f, "bar" }, { 0.125f, "half" }, { 0.375f, "4th" }, { 0.5f, "4th" },
        { 0.625f, "8th" }, { 0.75f, "8th" }, { 0.875f, "16th" }, { 1.0f, "16th" },
    };

    for (auto [value, text] : cases)
    {
        EXPECT_EQ (p.valueToText (value), text) << value;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (p).getText (value, 2), juce::String (text)) << value;
    }
}
