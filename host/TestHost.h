#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

#include "HostedPlugin.h"

// A minimal VST3 host for tests: finds the plug-in classes in a bundle and loads them
// as a DAW does. Create it, and use what it loads, on the thread that runs JUCE's
// message loop (it starts JUCE's message manager there if nothing else has).
class TestHost
{
public:
    TestHost();
    ~TestHost();

    // The plug-in classes the bundle's factory offers.
    std::vector<juce::PluginDescription> describe (const juce::File& bundle);

    // The plug-in classes of every bundle in the folders where VST3 plug-ins are installed
    // (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3), as a DAW's scan finds them.
    std::vector<juce::PluginDescription> scanInstalled();

    // Loads the bundle's first plug-in class; null, with the reason in error, on failure.
    std::unique_ptr<HostedPlugin> load (const juce::File& bundle, juce::String& error,
                                        double initialSampleRate = 44100.0, int initialBlockSize = 512);

    // Loads a plug-in class that describe() or scanInstalled() gave.
    std::unique_ptr<HostedPlugin> load (const juce::PluginDescription& description, juce::String& error,
                                        double initialSampleRate = 44100.0, int initialBlockSize = 512);

    // Serves the message loop (timers, asynchronous calls, windows) for a while.
    static void runMessageLoop (int milliseconds);

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::VST3PluginFormat format;

    JUCE_DECLARE_NON_COPYABLE (TestHost)
};
