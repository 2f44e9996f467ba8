/*
 * Tests ParameterSlider, a rotary knob bound to an AudioParameterFloatKelvane through
 * attachToParameter. Its range, step, text and default come from the parameter, vertical drags set
 * the value absolutely, and double-click or ctrl-click return it to the default. Its
 * ValueChangeListener is registered on the bound parameter only, and only while the knob exists.
 * BoundKnob supplies a processor parameter and a knob sized as in the editor, and the MouseGesture
 * helpers send the mouse events.
 */
#include <gtest/gtest.h>

#include "ParameterSlider.h"
#include "QuorrelAudioProcessor.h"
#include "helpers/MouseEvents.h"

#include <memory>
#include <new>

namespace
{
    // Counts sliderValueChanged calls so a test can tell whether a gesture actually moved the
    // value.
    struct ValueChanges : public juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++count; }
        int count = 0;
    };

    // The value box is the slider's first Label child, or null if it has none.
    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    // A knob bound to one of the processor's parameters, laid out as in the editor.
    struct BoundKnob
    {
        explicit BoundKnob (bool blockSize)
        {
            knob.attachToParameter (blockSize ? processor.blockSizeParameter : processor.fadeOffsetParameter);
            knob.setBounds (0, 0, 110, 100);
        }

        // Members are destroyed in reverse order, so the knob goes before the processor holding
        // its parameter and can still unregister from it.
        QuorrelAudioProcessor processor;
        ParameterSlider knob;
    };

    // Horizontally centred in the 110-pixel width and 40 px down, above the value box that starts
    // at y = 80.
    const juce::Point<float> knobCentre (55.0f, 40.0f);
}

TEST (ParameterSlider, TakesRangeStepTextAndDefaultFromItsParameter)
{
    QuorrelAudioProcessor processor;
    juce::AudioParameterFloatKelvane threeNames ("m", "Three", 0.0f, 1.0f, { "a", "b", "c" }, 5);

    struct Case
    {
        juce::AudioParameterFloatKelvane* parameter;
        double maximum, interval;
    };

    // Each parameter comes with the maximum and step its knob should take: 0.25 steps up to 1 for
    // block size, continuous for fade offset, and 0.25 steps up to 0.5 for the three-name
    // parameter.
    const Case cases[] = {
        { processor.blockSizeParameter, 1.0, 0.25 },
        { processor.fadeOffsetParameter, 1.0, 0.0 },
        { &threeNames, 0.5, 0.25 },
    };

    for (const auto& c : cases)
    {
        ParameterSlider knob;
        knob.attachToParameter (c.parameter);
        knob.setBounds (0, 0, 110, 100);

        SCOPED_TRACE (c.parameter->name);
        EXPECT_EQ (knob.parameter, c.parameter);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getMinimum(), 0.0);
        EXPECT_EQ (knob.getMaximum(), c.maximum);
        EXPECT_EQ (knob.getInterval(), c.interval);
        EXPECT_EQ (knob.getValue(), 0.0);

        // 0.31 lies off the block-size steps, so the knob's text must be the parameter's own text
        // for any value passed in.
        for (double v : { 0.0, 0.25, 0.31, 0.5 })
            EXPECT_EQ (knob.getTextFromValue (v), juce::String (c.parameter->valueToText ((float) v)));

        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
        EXPECT_EQ (knob.getDoubleClickReturnValue(), (double) c.parameter->defaultValue);

        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_FALSE (knob.isTextBoxEditable());
        // A 100x20 box under a 110x100 knob sits at x (110 - 100) / 2 = 5 and y 100 - 20 = 80, as
        // the bounds check below expects.
        EXPECT_EQ (knob.getTextBoxWidth(), 100);
        EXPECT_EQ (knob.getTextBoxHeight(), 20);
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xff909090));
        EXPECT_FALSE (knob.getVelocityBasedMode());
        EXPECT_FALSE (knob.getVelocityModeIsSwappable());

        auto* box = valueBoxOf (knob);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (5, 80, 100, 20));
        EXPECT_EQ (box->getText(), juce::String (c.parameter->valueToText (0.0f)));
    }

    ParameterSlider blockSize;
    blockSize.attachToParameter (processor.blockSizeParameter);
    // 0.75 is the fourth block-size step, and the box updates to that step's name after setValue.
    blockSize.setValue (0.75);
    EXPECT_EQ (valueBoxOf (blockSize)->getText(), "8th");
}

