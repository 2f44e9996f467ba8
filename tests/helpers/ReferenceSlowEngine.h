#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <math.h>
#include <memory>
#include <vector>

#include "StereoSample.h"

// A plain, step-by-step model of the tempo grid and the half/quarter-speed engine, kept
// apart from the processor's code: its own rings, its own copies of the grains and its own
// oversamplers built with the same arguments. Tests run it next to the processor and expect
// the same output, sample for sample.
//
// Beyond the straight steps it models the processor's answers where no length follows:
// a tempo that is not a positive finite number counts as 120 bpm, a numerator below 1 as 4;
// a cycle shorter than one sample or longer than maxLength samples is no length; with no
// length the rings keep their size, and before any rings exist the input passes unchanged.
class ReferenceSlowEngine
{
public:
    static constexpr int maxLength = 1 << 20;

    ReferenceSlowEngine()
    {
        for (int grain = 0; grain < 2; ++grain)
        {
            half[grain] = makeOversampler (1);
            quarter[grain] = makeOversampler (2);
        }
    }

    // What the processor's prepareToPlay does to the engine.
    void prepareToPlay() { locked = false; }

    // The grid step of one engine sample: returns the cycle length (0 for none) and
    // updates the phase and the wrap flag.
    int blockLength (const juce::AudioPlayHead* playHead, double hostSampleRate,
                     float blockSizeValue, float fadeOffsetValue)
    {
        if (playHead == nullptr)
            return 0;

        const auto info = playHead->getPosition();

        if (! info.hasValue())
            return 0;

        double bpm = 120.0;
        int numerator = 4;
        double ppq = 0.0;

        if (info->getBpm().hasValue())
            bpm = *info->getBpm();
        if (info->getTimeSignature().hasValue())
            numerator = info->getTimeSignature()->numerator;
        if (info->getPpqPosition().hasValue())
            ppq = *info->getPpqPosition();

        if (hostSampleRate > 999.0 && hostSampleRate < 10000000001.0)
            sampleRate = hostSampleRate;

        double quartersPerSecond = bpm / 60.0;
        if (std::isnan (quartersPerSecond) || std::isinf (quartersPerSecond) || quartersPerSecond <= 0.0)
            quartersPerSecond = 2.0;

        if (numerator < 1)
            numerator = 4;

        const float rateAsFloat = (float) (1.0 * sampleRate);
        const double perBeat = (double) rateAsFloat / quartersPerSecond;
        const double perSubdivision = perBeat / (double) numerator;

        int mode = (int) roundf (4.0f * blockSizeValue);
        if (mode < 0 || mode > 4)
            mode = 0;

        double length = 0.0;
        double cycles = 0.0;

        if (mode == 0)      { length = perBeat * 4.0;        cycles = ppq * 0.25; }
        else if (mode == 1) { length = perSubdivision * 8.0; cycles = ppq * 0.125 * numerator; }
        else if (mode == 2) { length = perSubdivision * 4.0; cycles = ppq * 0.25 * numerator; }
        else if (mode == 3) { length = perSubdivision * 2.0; cycles = ppq * 0.5 * numerator; }
        else                { length = perSubdivision;       cycles = ppq * numerator; }

        const float lowest = logf (0.00010001f);
        const float highest = logf (0.20001f);
        const float offsetSeconds = expf ((highest - lowest) * fadeOffsetValue + lowest);

        const double x = cycles + (double) offsetSeconds * quartersPerSecond;
        const double phase = x - std::floor (x);
        wrapped = phase < 0.25 && lastPhase > 0.75;
        lastPhase = phase;

        if (std::isnan (length) || length < 1.0 || length > (double) maxLength)
            return 0;

        return (int) length;
    }

