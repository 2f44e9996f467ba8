#pragma once

#include "HostObject.h"

// The host context handed to the plug-in's component and controller at initialisation.
class HostApplication : public HostObject<Vst::IHostApplication>
{
public:
    Steinberg::tresult PLUGIN_API getName (Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** object) override;
};
