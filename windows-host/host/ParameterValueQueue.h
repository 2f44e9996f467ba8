/*
 * Declares the queue of one parameter's changes that the host fills and the plug-in reads during a
 * process call.
 */
#pragma once

#include "HostObject.h"

#include <utility>
#include <vector>

// The changes of one parameter within one processed block: points of sample offset and value.
class ParameterValueQueue : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit ParameterValueQueue (Vst::ParamID id);

    Vst::ParamID PLUGIN_API getParameterId() override;
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Vst::ParamValue value,
                                            Steinberg::int32& index) override;

private:
    // The parameter this queue belongs to, fixed at construction.
    Vst::ParamID id;
    // Pairs of sample offset and value, kept in insertion order.
    std::vector<std::pair<Steinberg::int32, Vst::ParamValue>> points;
};
