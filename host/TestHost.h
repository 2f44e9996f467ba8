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

    // Loads the bundle's first plug-in class; null, with the reason in error, on failure.
    std::unique_ptr<HostedPlugin> load (const juce::File& bundle, juce::String& error,
                                        double initialSampleRate = 44100.0, int initialBlockSize = 512);

    // Serves the message loop (timers, asynchronous calls, windows) for a while.
    static void runMessageLoop (int milliseconds);

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::VST3PluginFormat format;

    JUCE_DECLARE_NON_COPYABLE (TestHost)
};
