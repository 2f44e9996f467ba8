#pragma once

#include <vector>

#include "QuorrelAudioProcessor.h"
#include "helpers/TestPlayHead.h"

// Drives a QuorrelAudioProcessor as a host does: sample rate and block size set before
// prepareToPlay, the transport reported per block and moved on after each one.
class ProcessorTestHost
{
public:
    explicit ProcessorTestHost (double sampleRate = 48000.0, int blockSize = 128)
    {
        processor.setPlayHead (&playHead);
        prepare (sampleRate, blockSize);
    }

    void prepare (double sampleRate, int blockSize)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Processes the frames in place as one host block, then moves the transport on.
    void processBlock (StereoSample* frames, int numFrames)
    {
        buffer.setSize (2, numFrames, false, false, true);

        for (int i = 0; i < numFrames; ++i)
        {
            buffer.setSample (0, i, frames[i].left);
            buffer.setSample (1, i, frames[i].right);
        }

        processor.processBlock (buffer, midi);

        for (int i = 0; i < numFrames; ++i)
            frames[i] = { buffer.getSample (0, i), buffer.getSample (1, i) };

        playHead.advance (numFrames, processor.getSampleRate());
    }

    // Processes a whole signal in host blocks of blockSize frames.
    std::vector<StereoSample> run (std::vector<StereoSample> frames, int blockSize)
    {
        for (size_t start = 0; start < frames.size(); start += (size_t) blockSize)
            processBlock (frames.data() + start, (int) std::min ((size_t) blockSize, frames.size() - start));

        return frames;
    }

    QuorrelAudioProcessor processor;
    TestPlayHead playHead;

private:
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