    // One engine sample: the frame after the Noise & Clicks stage in, the engine's frame out.
    StereoSample process (StereoSample in, const juce::AudioPlayHead* playHead, double hostSampleRate,
                          float blockSizeValue, float fadeOffsetValue, bool quarterSpeed)
    {
        const int len = blockLength (playHead, hostSampleRate, blockSizeValue, fadeOffsetValue);

        if (position == 0)
        {
            if (len >= 1 && (ringLength == 0 || std::abs (ringLength - len) > 50))
            {
                ringLength = len;

                for (int ch = 0; ch < 2; ++ch)
                {
                    ringA[ch].assign ((size_t) len, 0.0f);
                    ringB[ch].assign ((size_t) len, 0.0f);
                }

                grainBReady = false;
                locked = false;
            }

            if (ringLength == 0)
                return in;

            render (ringA, grainA, quarterSpeed ? *quarter[0] : *half[0]);
        }

        const int n = ringLength;
        const int middle = n / 2;
        position = (position + 1) % n;

        if (wrapped && ! locked)
        {
            locked = true;
            position = 0;
        }

        if (position == middle)
        {
            render (ringB, grainB, quarterSpeed ? *quarter[1] : *half[1]);
            grainBReady = true;
        }

        const int p = position;
        ringA[0][(size_t) p] = in.left;
        ringA[1][(size_t) p] = in.right;
        ringB[0][(size_t) ((p + middle) % n)] = in.left;
        ringB[1][(size_t) ((p + middle) % n)] = in.right;

        const double f = (double) p / (double) n;
        double weightA, weightB;

        if (f < 0.5)
        {
            weightA = std::min (1.0, 2.0 * f);
            weightB = std::min (1.0, 2.0 * (0.5 - f));
        }
        else
        {
            weightA = std::min (1.0, 2.0 * (1.0 - f));
            weightB = std::min (1.0, 2.0 * (f - 0.5));
        }

        const int m = (int) grainA[0].size();
        const int mB = (int) grainB[0].size();
        const int h = middle + p;
        float out[2] = { 0.0f, 0.0f };

        for (int ch = 0; ch < 2; ++ch)
        {
            const std::vector<float>& x = grainA[(size_t) ch];
            const std::vector<float>& y = grainB[(size_t) ch];

            if (quarterSpeed)
            {
                const int q = m / 4;

                if (p + 3 * q >= m)
                    return { 0.0f, 0.0f };

                float sumA = x[(size_t) p];
                for (int t = 1; t < 4; ++t)
                    sumA = sumA + x[(size_t) (p + t * q)];

                const float gainA = sqrtf ((float) (weightA * 0.5));
                const float a = (float) ((double) sumA * (double) gainA);
                out[ch] = a;

                if (grainBReady)
                {
                    const int qB = mB / 4;
                    float sumB = y[(size_t) (h % mB)];
                    for (int t = 1; t < 4; ++t)
                        sumB = sumB + y[(size_t) ((h + t * qB) % mB)];

                    const float gainB = sqrtf ((float) (weightB * 0.5));
                    out[ch] = (float) ((double) sumB * (double) gainB + (double) a);
                }
            }
            else
            {
                const float gainA = sqrtf ((float) (weightA * 0.7070000171661377));
                const float a = (float) ((double) (x[(size_t) p] + x[(size_t) (p + m / 2)]) * (double) gainA);
                out[ch] = a;

                if (grainBReady)
                {
                    const float sumB = y[(size_t) (h % mB)] + y[(size_t) ((h + mB / 2) % mB)];
                    const float gainB = sqrtf ((float) (weightB * 0.707));
                    out[ch] = (float) ((double) sumB * (double) gainB + (double) a);
                }
            }
        }

        return { out[0], out[1] };
    }

    int position = 0;
    int ringLength = 0;
    bool locked = false;
    bool wrapped = false;
    bool grainBReady = false;
    double lastPhase = 0.0;
    double sampleRate = 96000.0;

private:
    using Oversampler = juce::dsp::Oversampling<float>;

    static std::unique_ptr<Oversampler> makeOversampler (size_t stages)
    {
        return std::make_unique<Oversampler> (2, stages, Oversampler::filterHalfBandFIREquiripple, false, false);
    }

    // Up-samples a whole ring on a freshly reset oversampler and keeps a copy of the result.
    static void render (std::vector<float> (&ring)[2], std::vector<float> (&grain)[2], Oversampler& oversampler)
    {
        const size_t n = ring[0].size();
        float* channels[] = { ring[0].data(), ring[1].data() };

        oversampler.reset();
        oversampler.initProcessing (n);
        const auto up = oversampler.processSamplesUp (juce::dsp::AudioBlock<float> (channels, 2, n));

        for (size_t ch = 0; ch < 2; ++ch)
            grain[ch].assign (up.getChannelPointer (ch), up.getChannelPointer (ch) + up.getNumSamples());
    }

    std::unique_ptr<Oversampler> half[2], quarter[2];
    std::vector<float> ringA[2], ringB[2], grainA[2], grainB[2];
};
