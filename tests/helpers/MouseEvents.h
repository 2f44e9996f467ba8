#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse gestures sent through a component's own mouse callbacks, as JUCE's peer would
// deliver them, with the global modifier state set the way a real event sets it.
class MouseGesture
{
public:
    MouseGesture (juce::Component& target, juce::Point<float> start, juce::ModifierKeys keys = {},
                  int numberOfClicks = 1)
        : component (target), downPosition (start), lastPosition (start),
          downTime (juce::Time::getCurrentTime()), clicks (numberOfClicks)
    {
        setKeys (keys);
        component.mouseDown (event (start));
    }

    void dragTo (juce::Point<float> position)
    {
        lastPosition = position;
        dragged = true;
        component.mouseDrag (event (position));
    }

    void dragBy (float dx, float dy) { dragTo (downPosition + juce::Point<float> (dx, dy)); }

    // Changes the keys held from now on (not those the gesture started with).
    void setKeys (juce::ModifierKeys keys)
    {
        juce::ModifierKeys::currentModifiers = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
    }

    // JUCE's mouse-up carries the modifiers as they were before the button went up;
    // a second click's mouse-up is followed by the double-click callback.
    void release()
    {
        const auto up = event (lastPosition);
        component.mouseUp (up);

        if (clicks == 2)
            component.mouseDoubleClick (up);

        juce::ModifierKeys::currentModifiers = {};
        released = true;
    }

    ~MouseGesture()
    {
        if (! released)
            release();
    }

    static void click (juce::Component& target, juce::Point<float> at, juce::ModifierKeys keys = {})
    {
        MouseGesture (target, at, keys).release();
    }

    static void doubleClick (juce::Component& target, juce::Point<float> at)
    {
        click (target, at);
        MouseGesture (target, at, {}, 2).release();
    }

private:
    juce::MouseEvent event (juce::Point<float> position) const
    {
        const auto mods = juce::ModifierKeys::currentModifiers;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component,
                                 juce::Time::getCurrentTime(), downPosition, downTime, clicks, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPosition, lastPosition;
    juce::Time downTime;
    int clicks;
    bool dragged = false;
    bool released = false;
};
