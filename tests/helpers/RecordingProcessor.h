#pragma once

#include "AudioProcessorKelvane.h"

#include <functional>
#include <vector>

// A product of the base frame that records what the frame hands its hooks.
class RecordingProcessor : public juce::AudioProcessorKelvane
{
public:
    explicit RecordingProcessor (const juce::AudioChannelSet& input = juce::AudioChannelSet::stereo(),
                                 const juce::AudioChannelSet& output = juce::AudioChannelSet::stereo())
        : AudioProcessorKelvane (BusesProperties().withInput ("Input", input, true).withOutput ("Output", output, true))
    {
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processBlock (buffer, midi);
    }

    void updateParameters() override
    {
        updateFrames.push_back (kernelCalls);
    }

    StereoSample processStereoSample (StereoSample input) override
    {
        if (recordInputs)
            inputs.push_back (input);

        const auto output = kernel ? kernel (input, kernelCalls) : input;
        ++kernelCalls;
        return output;
    }

    void beginBlock (juce::AudioBuffer<float>& buffer, int numFrames) override
    {
        beginBlockFrames.push_back (numFrames);
        beginBlockBuffer = buffer.getNumChannels() > 1 && buffer.getNumSamples() > 0
                               ? buffer.getSample (1, 0) : 0.0f;
    }

    const juce::String getName() const override { return "Recording"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // The kernel's result for a frame, given the frame's index since construction;
    // by default the input itself.
    std::function<StereoSample (StereoSample, long)> kernel;
    bool recordInputs = true;

    std::vector<StereoSample> inputs;
    // For each call of updateParameters, the index of the frame it ran before.
    std::vector<long> updateFrames;
    std::vector<int> beginBlockFrames;
    // Channel 1's first sample as beginBlock saw it.
    float beginBlockBuffer = 0.0f;
    long kernelCalls = 0;
};
