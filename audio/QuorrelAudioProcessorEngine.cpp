#include "QuorrelAudioProcessor.h"

// Tempo grid and slow-listening engine.

int QuorrelAudioProcessor::getBlockLengthInSamples()
{
    return 0;
}

StereoSample QuorrelAudioProcessor::processSlowSample (StereoSample input)
{
    return input;
}
