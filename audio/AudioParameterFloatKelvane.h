#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace juce
{

// The maker's host parameter: a plain 0..1 float to the host, with display
// information from which valueToText makes the text the host and the knob show.
class AudioParameterFloatKelvane : public AudioParameterFloat
{
public:
    // Continuous parameter, shown as a duration (display mode 13).
    AudioParameterFloatKelvane (const String& parameterID, const String& parameterName,
                                float minimum, float maximum, float defaultNormalisedValue,
                                const std::string& unit);

    // Mode parameter: 0..1 divided evenly among the named modes (display mode 10).
    AudioParameterFloatKelvane (const String& parameterID, const String& parameterName,
                                float minimum, float maximum, const std::vector<std::string>& names,
                                int count);

    ~AudioParameterFloatKelvane() override;

    std::string valueToText (float v) const;
    static std::string durationToText (double seconds);

    void setUnitLabel (const std::string& newLabel);
    int modeIndexForValue (float v) const;
    int getModeIndex() const;

    int getNumModes() const { return numModes; }
    std::vector<std::string> getModeNames() const { return modeNames; }
    float getDefaultNormalisedValue() const { return defaultValue; }
    int getDisplayMode() const { return displayMode; }

    int displayMode = 0;
    float defaultValue = 0.0f;
    int numModes = 0;
    float minimumValue = 0.0f;
    float maximumValue = 1.0f;
    std::vector<std::string> modeNames;
    String unitLabel;

private:
    AudioParameterFloatKelvane (const String& parameterID, const String& parameterName, float defaultValue);
    static float modeDefault (int count);
    void finishConstruction (float defaultNormalisedValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioParameterFloatKelvane)
};

} // namespace juce
