#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// One 2x stage of the grain up-sampler: the half-band equiripple FIR that
// juce::dsp::Oversampling<float> builds for the stage with this index when made with
// maximum quality off, computed with the same coefficients and the same operations in the
// same order, so that every output has the same bits.
//
// Started from silence, JUCE's stage keeps the doubled inputs in a delay line and gives for
// input i the outputs 2i and 2i + 1:
//     y[2i]     = 0 + (2x[i - s] + 2x[i]) c0 + (2x[i - s + 1] + 2x[i - 1]) c1 + ...   (in this order)
//     y[2i + 1] = 2x[i - (s - 1) / 2] · centre
// with s = getHistoryLength() and x at negative indices zero. The outputs for i depend only
// on x[i - s] .. x[i], so they can be computed for any range of i, in any order.
class HalfBandUpsampler
{
public:
    explicit HalfBandUpsampler (int stageIndex);

    // Inputs before the newest that an output pair depends on.
    int getHistoryLength() const noexcept { return historyLength; }

    // Writes the outputs 2i and 2i + 1 for every input i in [first, last) into output.
    // input[i - getHistoryLength()] must be readable for i = first.
    void process (const float* input, float* output, int first, int last) const noexcept;

private:
    std::vector<float> taps;  // the even coefficients up to the centre
    float centreTap = 0.0f;
    int historyLength = 0;
};
