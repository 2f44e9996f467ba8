#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

#include "HostedEditorWindow.h"
#include "HostPlayHead.h"

// One plug-in instance loaded from a VST3 bundle, driven as a DAW drives it.
// Everything but process() belongs on JUCE's message thread.
class HostedPlugin
{
public:
    // What the bundle's factory says about the plug-in class.
    struct ClassInfo
    {
        juce::String name;
        juce::String vendor;
        juce::String version;
        juce::String category;
    };

    // One parameter as the host lists it.
    struct Parameter
    {
        juce::String name;
        juce::String label;
        float defaultValue = 0.0f;
        float value = 0.0f;
        juce::String text;
        bool isBypass = false;
        bool automatable = false;
    };

    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::PluginDescription& description);
    ~HostedPlugin();

    ClassInfo getClassInfo() const;

    // Bus layouts: asked for and set while the plug-in is not prepared (a prepared one is released first).
    bool supportsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);
    bool setLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);
    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    // Sets up processing and activates the plug-in.
    void prepare (double sampleRate, int maximumBlockSize);
    void release();
    bool isPrepared() const { return prepared; }

    // The transport the play head reports; a playing transport moves on with every block.
    HostPlayHead& getPlayHead() { return playHead; }
    void setTransport (const HostPlayHead::Transport& transport) { playHead.setTransport (transport); }
    void setNoPosition() { playHead.setNoPosition(); }
    // Gives the plug-in no play head at all, or the host's own back.
    void setPlayHeadAttached (bool attached);

    // Processes one block in place; the buffer's channels are the plug-in's buses' channels.
    // Refuses (false) when not prepared or when the buffer has too few channels.
    bool process (juce::AudioBuffer<float>& buffer);

    // The plug-in component's own state bytes, without the host's wrapping.
    juce::MemoryBlock getState();
    // Restores component state bytes as a host restores a project: component, then controller.
    void setState (const juce::MemoryBlock& state);

    std::vector<Parameter> getParameters() const;
    int getNumParameters() const;
    // The text the plug-in gives for a value of a parameter, as a host asks for it.
    juce::String getParameterText (int index, float value, int maximumLength = 128) const;
    float getParameterValue (int index) const;
    // Sets a parameter as host automation does: the plug-in gets it with the next block.
    void setParameter (int index, float value);
    int getBypassParameterIndex() const;

    // Opens the plug-in's editor in a top-level window of the host; null when it gives none.
    // Close it (delete it) before the plug-in goes.
    std::unique_ptr<HostedEditorWindow> openEditor();

    int getLatencySamples() const;
    double getTailLengthSeconds() const;

    juce::AudioPluginInstance& getInstance() { return *instance; }

private:
    juce::AudioProcessorParameter* parameterAt (int index) const;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    HostPlayHead playHead;
    juce::MidiBuffer midi;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};
