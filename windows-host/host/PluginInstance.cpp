/*
 * Builds one plug-in instance the way a host does, drives its processing, and tears it down. The
 * constructor takes the factory's first audio-effect class and initialises the component. It then
 * gets the processor, creates and initialises the controller, hands it the component handler,
 * links the connection points and copies the component's state to the controller. Any failure
 * stops the build early and leaves the later pointers null. prepare starts processing and release
 * stops it; the destructor calls release and then undoes the build in reverse.
 */
#include "PluginInstance.h"

#include <cstring>
#include <thread>

namespace
{
    // The returned pointer carries a reference of its own that the caller must release. The result
    // is null when the object is null or lacks the interface.
    template <typename Interface>
    Interface* queryInterface (Steinberg::FUnknown* object)
    {
        void* result = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, &result) != Steinberg::kResultOk)
            return nullptr;

        return static_cast<Interface*> (result);
    }

    // Releases a held reference and nulls the pointer, so calling it again does nothing.
    template <typename Interface>
    void releaseAndClear (Interface*& object)
    {
        if (object != nullptr)
            object->release();

        object = nullptr;
    }
}

// owned takes over the reference each new HostObject starts with, so the IPtr does not add
// another.
PluginInstance::PluginInstance (PluginModule& module)
    : host (Steinberg::owned (new HostApplication())),
      handler (Steinberg::owned (new ComponentHandler()))
{
    auto* factory = module.getFactory();

    if (factory == nullptr)
        return;

    // Only the first class in the audio-effect category is used; the loop stops there whether or
    // not creation succeeds.
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;

        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
            && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* object = nullptr;

            if (factory->createInstance (info.cid, Vst::IComponent::iid, &object) == Steinberg::kResultOk)
                component = static_cast<Vst::IComponent*> (object);

            break;
        }
    }

    // When the component is missing or refuses to initialise, the build stops here and isValid
    // reports false.
    if (component == nullptr || component->initialize (host) != Steinberg::kResultOk)
        return;

    // processor may stay null, and prepare and processBlock then refuse to run.
    processor = queryInterface<Vst::IAudioProcessor> (component);

    Steinberg::TUID controllerId {};
    void* object = nullptr;

    if (component->getControllerClassId (controllerId) != Steinberg::kResultOk
        || factory->createInstance (controllerId, Vst::IEditController::iid, &object) != Steinberg::kResultOk)
        return;

    auto* created = static_cast<Vst::IEditController*> (object);

    // A controller that fails to initialise is released at once and never stored, so the
    // destructor never terminates it.
    if (created->initialize (host) != Steinberg::kResultOk)
    {
        created->release();
        return;
    }

    controller = created;
    // From here on, the controller's edits and restart requests reach the handler.
    controller->setComponentHandler (handler);

    componentConnection = queryInterface<Vst::IConnectionPoint> (component);
    controllerConnection = queryInterface<Vst::IConnectionPoint> (controller);

    // The two directions are linked only when both sides offer a connection point.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }

    // The controller learns the component's current state, as after a project load. The stream is
    // rewound so the controller reads from the first byte the component wrote.
    Steinberg::MemoryStream stream;

    if (component->getState (&stream) == Steinberg::kResultOk)
    {
        stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);
    }
}

PluginInstance::~PluginInstance()
{
    // Processing stops and the component deactivates before anything is disconnected or
    // terminated.
    release();

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    releaseAndClear (componentConnection);
    releaseAndClear (controllerConnection);

    if (controller != nullptr)
    {
        // The handler is detached before terminate, so the controller reports nothing more to it.
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }

    releaseAndClear (controller);
    releaseAndClear (processor);

    if (component != nullptr)
        component->terminate();

    releaseAndClear (component);
}

