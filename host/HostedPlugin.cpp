/*
 * Wraps one loaded plug-in instance with a `prepared` flag, so layout changes and destruction call
 * `releaseResources` only on a prepared instance, and `process` refuses to run on an unprepared
 * one. Each processed block passes the `midi` member, clears it afterwards, and then moves the
 * shared `playHead` on. State goes in and out as the bare component bytes: they are unwrapped
 * from, or wrapped into, the XML-in-binary envelope named by the two tags. Parameter calls by
 * index go through `parameterAt`, so an index out of range reads as a default and writes nothing.
 */
#include "HostedPlugin.h"

namespace
{
    // How JUCE's VST3 hosting wraps the plug-in's own state.
    const char* const hostStateTag = "VST3PluginState";
    const char* const componentStateTag = "IComponent";

    // Builds a layout of exactly one input bus and one output bus, so only single-bus layouts are
    // ever asked for or set.
    juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input,
                                                  const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }
}

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> pluginInstance,
                            const juce::PluginDescription& pluginDescription)
    : instance (std::move (pluginInstance)),
      description (pluginDescription)
{
    // The play head is attached from the start, so the plug-in sees a transport from its first
    // block; `setPlayHeadAttached` can take it away later.
    instance->setPlayHead (&playHead);
    // Fixed at single precision, which matches `process` taking only float buffers.
    instance->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
}

HostedPlugin::~HostedPlugin()
{
    // Release comes before the reset so that a prepared instance gets `releaseResources` before it
    // is destroyed; on an unprepared one it does nothing.
    release();
    instance.reset();
}

HostedPlugin::ClassInfo HostedPlugin::getClassInfo() const
{
    return { description.name, description.manufacturerName, description.version, description.category };
}

bool HostedPlugin::supportsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    // Even asking about a layout leaves the plug-in unprepared, so `prepare` must be called again
    // before `process` will succeed.
    release();
    return instance->checkBusesLayoutSupported (makeLayout (input, output));
}

bool HostedPlugin::setLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    release();
    return instance->setBusesLayout (makeLayout (input, output));
}

int HostedPlugin::getNumInputChannels() const { return instance->getTotalNumInputChannels(); }
int HostedPlugin::getNumOutputChannels() const { return instance->getTotalNumOutputChannels(); }

void HostedPlugin::prepare (double sampleRate, int maximumBlockSize)
{
    instance->prepareToPlay (sampleRate, maximumBlockSize);
    // This flag gates both `process` and `release`.
    prepared = true;
}

void HostedPlugin::release()
{
    if (prepared)
        instance->releaseResources();

    // Cleared whether or not anything was released, so a second call does nothing.
    prepared = false;
}

void HostedPlugin::setPlayHeadAttached (bool attached)
{
    instance->setPlayHead (attached ? &playHead : nullptr);
}

bool HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    // The buffer must have a channel for every input and output channel of the buses.
    if (! prepared || buffer.getNumChannels() < juce::jmax (getNumInputChannels(), getNumOutputChannels()))
        return false;

    // The same `midi` buffer is handed in every block and cleared afterwards, so events left in it
    // by one block never reach the next.
    instance->processBlock (buffer, midi);
    midi.clear();
    // The play head advances only after the block, so during `processBlock` the plug-in sees the
    // position of the block's start.
    playHead.advance (buffer.getNumSamples(), instance->getSampleRate());
    return true;
}

juce::MemoryBlock HostedPlugin::getState()
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    juce::MemoryBlock componentState;

    // When the host state is not XML-in-binary, or has no component child, `componentState` stays
    // empty and an empty block is returned.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName (componentStateTag))
            componentState.fromBase64Encoding (component->getAllSubText());

    return componentState;
}

void HostedPlugin::setState (const juce::MemoryBlock& state)
{
    // Builds the same envelope that `getState` unwraps: a root element holding one child whose
    // text is the bytes in base64.
    juce::XmlElement xml (hostStateTag);
    xml.createNewChildElement (componentStateTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
}

juce::AudioProcessorParameter* HostedPlugin::parameterAt (int index) const
{
    const auto& parameters = instance->getParameters();
    // Rejects negative indices and any index at or past the end; with two parameters, both -1 and
    // 2 give null.
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
}

std::vector<HostedPlugin::Parameter> HostedPlugin::getParameters() const
{
    std::vector<Parameter> result;

    for (auto* p : instance->getParameters())
    {
        Parameter info;
        info.name = p->getName (1024);
        info.label = p->getLabel();
        info.defaultValue = p->getDefaultValue();
        info.value = p->getValue();
        // The text is asked for at the current value, so it matches `info.value`.
        info.text = p->getText (info.value, 1024);
        // A pointer comparison; when the plug-in has no bypass parameter, no entry is marked.
        info.isBypass = p == instance->getBypassParameter();
        info.automatable = p->isAutomatable();
        result.push_back (info);
    }

    return result;
}

int HostedPlugin::getNumParameters() const
{
    return instance->getParameters().size();
}

juce::String HostedPlugin::getParameterText (int index, float value, int maximumLength) const
{
    if (auto* p = parameterAt (index))
        return p->getText (value, maximumLength);

    return {};
}

float HostedPlugin::getParameterValue (int index) const
{
    if (auto* p = parameterAt (index))
        return p->getValue();

    return 0.0f;
}

void HostedPlugin::setParameter (int index, float value)
{
    if (auto* p = parameterAt (index))
    {
        // The set is wrapped in a one-step gesture, as a host's automation write would be.
        p->beginChangeGesture();
        p->setValueNotifyingHost (value);
        p->endChangeGesture();
    }
}

int HostedPlugin::getBypassParameterIndex() const
{
    // `indexOf` gives -1 when there is no bypass parameter or it is not in the list.
    return instance->getParameters().indexOf (instance->getBypassParameter());
}

std::unique_ptr<HostedEditorWindow> HostedPlugin::openEditor()
{
    auto window = std::make_unique<HostedEditorWindow> (*instance, description.name);
    // A window whose editor did not open is destroyed here, and the caller gets null.
    return window->isOpen() ? std::move (window) : nullptr;
}

int HostedPlugin::getLatencySamples() const
{
    return instance->getLatencySamples();
}

double HostedPlugin::getTailLengthSeconds() const
{
    return instance->getTailLengthSeconds();
}
