/*
 * Keeps a process context that always reports playing with valid tempo, signature and musical
 * positions, and moves it forward by sample counts.
 */
#include "Transport.h"

#include <cmath>

Transport::Transport (double sampleRate, double tempo, int numerator, int denominator)
{
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                    | Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kProjectTimeMusicValid
                    | Vst::ProcessContext::kBarPositionValid;
    context.sampleRate = sampleRate;
    context.tempo = tempo;
    context.timeSigNumerator = numerator;
    context.timeSigDenominator = denominator;
}

void Transport::advance (int numSamples)
{
    context.projectTimeSamples += numSamples;

    // Positions are in quarter notes. At 48000 Hz and 120 bpm, 24000 samples give 1.0. In 3/4 a
    // bar is 3 quarters, so 7.5 gives a bar start of 6.
    const double quartersPerBar = 4.0 * context.timeSigNumerator / context.timeSigDenominator;
    context.projectTimeMusic = (double) context.projectTimeSamples / context.sampleRate * context.tempo / 60.0;
    context.barPositionMusic = std::floor (context.projectTimeMusic / quartersPerBar) * quartersPerBar;
}
