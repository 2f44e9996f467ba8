#pragma once

#include "ParameterValueQueue.h"

#include <vector>

// The parameter changes that the host hands to one process call.
class ParameterChanges : public HostObject<Vst::IParameterChanges>
{
public:
    ~ParameterChanges() override;

    // Adds one point for a parameter, creating its queue on first use.
    void add (Vst::ParamID id, Steinberg::int32 sampleOffset, Vst::ParamValue value);

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, Steinberg::int32& index) override;

private:
    std::vector<ParameterValueQueue*> queues;
};
