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
    bool renderOnOversampler (Oversampler*& oversampler, size_t numStages, juce::AudioBuffer<float>& ring,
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

QuorrelAudioProcessor::Transport QuorrelAudioProcessor::readTransport() const
{
    Transport transport;
    auto* head = getPlayHead();

    if (head == nullptr)
        return transport;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return transport;

    transport.given = true;

    if (const auto hostBpm = position->getBpm())
        transport.bpm = *hostBpm;

    if (const auto signature = position->getTimeSignature())
        transport.numerator = signature->numerator;

    if (const auto hostPpq = position->getPpqPosition())
        transport.ppq = *hostPpq;

    return transport;
}

int QuorrelAudioProcessor::getBlockLengthInSamples()
{
    return getBlockLength (readTransport(), false);
}

int QuorrelAudioProcessor::getBlockLength (const Transport& transport, bool reuseFadeOffset)
{
    if (! transport.given)
        return 0;

    const double sampleRate = getSampleRate();

    if (sampleRate > 999.0 && sampleRate < 10000000001.0)
        lastSampleRate = sampleRate;

    // A tempo or a numerator from which no length follows counts as not given.
    double beatsPerSecond = transport.bpm / 60.0;

    if (! (beatsPerSecond > 0.0 && std::isfinite (beatsPerSecond)))
        beatsPerSecond = 120.0 / 60.0;

    const int numerator = transport.numerator < 1 ? 4 : transport.numerator;

    const double rate = (double) (float) ((double) oversamplingFactor * lastSampleRate);
    samplesPerBeat = rate / beatsPerSecond;
    samplesPerSubdivision = samplesPerBeat / (double) numerator;

    const double n = (double) numerator;
    const double ppq = transport.ppq;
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

    // The same value gives the same time: it is worked out again only when it changes.
    const float v = fadeOffsetParameter->get();

    if (! reuseFadeOffset || ! (v == fadeOffsetValueUsed))
    {
        fadeOffsetSecondsForValue = std::exp ((std::log (0.20001f) - std::log (0.00010001f)) * v + std::log (0.00010001f));
        fadeOffsetValueUsed = v;
    }

    fadeOffsetSeconds = fadeOffsetSecondsForValue;

    const double x = cycles + (double) fadeOffsetSeconds * beatsPerSecond;
    beatPhase = x - std::floor (x);
    phaseWrapped = beatPhase < 0.25 && previousBeatPhase > 0.75;
    previousBeatPhase = beatPhase;

    if (! (length >= 1.0 && length <= (double) maximumBlockLength))
        return 0;

    return (int) length;
}

void QuorrelAudioProcessor::beginBlock (juce::AudioBuffer<float>& buffer, int numFrames)
{
    framesLeftInBlock = buffer.getNumChannels() > 0 ? numFrames : 0;
    blockTransportRead = false;

    // Memory the engine has let go of goes back on the release thread. Without one, or when
    // it falls behind, it is given back here at a pace that keeps each block's share small,
    // whatever sizings came before.
    const auto budget = retiredBytesPerFrame * (size_t) std::max (0, numFrames);
    grainBuilderA.releaseRetired (budget);
    grainBuilderB.releaseRetired (budget);
}

StereoSample QuorrelAudioProcessor::processSlowSample (StereoSample input)
{
    return runSlowEngine (input, false);
}

bool QuorrelAudioProcessor::sizeRings (int length)
{
    ringsRendering = grainRendering;

    try
    {
        if (ringsRendering == GrainRendering::wholeRing)
        {
            recordBufferA.clear();
            recordBufferA.setSize (2, length);
            recordBufferB.clear();
            recordBufferB.setSize (2, length);
            return true;
        }

        grainBuilderA.allocate (length);
        grainBuilderB.allocate (length);
    }
    catch (...)
    {
        return false;
    }

    // The rings live in the builders, which follow every write to them.
    float* ringA[] = { grainBuilderA.getRingChannel (0), grainBuilderA.getRingChannel (1) };
    float* ringB[] = { grainBuilderB.getRingChannel (0), grainBuilderB.getRingChannel (1) };
    recordBufferA = juce::AudioBuffer<float> (ringA, 2, length);
    recordBufferB = juce::AudioBuffer<float> (ringB, 2, length);
    return true;
}

void QuorrelAudioProcessor::dropRings()
{
    // The memory for the rings or a grain could not be had. Without rings the input passes,
    // until a sizing is tried again.
    recordBufferA = juce::AudioBuffer<float>();
    recordBufferB = juce::AudioBuffer<float>();
    slowBlockA = {};
    slowBlockB = {};
    slowBlockAHeld = 0;
    slowBlockBHeld = 0;
    slowBlockAOverlay = nullptr;
    slowBlockBOverlay = nullptr;
    grainBuilderA.release();
    grainBuilderB.release();
    grainBReady = false;
    cycleSynced = false;
    cyclePosition = 0;
    sizingRefused = true;
    samplesSinceSizingTry = 0;
}

bool QuorrelAudioProcessor::renderGrain (bool grainA, bool quarter)
{
    auto& grain = grainA ? slowBlockA : slowBlockB;
    auto& held = grainA ? slowBlockAHeld : slowBlockBHeld;
    auto& overlay = grainA ? slowBlockAOverlay : slowBlockBOverlay;

    if (ringsRendering == GrainRendering::progressive)
    {
        const auto rendered = (grainA ? grainBuilderA : grainBuilderB).render (quarter ? 4 : 2);
        grain = rendered.block;
        held = rendered.held;
        overlay = rendered.overlay;
        return true;
    }

    overlay = nullptr;

    const bool done = grainA ? renderOnOversampler (quarter ? oversampler4xA : oversampler2xA, quarter ? 2 : 1, recordBufferA, grain)
                             : renderOnOversampler (quarter ? oversampler4xB : oversampler2xB, quarter ? 2 : 1, recordBufferB, grain);
    held = (int) grain.getNumSamples();
    return done;
}

StereoSample QuorrelAudioProcessor::runSlowEngine (StereoSample input, bool transportOfBlock)
{
    int length = 0;

    if (grainRendering == GrainRendering::progressive && transportOfBlock)
    {
        if (! blockTransportRead)
        {
            blockTransport = readTransport();
            blockTransportRead = true;
        }

        length = getBlockLength (blockTransport, true);
    }
    else
    {
        length = getBlockLengthInSamples();
    }

    if (cyclePosition == 0)
    {
        // No usable length keeps the rings as they are.
        bool size = length > 0 && (lastBlockLength == 0 || std::abs (lastBlockLength - length) > 50);

        if (sizingRefused)
        {
            // Without rings every call is a cycle start: a refused sizing is tried again a
            // cycle's length of samples after the last try, and once the memory let go of has
            // gone back, so that a try never gives it back itself.
            samplesSinceSizingTry = std::min (samplesSinceSizingTry + 1, lastBlockLength);
            size = length > 0 && samplesSinceSizingTry == lastBlockLength
                && grainBuilderA.getRetiredBytes() == 0 && grainBuilderB.getRetiredBytes() == 0;
        }

        if (size)
        {
            lastBlockLength = length;

            if (! sizeRings (length))
            {
                dropRings();
                return input;
            }

            sizingRefused = false;
            grainBReady = false;
            cycleSynced = false;
        }

        if (recordBufferA.getNumSamples() == 0)
            return input;

        if (! renderGrain (true, quarterSpeedEnabled.load()))
        {
            dropRings();
            return input;
        }
    }

    const bool progressive = ringsRendering == GrainRendering::progressive;
    const int n = recordBufferA.getNumSamples();
    const int half = n / 2;
    cyclePosition = (cyclePosition + 1) % n;

    if (phaseWrapped && ! cycleSynced.load())
    {
        cycleSynced = true;
        cyclePosition = 0;

        // From here ring B is written from index half on until its render.
        if (progressive)
            grainBuilderB.noteFinalBelow (half);
    }

    if (cyclePosition == half)
    {
        if (! renderGrain (false, quarterSpeedEnabled.load()))
        {
            dropRings();
            return input;
        }

        grainBReady = true;
    }

    const int p = cyclePosition;
    const int indexB = (p + half) % n;
    recordBufferA.setSample (0, p, input.left);
    recordBufferA.setSample (1, p, input.right);
    recordBufferB.setSample (0, indexB, input.left);
    recordBufferB.setSample (1, indexB, input.right);

    if (progressive)
    {
        grainBuilderA.noteWrite (p);
        grainBuilderB.noteWrite (indexB);
        grainBuilderA.work();
        grainBuilderB.work();
    }

    const double f = (double) p / (double) n;
    const double wA = std::min (1.0, 2.0 * (f < 0.5 ? f : 1.0 - f));
    const double wB = std::min (1.0, 2.0 * (f < 0.5 ? 0.5 - f : f - 0.5));

    const int m = (int) slowBlockA.getNumSamples();
    const int mB = (int) slowBlockB.getNumSamples();
    const int h = half + p;
    float result[2];

    // The part of a grain still read from the other slot after an early render, if any.
    const auto overlayOf = [] (const GrainBuilder::Overlay* overlay) -> const GrainBuilder::Overlay*
    {
        return overlay != nullptr && ! overlay->isEmpty() ? overlay : nullptr;
    };

    const auto* overlayA = overlayOf (slowBlockAOverlay);
    const auto* overlayB = overlayOf (slowBlockBOverlay);

    const auto tapsOf = [] (const juce::dsp::AudioBlock<float>& grain, int held, const GrainBuilder::Overlay* overlay,
                            int channel, const int* indices, float* taps, int count)
    {
        // Rare: only while an early render's copies are pending. Said so, the compiler keeps
        // the steady reading below as lean as it was with a grain of one span.
        if (__builtin_expect (overlay != nullptr, 0))
        {
            for (int t = 0; t < count; ++t)
                taps[t] = GrainBuilder::sampleOf (grain, held, overlay, channel, indices[t]);

            return;
        }

        // A grain's samples from its held count on are zeros.
        const float* samples = grain.getChannelPointer ((size_t) channel);

        for (int t = 0; t < count; ++t)
            taps[t] = indices[t] < held ? samples[indices[t]] : 0.0f;
    };

    if (quarterSpeedEnabled.load())
    {
        const int q = m / 4;

        if (p + 3 * q >= m)
            return { 0.0f, 0.0f };

        const int indicesA[] = { p, p + q, p + 2 * q, p + 3 * q };
        const float gA = std::sqrt ((float) (wA * 0.5));

        for (int channel = 0; channel < 2; ++channel)
        {
            float x[4];
            tapsOf (slowBlockA, slowBlockAHeld, overlayA, channel, indicesA, x, 4);
            const float sA = ((x[0] + x[1]) + x[2]) + x[3];
            result[channel] = (float) ((double) sA * (double) gA);
        }

        if (grainBReady)
        {
            const int qB = mB / 4;
            const int indicesB[] = { h % mB, (h + qB) % mB, (h + 2 * qB) % mB, (h + 3 * qB) % mB };
            const float gB = std::sqrt ((float) (wB * 0.5));

            for (int channel = 0; channel < 2; ++channel)
            {
                float y[4];
                tapsOf (slowBlockB, slowBlockBHeld, overlayB, channel, indicesB, y, 4);
                const float sB = ((y[0] + y[1]) + y[2]) + y[3];
                result[channel] = (float) ((double) sB * (double) gB + (double) result[channel]);
            }
        }
    }
    else
    {
        // Grain A's constant is 0.707 in single precision, grain B's in double.
        const int indicesA[] = { p, p + m / 2 };
        const float gA = std::sqrt ((float) (wA * (double) 0.707f));

        for (int channel = 0; channel < 2; ++channel)
        {
            float x[2];
            tapsOf (slowBlockA, slowBlockAHeld, overlayA, channel, indicesA, x, 2);
            result[channel] = (float) ((double) (x[0] + x[1]) * (double) gA);
        }

        if (grainBReady)
        {
            const int indicesB[] = { h % mB, (h + mB / 2) % mB };
            const float gB = std::sqrt ((float) (wB * 0.707));

            for (int channel = 0; channel < 2; ++channel)
            {
                float y[2];
                tapsOf (slowBlockB, slowBlockBHeld, overlayB, channel, indicesB, y, 2);
                result[channel] = (float) ((double) (y[0] + y[1]) * (double) gB + (double) result[channel]);
            }
        }
    }

    return { result[0], result[1] };
}
