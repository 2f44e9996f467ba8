/*
 * Shows two knobs and three mode buttons for the processor, reading its parameters back on a 33 ms
 * timer and writing through parameters and atomic flags. Knob drags reach the host through
 * sliderValueChanged; button clicks flip the matching flag through modeFlag, keep the two speed
 * modes exclusive and mirror all flags back into the buttons. Each change sets updateRequested on
 * the processor. The look and feel is set on the editor and is cleared before the editor goes.
 */
#include "QuorrelAudioProcessorEditor.h"

#include <cstdio>

namespace
{
    // Room for each header line; snprintf truncates anything longer.
    constexpr int headerTextBufferSize = 256;
}

// modeButtons lists the buttons in the index order modeFlag uses: 0 noise and clicks, 1 half
// speed, 2 quarter speed.
QuorrelAudioProcessorEditor::QuorrelAudioProcessorEditor (QuorrelAudioProcessor& p)
    : AudioProcessorEditor (p),
      modeButtons { &noiseAndClicksButton, &halfSpeedButton, &quarterSpeedButton },
      audioProcessor (p)
{
    // Lays the buttons out, mirrors the mode flags into them and requests an update.
    setSize (370, 230);

    const int knobY = (int) (layoutTop + 10.0f);
    blockSizeSlider.setBounds ((int) (layoutLeft + buttonWidth + 5.0f), knobY, 110, 100);
    fadeOffsetSlider.setBounds ((int) (layoutLeft + buttonWidth + 90.0f), knobY, 110, 100);

    blockSizeSlider.attachToParameter (audioProcessor.blockSizeParameter);
    fadeOffsetSlider.attachToParameter (audioProcessor.fadeOffsetParameter);

    // Listening starts only after attaching, so nothing attachToParameter does to a knob's value
    // reaches sliderValueChanged and the host.
    blockSizeSlider.addListener (this);
    fadeOffsetSlider.addListener (this);

    noiseAndClicksButton.setButtonText ("Noise & Clicks");
    halfSpeedButton.setButtonText ("Half Speed");
    halfSpeedButton.setTooltip ("Use this to check high frequency content");
    quarterSpeedButton.setButtonText ("Quarter Speed");
    quarterSpeedButton.setTooltip ("Use this to check very high frequency content");

    for (auto* button : modeButtons)
    {
        button->setToggleable (true);
        addAndMakeVisible (button);
        button->addListener (this);
    }

    addAndMakeVisible (blockSizeSlider);
    addAndMakeVisible (fadeOffsetSlider);

    // Children without a look and feel of their own draw with this one.
    setLookAndFeel (&editorLookAndFeel);

    startTimer (33);
}

QuorrelAudioProcessorEditor::~QuorrelAudioProcessorEditor()
{
    stopTimer();
    // Cleared before the editorLookAndFeel member is destroyed after this body, so no component is
    // left using it.
    setLookAndFeel (nullptr);
}

std::atomic<bool>& QuorrelAudioProcessorEditor::modeFlag (size_t index)
{
    if (index == 0)
        return audioProcessor.noiseAndClicksEnabled;

    // Any index other than 0 and 1 selects the quarter-speed flag.
    return index == 1 ? audioProcessor.halfSpeedEnabled : audioProcessor.quarterSpeedEnabled;
}

void QuorrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101820));

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (textHeight);
    drawParameterName (g, blockSizeSlider);
    drawParameterName (g, fadeOffsetSlider);

    g.setColour (juce::Colour (0xff000000));
    // The header strip is painted after the names, so it covers any part of them reaching into it.
    g.fillRect (0, 0, getWidth(), (int) (textHeight + 11.0f));

    char text[headerTextBufferSize] = {};

    std::snprintf (text, sizeof (text), "version %d - %s", QUORREL_BUILD_NUMBER, JucePlugin_ManufacturerWebsite);
    g.setColour (juce::Colour (0xff707880));
    g.setFont (12.5f);
    g.drawFittedText (juce::String::fromUTF8 (text), 7, 27, getWidth() - 7, (int) textHeight,
                      juce::Justification::centred, 1);

    std::snprintf (text, sizeof (text), "%s", "Kelvane's Quorrel");
    g.setColour (juce::Colour (0xffd0d0d0));
    g.setFont (textHeight);
    g.drawFittedText (juce::String::fromUTF8 (text), 7, 6, getWidth() - 7, (int) textHeight,
                      juce::Justification::centred, 1);
}

void QuorrelAudioProcessorEditor::drawParameterName (juce::Graphics& g, ParameterSlider& slider)
{
    if (slider.parameter == nullptr)
        return;

    // Each name sits 10 px above its knob's top, 16 px high, across the knob's width.
    g.drawFittedText (slider.parameter->name, slider.getX(), slider.getY() - 10, slider.getWidth(), 16,
                      juce::Justification::centred, 1);
}

void QuorrelAudioProcessorEditor::resized()
{
    for (size_t i = 0; i < modeButtons.size(); ++i)
        modeButtons[i]->setBounds ((int) layoutLeft, (int) ((buttonHeight + buttonGap) * (float) i + layoutTop),
                                   (int) buttonWidth, (int) buttonHeight);

    // nullptr matches no button, so only the mirroring of flags into buttons and the update
    // request run after each layout.
    static_cast<juce::Button::Listener*> (this)->buttonClicked (nullptr);
}

void QuorrelAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        if (modeButtons[i] != button)
            continue;

        // A click never toggles a button by itself: it still shows the mode as it was.
        const bool shown = modeButtons[i]->getToggleState();
        modeFlag (i) = ! shown;

        // Turning one speed mode on turns the other off; noise and clicks stays independent.
        // Example: half speed on, quarter clicked: shown is false, so quarter goes on and half
        // off, and the loop below shows both.
        if (! shown)
        {
            if (i == 1)
                audioProcessor.quarterSpeedEnabled = false;
            else if (i == 2)
                audioProcessor.halfSpeedEnabled = false;
        }
    }

    // Every button shows its flag rather than its own state, without notifying listeners again.
    for (size_t j = 0; j < modeButtons.size(); ++j)
        modeButtons[j]->setToggleState (modeFlag (j).load(), juce::dontSendNotification);

    audioProcessor.updateRequested = true;
}

void QuorrelAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    // Only ParameterSlider knobs with a bound parameter are written; any other slider is ignored.
    auto* knob = dynamic_cast<ParameterSlider*> (slider);

    if (knob == nullptr || knob->parameter == nullptr)
        return;

    // The knob's value is handed over unscaled as the parameter's new value.
    knob->parameter->setValueNotifyingHost ((float) knob->getValue());
    audioProcessor.updateRequested = true;
}

void QuorrelAudioProcessorEditor::timerCallback()
{
    updateSlidersFromParameters();
    // Repaints the whole editor on every tick.
    repaint();
}

void QuorrelAudioProcessorEditor::updateSlidersFromParameters()
{
    // dontSendNotification keeps these updates from reaching sliderValueChanged and writing back
    // to the host.
    blockSizeSlider.setValue (audioProcessor.blockSizeParameter->get(), juce::dontSendNotification);
    fadeOffsetSlider.setValue (audioProcessor.fadeOffsetParameter->get(), juce::dontSendNotification);
}
