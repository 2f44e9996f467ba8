#include "ParameterSlider.h"

ParameterSlider::ParameterSlider()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

ParameterSlider::~ParameterSlider()
{
    if (parameter != nullptr)
        parameter->removeListener (&valueChangeListener);
}

void ParameterSlider::resized()
{
    juce::Slider::resized();
}

void ParameterSlider::attachToParameter (juce::AudioParameterFloatKelvane* p)
{
    // Listens to one parameter only: the previous one keeps no registration.
    if (parameter != nullptr)
        parameter->removeListener (&valueChangeListener);

    parameter = p;

    setSliderStyle (juce::Slider::RotaryVerticalDrag);

    // Set before the range, so that the first text shown is already the parameter's.
    textFromValueFunction = [this] (double v)
    {
        return juce::String::fromUTF8 (parameter->valueToText ((float) v).c_str());
    };

    double maximum = 1.0;
    double interval = 0.0;

    // A mode parameter needs two names and two modes to make a range.
    if (p->displayMode == 10 && p->modeNames.size() > 1 && p->numModes > 1)
    {
        const auto names = (double) p->modeNames.size();
        maximum = (names - 1.0) / (double) (p->numModes - 1);
        interval = maximum / (names - 1.0);
    }
    else if (p->numModes > 1)
    {
        interval = 1.0 / (double) (p->numModes - 1);
    }

    setRange (0.0, maximum, interval);

    setTextBoxStyle (juce::Slider::TextBoxBelow, true, 100, 20);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff909090));

    // No key may swap into velocity mode: Alt keeps its meaning for fine dragging.
    setVelocityModeParameters (0.05, 1, 0.1, false);
    setVelocityBasedMode (false);

    onDragStart = [this]
    {
        setMouseDragSensitivity (juce::ModifierKeys::currentModifiers.isAltDown() ? 2500 : 250);
    };

    setDoubleClickReturnValue (true, (double) p->defaultValue, juce::ModifierKeys::ctrlModifier);

    p->addListener (&valueChangeListener);
}
