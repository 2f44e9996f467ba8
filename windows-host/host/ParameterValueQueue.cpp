/*
 * Stores one parameter's points in the order they are added, without sorting by offset or merging
 * equal offsets. addPoint reports the new point's position. getPoint rejects any index outside
 * zero to count minus one with kInvalidArgument.
 */
#include "ParameterValueQueue.h"

ParameterValueQueue::ParameterValueQueue (Vst::ParamID parameterId) : id (parameterId) {}

Vst::ParamID PLUGIN_API ParameterValueQueue::getParameterId() { return id; }

Steinberg::int32 PLUGIN_API ParameterValueQueue::getPointCount() { return (Steinberg::int32) points.size(); }

Steinberg::tresult PLUGIN_API ParameterValueQueue::getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                             Vst::ParamValue& value)
{
    if (index < 0 || index >= (Steinberg::int32) points.size())
        return Steinberg::kInvalidArgument;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API ParameterValueQueue::addPoint (Steinberg::int32 sampleOffset, Vst::ParamValue value,
                                                             Steinberg::int32& index)
{
    // The index is the count before appending, so the first point gets 0.
    index = (Steinberg::int32) points.size();
    points.emplace_back (sampleOffset, value);
    return Steinberg::kResultTrue;
}