TEST (ParameterSlider, DragsAbsolutelyOver250PixelsOr2500WithAltAtTheStart)
{
    struct Case
    {
        bool blockSize;
        double start;
        float dy;
        bool alt;
        double expected;
    };

    // The value moves by -dy / 250 from the start, or -dy / 2500 with alt, clamped to the range.
    // For example, -125 from 0 gives 0.5, -25 with alt gives 0.01, and 30 down from 1 gives 0.88
    // before snapping.
    const Case cases[] = {
        { false, 0.0, -250.0f, false, 1.0 },
        { false, 0.0, -125.0f, false, 0.5 },
        { false, 0.5, 250.0f, false, 0.0 },
        { false, 0.0, -25.0f, true, 0.01 },
        { false, 0.0, -2500.0f, true, 1.0 },
        { true, 0.0, -250.0f, false, 1.0 },
        { true, 0.0, -100.0f, false, 0.5 },  // 0.4 snaps to the nearest step
        { true, 0.0, -80.0f, false, 0.25 },  // 0.32
        { true, 1.0, 30.0f, false, 1.0 },    // 0.88
        { true, 0.0, -400.0f, true, 0.25 },  // 0.16
    };

    for (const auto& c : cases)
    {
        BoundKnob k (c.blockSize);
        k.knob.setValue (c.start, juce::dontSendNotification);

        MouseGesture drag (k.knob, knobCentre, c.alt ? juce::ModifierKeys::altModifier : 0);
        drag.dragBy (0.0f, c.dy / 2.0f);
        drag.dragBy (0.0f, c.dy);
        drag.release();

        EXPECT_NEAR (k.knob.getValue(), c.expected, 1e-9) << c.blockSize << " " << c.dy << " alt " << c.alt;
        // The sensitivity chosen at the press is still in place after release.
        EXPECT_EQ (k.knob.getMouseDragSensitivity(), c.alt ? 2500 : 250);
        EXPECT_EQ (k.knob.getTextFromValue (k.knob.getValue()),
                   juce::String (k.knob.parameter->valueToText ((float) k.knob.getValue())));
    }
}

TEST (ParameterSlider, AltCountsOnlyAsTheDragStarts)
{
    {
        BoundKnob k (false);
        // Alt held at the press and dropped before moving still gives the fine scale: 25 / 2500 =
        // 0.01.
        MouseGesture drag (k.knob, knobCentre, juce::ModifierKeys::altModifier);
        drag.setKeys ({});
        drag.dragBy (0.0f, -25.0f);
        EXPECT_NEAR (k.knob.getValue(), 0.01, 1e-9);
    }
    {
        BoundKnob k (false);
        // Pressed without alt, alt added mid-drag changes nothing: 25 / 250 = 0.1.
        MouseGesture drag (k.knob, knobCentre);
        drag.setKeys (juce::ModifierKeys::altModifier);
        drag.dragBy (0.0f, -25.0f);
        EXPECT_NEAR (k.knob.getValue(), 0.1, 1e-9);
    }
}

