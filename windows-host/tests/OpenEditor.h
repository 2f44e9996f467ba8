#pragma once

#include "HostTestSupport.h"
#include "HostWindow.h"

// An editor view attached to a host window of its size, closed again at the end.
struct OpenEditor
{
    explicit OpenEditor (Vst::IEditController& controller)
        : view (controller.createView (Vst::ViewType::kEditor)), window (370, 230)
    {
        if (view != nullptr && view->attached (window.getHandle(), Steinberg::kPlatformTypeHWND) == Steinberg::kResultOk)
            attached = true;

        pumpMessages (200);
    }

    ~OpenEditor()
    {
        if (attached)
            view->removed();

        if (view != nullptr)
            view->release();

        pumpMessages (20);
    }

    Steinberg::IPlugView* view;
    HostWindow window;
    bool attached = false;

    OpenEditor (const OpenEditor&) = delete;
    OpenEditor& operator= (const OpenEditor&) = delete;
};

// Points in the editor, in its window's coordinates: the middle of each mode button and knob.
const POINT noiseAndClicksButton { 85, 87 }, halfSpeedButton { 85, 137 }, quarterSpeedButton { 85, 187 };
const POINT blockSizeKnob { 215, 120 };
