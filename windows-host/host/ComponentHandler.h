#pragma once

#include "HostObject.h"

#include <mutex>
#include <vector>

// Receives the edit controller's reports: gestures and value changes made in the plug-in's
// editor, and requests to rescan. Records them for the tests.
class ComponentHandler : public HostObject<Vst::IComponentHandler>
{
public:
    struct Edit
    {
        char kind; // 'b' begin, 'p' perform, 'e' end
        Vst::ParamID id;
        Vst::ParamValue value;
    };

    Steinberg::tresult PLUGIN_API beginEdit (Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit (Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    std::vector<Edit> getEdits() const;
    std::vector<Steinberg::int32> getRestarts() const;

private:
    mutable std::mutex lock;
    std::vector<Edit> edits;
    std::vector<Steinberg::int32> restarts;
};
