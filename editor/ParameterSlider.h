#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "AudioParameterFloatKelvane.h"
#include "ValueChangeListener.h"

// A rotary knob for one parameter: range, step, value text and double-click
// value come from the parameter. The knob never writes the parameter itself.
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider();
    ~ParameterSlider() override;

    void resized() override;

    // Binds the knob to the parameter, in place of any it was bound to before.
    void attachToParameter (juce::AudioParameterFloatKelvane* p);

    juce::AudioParameterFloatKelvane* parameter = nullptr;
    ValueChangeListener valueChangeListener;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
