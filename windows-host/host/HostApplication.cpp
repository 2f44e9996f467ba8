#include "HostApplication.h"

Steinberg::tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const char16_t text[] = u"Quorrel Windows Host";
    size_t i = 0;

    for (; text[i] != 0 && i < 127; ++i)
        name[i] = (Steinberg::char16) text[i];

    name[i] = 0;
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API HostApplication::createInstance (Steinberg::TUID, Steinberg::TUID, void** object)
{
    // The component and controller are connected directly, so no messages are needed.
    *object = nullptr;
    return Steinberg::kNotImplemented;
}
