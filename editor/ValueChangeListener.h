#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Registered by a knob with its parameter: records that the parameter changed.
// Called on the audio thread for host automation, hence the atomic flag.
class ValueChangeListener : public juce::AudioProcessorParameter::Listener
{
public:
    ~ValueChangeListener() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    std::atomic<bool> changed { true };
};
