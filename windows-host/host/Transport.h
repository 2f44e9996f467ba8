#pragma once

#include "Vst3Sdk.h"

// A host's transport, playing from the start of the song at a fixed tempo and time signature:
// the process context for each block, advanced by the block's length afterwards.
class Transport
{
public:
    Transport (double sampleRate, double tempo, int numerator, int denominator);

    Vst::ProcessContext* getContext() { return &context; }

    void advance (int numSamples);

private:
    Vst::ProcessContext context {};
};
