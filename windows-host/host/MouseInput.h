#pragma once

#include <windows.h>

// Mouse input as the window system delivers it to a window of this thread: the messages go to
// the deepest visible child window under the point, in that window's coordinates.
namespace MouseInput
{
    void click (HWND window, POINT point);
    void doubleClick (HWND window, POINT point);
    void drag (HWND window, POINT from, POINT to, int steps = 10);
}
