#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

// The play head the test host gives a plug-in: it reports the transport that a test
// set, and moves it on after each block while it plays, as a DAW's transport does.
class HostPlayHead : public juce::AudioPlayHead
{
public:
    struct Transport
    {
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
        double ppqPosition = 0.0;
        juce::int64 timeInSamples = 0;
        bool playing = true;
    };

    // Reports this transport from the next block on.
    void setTransport (const Transport& newTransport);

    // Reports no position at all, as a host whose transport is unavailable.
    void setNoPosition();

    bool hasPosition() const;
    Transport getTransport() const;

    // Moves a playing transport on by one block.
    void advance (int numSamples, double sampleRate);

    juce::Optional<PositionInfo> getPosition() const override;

private:
    mutable std::mutex lock;
    Transport transport;
    bool positionAvailable = true;
};
