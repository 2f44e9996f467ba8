#pragma once

#include "ComponentHandler.h"
#include "HostApplication.h"
#include "PluginModule.h"

#include <vector>

// One instance of the plug-in as a host builds it: the audio component and its edit controller,
// both initialised with the host's context and connected to each other, the controller given
// the component's state and the host's component handler.
class PluginInstance
{
public:
    explicit PluginInstance (PluginModule& module);
    ~PluginInstance();

    bool isValid() const { return controller != nullptr; }

    Vst::IComponent* getComponent() const { return component; }
    Vst::IAudioProcessor* getProcessor() const { return processor; }
    Vst::IEditController* getController() const { return controller; }
    ComponentHandler& getHandler() { return *handler; }

    // The processing set-up, bus arrangement and activation that a host does before playing,
    // with the same number of channels (1 or 2) on the input and the output bus.
    bool prepare (double sampleRate, int maximumBlockSize, int numChannels);

    // Stops processing and deactivates.
    void release();

    // Processes one block from separate input to output buffers (one vector per channel) on the
    // calling thread. The output keeps its size.
    Steinberg::tresult processBlock (const std::vector<std::vector<float>>& input,
                                     std::vector<std::vector<float>>& output,
                                     Vst::IParameterChanges* changes = nullptr,
                                     Vst::ProcessContext* context = nullptr);

    // The same on a thread of its own, as the host's audio thread does.
    Steinberg::tresult process (const std::vector<std::vector<float>>& input,
                                std::vector<std::vector<float>>& output,
                                Vst::IParameterChanges* changes = nullptr,
                                Vst::ProcessContext* context = nullptr);

    // The component's state as the host saves it with a project.
    std::vector<char> saveState();

    // Hands saved bytes to the component and then to the controller, as a host loading a project;
    // false when the component refuses them.
    bool restoreState (const std::vector<char>& state);

    // The VST3 id of the parameter with the given title, or -1 (as an unsigned id) when none has it.
    Vst::ParamID findParameter (const std::u16string& title) const;

private:
    Steinberg::IPtr<HostApplication> host;
    Steinberg::IPtr<ComponentHandler> handler;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    bool active = false;
    bool processing = false;
    double sampleRate = 0.0;

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;
};
