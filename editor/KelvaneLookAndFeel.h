#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// The editor's look: flat buttons with a hard shadow, the fonts, and the knob face.
class KelvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KelvaneLookAndFeel();
    ~KelvaneLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getLabelFont (juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    void drawRotaryTicks (juce::Graphics& g, juce::Slider& slider, float rotaryStartAngle, float rotaryEndAngle,
                          double R, double T, double cx, double cy, double L, bool shadowPass);

    // Colour zones of each knob's value arc, keyed by the knob's address (low 32 bits);
    // inner key: the proportion of the sweep at which a zone ends.
    std::map<int, std::map<float, juce::Colour>> arcColours;
    float fontSize = 18.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneLookAndFeel)
};
