#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// A virtual X display (Xvfb) of this process's own: started on a free display number and
// named in DISPLAY, so that everything opened afterwards in the process (JUCE, the plug-in)
// uses it. It stops with the object, and with the process should that end first.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    // Starts the server and waits until it accepts connections; false, with the reason, when it can't.
    bool start (juce::String& error);
    void stop();

    bool isRunning() const { return server > 0; }

    // The display's name, such as ":3".
    juce::String getName() const { return name; }

private:
    pid_t server = -1;
    juce::String name;
    juce::File log;

    JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
};
