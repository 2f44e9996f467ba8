/*
 * Records every report the edit controller makes, each under the one mutex. Each gesture call
 * appends an Edit tagged 'b', 'p' or 'e', with 0.0 as the value for begin and end. Each restart
 * appends its flags. The getters return copies taken under the lock, so a test can read them while
 * the plug-in's threads are still reporting.
 */
#include "ComponentHandler.h"

Steinberg::tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    std::lock_guard<std::mutex> guard (lock);
    edits.push_back ({ 'b', id, 0.0 });
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    std::lock_guard<std::mutex> guard (lock);
    edits.push_back ({ 'p', id, valueNormalized });
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    std::lock_guard<std::mutex> guard (lock);
    edits.push_back ({ 'e', id, 0.0 });
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API ComponentHandler::restartComponent (Steinberg::int32 flags)
{
    std::lock_guard<std::mutex> guard (lock);
    restarts.push_back (flags);
    return Steinberg::kResultOk;
}

std::vector<ComponentHandler::Edit> ComponentHandler::getEdits() const
{
    std::lock_guard<std::mutex> guard (lock);
    return edits;
}

std::vector<Steinberg::int32> ComponentHandler::getRestarts() const
{
    std::lock_guard<std::mutex> guard (lock);
    return restarts;
}
