#include "QuorrelAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Tempo grid and slow-listening engine.

namespace
{
    using Oversampler = juce::dsp::Oversampling<float>;

    // Up-samples the whole ring into a grain. An oversampler whose buffers could not be
    // allocated is left unusable by JUCE, so it is dropped and made anew at its next render.
    bool renderGrain (Oversampler*& oversampler, size_t numStages, juce::AudioBuffer<float>& ring,
                      juce::dsp::AudioBlock<float>& grain) noexcept
    {
        try
        {
            if (oversampler == nullptr)
                oversampler = QuorrelAudioProcessor::createGrainOversampler (numStages);

            oversampler->reset();
            oversampler->initProcessing ((size_t) ring.getNumSamples());
            grain = oversampler->processSamplesUp (juce::dsp::AudioBlock<float> (ring));
            return true;
        }
        catch (...)
        {
            delete oversampler;
            oversampler = nullptr;
            return false;
        }
    }
}

juce::dsp::Oversampling<float>* QuorrelAudioProcessor::createGrainOversampler (size_t numStages)
{
    return new Oversampler (2, numStages, Oversampler::filterHalfBandFIREquiripple, false, false);
}

int QuorrelAudioProcessor::getBlockLengthInSamples()
{
    auto* head = getPlayHead();

    if (head == nullptr)
        return 0;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return 0;

    double bpm = 120.0;
    int numerator = 4;
    double ppq = 0.0;

    if (const auto hostBpm = position->getBpm())
        bpm = *hostBpm;

    if (const auto signature = position->getTimeSignature())
        numerator = signature->numerator;

    if (const auto hostPpq = position->getPpqPosition())
        ppq = *hostPpq;

    const double sampleRate = getSampleRate();

    if (sampleRate > 999.0 && sampleRate < 10000000001.0)
        lastSampleRate = sampleRate;

    // A tempo or a numerator from which no length follows counts as not given.
    double beatsPerSecond = bpm / 60.0;

    if (! (beatsPerSecond > 0.0 && std::isfinite (beatsPerSecond)))
        beatsPerSecond = 120.0 / 60.0;

    if (numerator < 1)
        numerator = 4;

    const double rate = (double) (float) ((double) oversamplingFactor * lastSampleRate);
    samplesPerBeat = rate / beatsPerSecond;
    samplesPerSubdivision = samplesPerBeat / (double) numerator;

    const double n = (double) numerator;
    double length = 0.0;
    double cycles = 0.0;

    switch (juce::jlimit (0, 4, blockSizeParameter->getModeIndex()))
    {
        case 0:  length = samplesPerBeat * 4.0;         cycles = ppq * 0.25;      break;
        case 1:  length = samplesPerSubdivision * 8.0;  cycles = ppq * 0.125 * n; break;
        case 2:  length = samplesPerSubdivision * 4.0;  cycles = ppq * 0.25 * n;  break;
        case 3:  length = samplesPerSubdivision * 2.0;  cycles = ppq * 0.5 * n;   break;
        default: length = samplesPerSubdivision;        cycles = ppq * n;         break;
    }

    const float v = fadeOffsetParameter->get();
    fadeOffsetSeconds = std::exp ((std::log (0.20001f) - std::log (0.00010001f)) * v + std::log (0.00010001f));

    const double x = cycles + (double) fadeOffsetSeconds * beatsPerSecond;
    beatPhase = x - std::floor (x);
    phaseWrapped = beatPhase < 0.25 && previousBeatPhase > 0.75;
    previousBeatPhase = beatPhase;

    if (! (length >= 1.0 && length <= (double) maximumBlockLength))
        return 0;

    return (int) length;
}

