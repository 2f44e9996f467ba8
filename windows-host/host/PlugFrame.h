#pragma once

#include "HostObject.h"

#include <windows.h>

// The host's frame around an editor view: resizes the host window when the view asks.
class PlugFrame : public HostObject<Steinberg::IPlugFrame>
{
public:
    explicit PlugFrame (HWND window);

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    int getResizeRequests() const { return resizeRequests; }

private:
    HWND window;
    int resizeRequests = 0;
};
