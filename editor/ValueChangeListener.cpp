/*
 * Any value change sets the changed flag; gestures are ignored.
 */
#include "ValueChangeListener.h"

ValueChangeListener::~ValueChangeListener() = default;

void ValueChangeListener::parameterValueChanged (int, float)
{
    changed = true;
}

void ValueChangeListener::parameterGestureChanged (int, bool)
{
}