StereoSample QuorrelAudioProcessor::processSlowSample (StereoSample input)
{
    // Without rings (no usable length yet, or their memory could not be had) the input passes.
    auto dropRings = [this]
    {
        recordBufferA = juce::AudioBuffer<float>();
        recordBufferB = juce::AudioBuffer<float>();
        slowBlockA = {};
        slowBlockB = {};
        grainBReady = false;
        cycleSynced = false;
        cyclePosition = 0;
    };

    const int length = getBlockLengthInSamples();

    if (cyclePosition == 0)
    {
        // No usable length keeps the rings as they are.
        if (length > 0 && (lastBlockLength == 0 || std::abs (lastBlockLength - length) > 50))
        {
            lastBlockLength = length;

            try
            {
                recordBufferA.clear();
                recordBufferA.setSize (2, length);
                recordBufferB.clear();
                recordBufferB.setSize (2, length);
            }
            catch (...)
            {
                dropRings();
                return input;
            }

            grainBReady = false;
            cycleSynced = false;
        }

        if (recordBufferA.getNumSamples() == 0)
            return input;

        const bool quarter = quarterSpeedEnabled.load();

        if (! renderGrain (quarter ? oversampler4xA : oversampler2xA, quarter ? 2 : 1, recordBufferA, slowBlockA))
        {
            dropRings();
            return input;
        }
    }

    const int n = recordBufferA.getNumSamples();
    const int half = n / 2;
    cyclePosition = (cyclePosition + 1) % n;

    if (phaseWrapped && ! cycleSynced.load())
    {
        cycleSynced = true;
        cyclePosition = 0;
    }

    if (cyclePosition == half)
    {
        const bool quarter = quarterSpeedEnabled.load();

        if (! renderGrain (quarter ? oversampler4xB : oversampler2xB, quarter ? 2 : 1, recordBufferB, slowBlockB))
        {
            dropRings();
            return input;
        }

        grainBReady = true;
    }

    const int p = cyclePosition;
    recordBufferA.setSample (0, p, input.left);
    recordBufferA.setSample (1, p, input.right);
    recordBufferB.setSample (0, (p + half) % n, input.left);
    recordBufferB.setSample (1, (p + half) % n, input.right);

    const double f = (double) p / (double) n;
    const double wA = std::min (1.0, 2.0 * (f < 0.5 ? f : 1.0 - f));
    const double wB = std::min (1.0, 2.0 * (f < 0.5 ? 0.5 - f : f - 0.5));

    const int m = (int) slowBlockA.getNumSamples();
    const int mB = (int) slowBlockB.getNumSamples();
    const int h = half + p;
    float result[2];

    if (quarterSpeedEnabled.load())
    {
        const int q = m / 4;

        if (p + 3 * q >= m)
            return { 0.0f, 0.0f };

        const int qB = mB / 4;
        const float gA = std::sqrt ((float) (wA * 0.5));
        const float gB = std::sqrt ((float) (wB * 0.5));

        for (int channel = 0; channel < 2; ++channel)
        {
            const float* x = slowBlockA.getChannelPointer ((size_t) channel);
            const float sA = ((x[p] + x[p + q]) + x[p + 2 * q]) + x[p + 3 * q];
            const float a = (float) ((double) sA * (double) gA);

            if (grainBReady)
            {
                const float* y = slowBlockB.getChannelPointer ((size_t) channel);
                const float sB = ((y[h % mB] + y[(h + qB) % mB]) + y[(h + 2 * qB) % mB]) + y[(h + 3 * qB) % mB];
                result[channel] = (float) ((double) sB * (double) gB + (double) a);
            }
            else
            {
                result[channel] = a;
            }
        }
    }
    else
    {
        // Grain A's constant is 0.707 in single precision, grain B's in double.
        const float gA = std::sqrt ((float) (wA * (double) 0.707f));
        const float gB = std::sqrt ((float) (wB * 0.707));

        for (int channel = 0; channel < 2; ++channel)
        {
            const float* x = slowBlockA.getChannelPointer ((size_t) channel);
            const float a = (float) ((double) (x[p] + x[p + m / 2]) * (double) gA);

            if (grainBReady)
            {
                const float* y = slowBlockB.getChannelPointer ((size_t) channel);
                result[channel] = (float) ((double) (y[h % mB] + y[(h + mB / 2) % mB]) * (double) gB + (double) a);
            }
            else
            {
                result[channel] = a;
            }
        }
    }

    return { result[0], result[1] };
}
