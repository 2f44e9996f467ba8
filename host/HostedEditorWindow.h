#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A plug-in's editor opened as a Linux DAW opens it: JUCE's VST3 hosting attaches the plug-in's
// view to a native X11 window inside a top-level window of the host, and serves the file
// descriptors and timers that the plug-in registers (the host's Linux::IRunLoop) from the host's
// message loop. Open, use and close it on the message thread, while the plug-in is loaded.
class HostedEditorWindow
{
public:
    // Opens the window; isOpen() is false when the plug-in gives no editor.
    HostedEditorWindow (juce::AudioPluginInstance& plugin, const juce::String& title);

    // Closes the window and the plug-in's view, as a DAW does when the user closes it.
    ~HostedEditorWindow();

    bool isOpen() const { return window != nullptr; }

    // The X11 id of the top-level window.
    unsigned long getNativeWindow() const;

    // The editor's area inside the window, as the host laid it out from the view's size.
    juce::Rectangle<int> getEditorBounds() const;

    // Asks the plug-in's view for another size, as a host does when its window is dragged.
    void requestEditorSize (int width, int height);

private:
    class Window;

    std::unique_ptr<Window> window;
    juce::AudioProcessorEditor* editor = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HostedEditorWindow)
};