bool PluginInstance::prepare (double rate, int maximumBlockSize, int numChannels)
{
    if (processor == nullptr)
        return false;

    // Realtime mode and 32-bit float samples, matching what processBlock sends.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, rate };

    if (processor->setupProcessing (setup) != Steinberg::kResultOk)
        return false;

    // Any count other than 1 asks for stereo, so numChannels 2 and 6 both give kStereo.
    Vst::SpeakerArrangement arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;

    if (processor->setBusArrangements (&arrangement, 1, &arrangement, 1) != Steinberg::kResultTrue)
        return false;

    // Only the first audio bus in each direction is switched on before activation.
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    if (component->setActive (true) != Steinberg::kResultOk)
        return false;

    // active is set before the outcome of setProcessing is known, so release deactivates the
    // component even when setProcessing fails.
    active = true;
    sampleRate = rate;

    processing = processor->setProcessing (true) == Steinberg::kResultOk;
    return processing;
}

void PluginInstance::release()
{
    // Processing stops before deactivation, and clearing the flags makes a second call do nothing.
    if (processing)
        processor->setProcessing (false);

    if (active)
        component->setActive (false);

    processing = false;
    active = false;
}

Steinberg::tresult PluginInstance::process (const std::vector<std::vector<float>>& input,
                                            std::vector<std::vector<float>>& output,
                                            Vst::IParameterChanges* changes, Vst::ProcessContext* context)
{
    Steinberg::tresult result = Steinberg::kResultFalse;
    // A fresh thread runs each block, and join waits for it, so result and the referenced buffers
    // outlive the work.
    std::thread audioThread ([&] { result = processBlock (input, output, changes, context); });
    audioThread.join();
    return result;
}

Steinberg::tresult PluginInstance::processBlock (const std::vector<std::vector<float>>& input,
                                                 std::vector<std::vector<float>>& output,
                                                 Vst::IParameterChanges* changes, Vst::ProcessContext* context)
{
    // Input and output need the same channel count, and an empty input has no first channel to
    // take the block length from.
    if (processor == nullptr || input.empty() || input.size() != output.size())
        return Steinberg::kInvalidArgument;

    // The copy gives the plug-in writable input pointers without touching the caller's const
    // buffers.
    std::vector<std::vector<float>> inputCopy (input);
    std::vector<float*> inputPointers, outputPointers;

    for (size_t channel = 0; channel < input.size(); ++channel)
    {
        inputPointers.push_back (inputCopy[channel].data());
        outputPointers.push_back (output[channel].data());
    }

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = (Steinberg::int32) input.size();
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.numChannels = (Steinberg::int32) output.size();
    outputBus.channelBuffers32 = outputPointers.data();

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    // The block length comes from the first input channel, so every channel, output included, must
    // hold at least that many samples.
    data.numSamples = (Steinberg::int32) input.front().size();
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;
    data.processContext = context;

    return processor->process (data);
}

std::vector<char> PluginInstance::saveState()
{
    Steinberg::MemoryStream stream;

    // Returns an empty vector when there is no component or it fails to write its state.
    if (component == nullptr || component->getState (&stream) != Steinberg::kResultOk)
        return {};

    return std::vector<char> (stream.getData(), stream.getData() + stream.getSize());
}

bool PluginInstance::restoreState (const std::vector<char>& state)
{
    if (component == nullptr || controller == nullptr)
        return false;

    // Both streams read the same copy, each with its own position, so the component and the
    // controller both start at the first byte.
    std::vector<char> copy (state);
    Steinberg::MemoryStream componentStream (copy.data(), (Steinberg::TSize) copy.size());
    Steinberg::MemoryStream controllerStream (copy.data(), (Steinberg::TSize) copy.size());

    if (component->setState (&componentStream) != Steinberg::kResultOk)
        return false;

    // The controller's answer is not looked at: JUCE's passes on the SDK base class's "not implemented".
    controller->setComponentState (&controllerStream);
    return true;
}

Vst::ParamID PluginInstance::findParameter (const std::u16string& title) const
{
    if (controller != nullptr)
    {
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            // Titles are compared as whole UTF-16 strings, and the first match in parameter order
            // wins.
            if (controller->getParameterInfo (i, info) == Steinberg::kResultOk && toU16 (info.title) == title)
                return info.id;
        }
    }

    // ParamID is unsigned, so -1 becomes its largest value.
    return (Vst::ParamID) -1;
}
