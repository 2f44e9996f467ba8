#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Someone at the X display, outside the host: sees where windows are and what they show,
// and works the pointer, whose events the X server delivers to whichever window lies under it.
// It has its own connection to the display that DISPLAY names. The pointer actions serve
// the host's message loop afterwards, so that the windows under the pointer handle them.
class DesktopUser
{
public:
    DesktopUser();
    ~DesktopUser();

    // What a DAW does first thing on Linux, before anything connects to the display: makes Xlib
    // safe for the threads that use it (the plug-in's and the host's) and reports X errors instead
    // of letting Xlib end the process (a window manager's missing atoms cause some).
    static void prepareProcess();

    // False when the display can't be reached or has no XTest extension for pointer input.
    bool isReady() const;

    // A window's area on the screen.
    juce::Rectangle<int> getScreenBounds (unsigned long window) const;
    // Whether the window's parent is the root window.
    bool isTopLevel (unsigned long window) const;
    // The mapped windows inside a window, each followed by those inside it.
    std::vector<unsigned long> getDescendants (unsigned long window) const;
    // The innermost window at a point of the screen: the one that gets a click there.
    unsigned long getWindowAt (juce::Point<int> screenPosition) const;

    // What the window shows, its children included, as opaque ARGB pixels.
    juce::Image capture (unsigned long window) const;

    void movePointer (juce::Point<int> screenPosition);
    void click (juce::Point<int> screenPosition);
    // Presses at one point, moves to the other in even steps and lets go there.
    void drag (juce::Point<int> from, juce::Point<int> to, int steps);

private:
    void sendButton (bool pressed);
    void serve (int milliseconds);

    void* display = nullptr;
    bool hasXTest = false;

    JUCE_DECLARE_NON_COPYABLE (DesktopUser)
};