TEST (ParameterSlider, DoubleClickOrCtrlClickReturnsToTheDefaultButCtrlShiftDoesNot)
{
    enum class Gesture { doubleClick, ctrlClick, ctrlShiftClick, ctrlAltClick };

    struct Case
    {
        bool blockSize;
        Gesture gesture;
        double expected;
    };

    // Block size defaults to 0.75 and fade offset to 0.31f. Ctrl with shift or alt must leave the
    // 0.25 start alone and send no change.
    const Case cases[] = {
        { true, Gesture::doubleClick, 0.75 },
        { false, Gesture::doubleClick, (double) 0.31f },
        { true, Gesture::ctrlClick, 0.75 },
        { false, Gesture::ctrlClick, (double) 0.31f },
        { true, Gesture::ctrlShiftClick, 0.25 },
        { false, Gesture::ctrlShiftClick, 0.25 },
        { false, Gesture::ctrlAltClick, 0.25 },
    };

    for (const auto& c : cases)
    {
        BoundKnob k (c.blockSize);
        k.knob.setValue (0.25, juce::dontSendNotification);
        ValueChanges changes;
        k.knob.addListener (&changes);

        switch (c.gesture)
        {
            case Gesture::doubleClick:    MouseGesture::doubleClick (k.knob, knobCentre); break;
            case Gesture::ctrlClick:      MouseGesture::click (k.knob, knobCentre, juce::ModifierKeys::ctrlModifier); break;
            case Gesture::ctrlShiftClick:
                MouseGesture::click (k.knob, knobCentre, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
                break;
            case Gesture::ctrlAltClick:
                MouseGesture::click (k.knob, knobCentre, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
                break;
        }

        EXPECT_EQ (k.knob.getValue(), c.expected) << (int) c.gesture;
        // Exactly one notification when the value moves to the default, none when it stays at
        // 0.25.
        EXPECT_EQ (changes.count, c.expected == 0.25 ? 0 : 1) << (int) c.gesture;
        k.knob.removeListener (&changes);
    }
}

TEST (ParameterSlider, ValueBoxOpensNoEditor)
{
    BoundKnob k (true);
    auto* box = valueBoxOf (k.knob);
    ASSERT_NE (box, nullptr);

    EXPECT_FALSE (box->isEditable());
    MouseGesture::click (*box, { 50.0f, 10.0f });
    MouseGesture::doubleClick (*box, { 50.0f, 10.0f });
    EXPECT_EQ (box->getCurrentTextEditor(), nullptr);
    EXPECT_FALSE (box->isBeingEdited());
}

TEST (ParameterSlider, ListenerIsRegisteredWhileBoundAndRemovedWhenTheKnobGoes)
{
    QuorrelAudioProcessor processor;
    auto* parameter = processor.fadeOffsetParameter;

    // Raw aligned storage lets the destroyed knob and its successor share one address; both
    // destructors are called by hand below.
    alignas (ParameterSlider) unsigned char storage[sizeof (ParameterSlider)];

    auto* knob = new (storage) ParameterSlider();
    // A fresh knob's listener starts with changed set, so the test clears it before each
    // notification it checks.
    EXPECT_TRUE (knob->valueChangeListener.changed);
    knob->attachToParameter (parameter);

    knob->valueChangeListener.changed = false;
    parameter->setValueNotifyingHost (0.2f);
    EXPECT_TRUE (knob->valueChangeListener.changed);

    // A listener left behind would now reach the unbound knob built in the same place.
    knob->~ParameterSlider();
    auto* successor = new (storage) ParameterSlider();
    successor->valueChangeListener.changed = false;

    parameter->setValueNotifyingHost (0.4f);
    EXPECT_FALSE (successor->valueChangeListener.changed);

    successor->~ParameterSlider();
}

TEST (ParameterSlider, BindingAgainLeavesOneRegistrationOnTheLastParameter)
{
    QuorrelAudioProcessor processor;
    auto* first = processor.blockSizeParameter;
    auto* other = processor.fadeOffsetParameter;

    // Rebinding to another parameter, then to the same one; the second case shows a repeated bind
    // leaves no extra registration that could outlive the knob.
    for (auto* second : { other, first })
    {
        SCOPED_TRACE (second->name);
        auto knob = std::make_unique<ParameterSlider>();
        knob->attachToParameter (first);
        knob->attachToParameter (second);
        EXPECT_EQ (knob->parameter, second);

        auto& changed = knob->valueChangeListener.changed;

        changed = false;
        second->setValueNotifyingHost (0.5f);
        EXPECT_TRUE (changed);

        if (second != first)
        {
            changed = false;
            first->setValueNotifyingHost (0.25f);
            EXPECT_FALSE (changed);
        }

        // A registration left behind would now call into the freed knob.
        knob.reset();
        // Both parameters notify after the knob is gone, and no listener may be reached.
        first->setValueNotifyingHost (1.0f);
        other->setValueNotifyingHost (1.0f);
    }
}

TEST (ParameterSlider, UnboundKnobKeepsJucesDefaultsAndGoesQuietly)
{
    auto knob = std::make_unique<ParameterSlider>();

    EXPECT_EQ (knob->parameter, nullptr);
    EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    // Unbound, the knob keeps juce::Slider's own range and text; only the rotary style is set.
    EXPECT_EQ (knob->getMaximum(), juce::Slider().getMaximum());
    EXPECT_EQ (knob->getTextFromValue (3.0), juce::Slider().getTextFromValue (3.0));

    // Destroying an unbound knob must not unregister from any parameter.
    knob.reset();
}

TEST (ValueChangeListener, RecordsValueChangesOnlyNotGestures)
{
    // Starts true; only parameterValueChanged sets it, while parameterGestureChanged leaves it
    // alone.
    ValueChangeListener listener;
    EXPECT_TRUE (listener.changed);

    listener.changed = false;
    listener.parameterGestureChanged (0, true);
    EXPECT_FALSE (listener.changed);

    listener.parameterValueChanged (0, 0.5f);
    EXPECT_TRUE (listener.changed);
}
