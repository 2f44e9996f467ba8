/*
 * Declares the plug-in's editor, which listens to its own knobs and buttons and also runs as a
 * timer. User edits arrive through sliderValueChanged and buttonClicked, while timerCallback and
 * updateSlidersFromParameters carry parameter changes back into the knobs. The buttons are also
 * held in modeButtons, and the private modeFlag turns an index into a reference to an atomic flag.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "KelvaneLookAndFeel.h"
#include "ParameterSlider.h"
#include "QuorrelAudioProcessor.h"

#include <vector>

// The plug-in's fixed 370 x 230 window: three mode buttons, two knobs and a header.
// The buttons mirror the processor's mode flags; a timer copies the parameters into the knobs.
class QuorrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Slider::Listener,
                                    public juce::Button::Listener,
                                    public juce::Timer
{
public:
    explicit QuorrelAudioProcessorEditor (QuorrelAudioProcessor& p);
    ~QuorrelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    void drawParameterName (juce::Graphics& g, ParameterSlider& slider);
    void updateSlidersFromParameters();

    juce::TextButton noiseAndClicksButton;
    juce::TextButton halfSpeedButton;
    juce::TextButton quarterSpeedButton;
    std::vector<juce::Button*> modeButtons;
    ParameterSlider blockSizeSlider;
    ParameterSlider fadeOffsetSlider;
    QuorrelAudioProcessor& audioProcessor;
    // It is declared after the buttons and knobs, so it is destroyed before them; any of them
    // still using it must be detached from it before the destructor ends.
    KelvaneLookAndFeel editorLookAndFeel;
    float layoutLeft = 15.0f;
    float layoutTop = 70.0f;
    float textHeight = 14.0f;
    float buttonWidth = 140.0f;
    float buttonHeight = 35.0f;
    float buttonGap = 15.0f;

private:
    std::atomic<bool>& modeFlag (size_t index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorrelAudioProcessorEditor)
};
