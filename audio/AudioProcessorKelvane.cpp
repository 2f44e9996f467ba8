/*
 * Adapts the host's block call into one virtual processStereoSample call per frame. Frames can
 * optionally run at a higher rate through a JUCE oversampler, which is rebuilt whenever
 * oversamplingFactor differs from the factor last built. prepareToPlay records the block size and
 * requests a parameter update. processBlock clears unused outputs, calls beginBlock, then feeds
 * each clamped frame to the subclass, calling updateParameters first when an update is requested
 * or a counter wraps.
 */
#include "AudioProcessorKelvane.h"

namespace juce
{

namespace
{
    // Frames between periodic updateParameters calls when none is requested.
    constexpr int32_t updateInterval = 262144;

    inline float limitInput (float x, float low) noexcept
    {
        if (x < low)
            return low;
        if (x > 20.0f)
            return 20.0f;
        return x;
    }
}

AudioProcessorKelvane::AudioProcessorKelvane (const BusesProperties& ioLayouts)
    : AudioProcessor (ioLayouts),
      stateBuffer (65536, false)
{
}

AudioProcessorKelvane::~AudioProcessorKelvane()
{
    delete oversampler;
    oversampler = nullptr;
}

void AudioProcessorKelvane::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    maximumBlockSize = (int64_t) maximumExpectedSamplesPerBlock;
    updateRequested = true;
}

void AudioProcessorKelvane::releaseResources() {}

void AudioProcessorKelvane::beginBlock (AudioBuffer<float>&, int) {}

void AudioProcessorKelvane::rebuildOversampler (int numChannels)
{
    // Counts halvings: factor 8 runs 8, 4, 2, giving three 2x stages; factor 1 gives none.
    size_t stages = 0;
    for (int factor = oversamplingFactor; factor > 1; factor /= 2)
        ++stages;

    // An oversampler needs channels: a buffer without any leaves the rebuild to a later block.
    if (stages > 0 && numChannels <= 0)
        return;

    // Once this is recorded, processBlock stops rebuilding until oversamplingFactor changes again;
    // the early return above leaves it unchanged, so the next block retries.
    activeOversamplingFactor = (float) oversamplingFactor;

    delete oversampler;
    oversampler = nullptr;

    if (stages == 0)
    {
        // At 1x there is no oversampler, so no latency is reported.
        setLatencySamples (0);
        return;
    }

    oversampler = new dsp::Oversampling<float> ((size_t) numChannels, stages,
                                                dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                true, false);
    // The host block size, clamped to 1..maximumFramesPerBlock, is what initProcessing prepares
    // for, and processBlock cuts longer blocks into pieces of this size.
    oversamplerBlockSize = jlimit ((int64_t) 1, (int64_t) maximumFramesPerBlock, maximumBlockSize);
    oversampler->reset();
    oversampler->initProcessing ((size_t) oversamplerBlockSize);
    setLatencySamples ((int) oversampler->getLatencyInSamples());
}

void AudioProcessorKelvane::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)
{
    ScopedNoDenormals noDenormals;

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if ((int) activeOversamplingFactor != oversamplingFactor)
        rebuildOversampler (numChannels);

    const bool upSampling = oversampler != nullptr;
    // Frames at the processing rate: factor 4 with 512 host samples gives 2048, capped at
    // maximumFramesPerBlock.
    const int numFrames = jmin (maximumFramesPerBlock,
                                (int) std::round ((float) oversamplingFactor * (float) numSamples));

    // Output channels with no matching input start each block cleared.
    for (int channel = ins; channel < outs && channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    // Called before the channel check, so beginBlock runs even for a buffer without channels.
    beginBlock (buffer, numFrames);

    if (numChannels <= 0)
        return;

    const bool stereo = outs >= 2 && numChannels >= 2;

    // A null right channel makes the frame mono.
    auto runFrames = [this] (float* left, float* right, size_t count)
    {
        const bool twoChannels = right != nullptr;

        for (size_t i = 0; i < count; ++i)
        {
            StereoSample in;
            in.left = limitInput (left[i], -30.0f);
            in.right = twoChannels ? limitInput (right[i], -20.0f) : in.left;

            // The counter wraps to 0 once every updateInterval frames. After any update it
            // restarts at 1, so the next periodic update comes close to a full interval later.
            updateCounter = (updateCounter + 1) % updateInterval;
            if (updateRequested.load() || updateCounter == 0)
            {
                updateCounter = 1;
                updateRequested = false;
                updateParameters();
            }

            const StereoSample out = processStereoSample (in);
            left[i] = out.left;
            if (twoChannels)
                right[i] = out.right;
        }
    };

    if (! upSampling)
    {
        // Without an oversampler every host sample is one frame, so the whole
        // buffer is processed however long the host made it.
        runFrames (buffer.getWritePointer (0), stereo ? buffer.getWritePointer (1) : nullptr,
                   (size_t) numSamples);
        return;
    }

    // The oversampler is prepared for the block size it was built with, which a later
    // preparation does not change: longer blocks go through it in pieces of that size.
    const int chunk = (int) oversamplerBlockSize;
    // The oversampler gets only as many channels as both it and the buffer have.
    const auto upChannels = (size_t) jmin (numChannels, (int) oversampler->numChannels);

    for (int start = 0; start < numSamples; start += chunk)
    {
        // Example: a chunk of 512 and 1200 host samples give pieces of 512, 512 and 176.
        const int length = jmin (chunk, numSamples - start);
        dsp::AudioBlock<float> hostBlock (buffer.getArrayOfWritePointers(), upChannels,
                                          (size_t) start, (size_t) length);
        auto upBlock = oversampler->processSamplesUp (hostBlock);

        if (upBlock.getNumSamples() > 0)
            runFrames (upBlock.getChannelPointer (0),
                       stereo && upBlock.getNumChannels() >= 2 ? upBlock.getChannelPointer (1) : nullptr,
                       upBlock.getNumSamples());

        // Down-sampling writes the processed frames back into the same host samples that were
        // read.
        oversampler->processSamplesDown (hostBlock);
    }
}

} // namespace juce
