#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A play head that reports the transport the way a host does: one set of values per
// host block, the same for every sample of it. Fields left empty are "not given".
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<double> bpm { 120.0 };
    juce::Optional<int> numerator { 4 };
    juce::Optional<double> ppq { 0.0 };
    bool hasPosition = true;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);

        if (numerator.hasValue())
            info.setTimeSignature (TimeSignature { *numerator, 4 });

        return info;
    }

    // Moves the position on by one host block, as a playing host does between blocks.
    void advance (int numSamples, double sampleRate)
    {
        if (playing && ppq.hasValue() && bpm.hasValue() && std::isfinite (*bpm) && sampleRate > 0.0)
            ppq = *ppq + (double) numSamples / sampleRate * *bpm / 60.0;
    }
};
