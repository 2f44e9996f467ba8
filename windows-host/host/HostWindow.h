#pragma once

#include <windows.h>

// A top-level window of the host that an editor view is placed in.
class HostWindow
{
public:
    HostWindow (int clientWidth, int clientHeight);
    ~HostWindow();

    HWND getHandle() const { return window; }

    // The size of the area inside the frame.
    SIZE getClientSize() const;

    // The first child window: the one that the plug-in placed in the host's window.
    HWND getPluginWindow() const;

private:
    HWND window = nullptr;

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;
};
