#include "HalfBandUpsampler.h"

#include <algorithm>

HalfBandUpsampler::HalfBandUpsampler (int stageIndex)
{
    // The arguments juce::dsp::Oversampling gives this stage's design.
    const auto transitionWidth = 0.12f * (stageIndex == 0 ? 0.5f : 1.0f);
    const auto stopband = -70.0f + 8.0f * (float) stageIndex;
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth,
                                                                                                       stopband);
    const auto* fir = coefficients->getRawCoefficients();
    const auto size = (int) coefficients->getFilterOrder() + 1;

    // A half-band design has an odd length whose half is odd: JUCE's stage reads only its
    // even coefficients and the centre one.
    jassert (size % 2 == 1 && (size / 2) % 2 == 1);

    historyLength = size / 2;

    for (int k = 0; k < historyLength; k += 2)
        taps.push_back (fir[k]);

    centreTap = fir[historyLength];
}

void HalfBandUpsampler::process (const float* input, float* output, int first, int last) const noexcept
{
    constexpr int chunk = 64;
    float sums[chunk];

    const int numTaps = (int) taps.size();
    const int centreDelay = (historyLength - 1) / 2;

    for (int start = first; start < last; start += chunk)
    {
        const int count = std::min (chunk, last - start);
        const float* x = input + start;

        for (int k = 0; k < count; ++k)
            sums[k] = 0.0f;

        // Each output's sum runs over the taps in order; the outputs of a chunk are
        // independent of each other and go side by side.
        for (int t = 0; t < numTaps; ++t)
        {
            const float c = taps[(size_t) t];
            const float* older = x - historyLength + t;
            const float* newer = x - t;

            for (int k = 0; k < count; ++k)
                sums[k] += (2.0f * older[k] + 2.0f * newer[k]) * c;
        }

        const float* centre = x - centreDelay;
        float* y = output + 2 * start;

        for (int k = 0; k < count; ++k)
        {
            y[2 * k] = sums[k];
            y[2 * k + 1] = 2.0f * centre[k] * centreTap;
        }
    }
}
