/*
 * Keeps one owned ParameterValueQueue per parameter id, in order of first use. Each queue is
 * created holding one reference and is released when the changes object dies. add and the
 * plug-in's addParameterData share the same lookup, so repeated ids land in one queue.
 */
#include "ParameterChanges.h"

ParameterChanges::~ParameterChanges()
{
    for (auto* queue : queues)
        queue->release();
}

void ParameterChanges::add (Vst::ParamID id, Steinberg::int32 sampleOffset, Vst::ParamValue value)
{
    Steinberg::int32 index = 0;
    addParameterData (id, index)->addPoint (sampleOffset, value, index);
}

Steinberg::int32 PLUGIN_API ParameterChanges::getParameterCount() { return (Steinberg::int32) queues.size(); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (Steinberg::int32 index)
{
    if (index < 0 || index >= (Steinberg::int32) queues.size())
        return nullptr;

    return queues[(size_t) index];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, Steinberg::int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (Steinberg::int32) i;
            return queues[i];
        }
    }

    // A new queue takes the next index; with two queues present it gets 2.
    index = (Steinberg::int32) queues.size();
    queues.push_back (new ParameterValueQueue (id));
    return queues.back();
}
