/*
 * Serves a view's resize requests. It counts each one that carries both pointers, resizes the host
 * window so its client area has the requested size while keeping its position, and then passes the
 * new size to the view.
 */
#include "PlugFrame.h"

PlugFrame::PlugFrame (HWND hostWindow) : window (hostWindow) {}

Steinberg::tresult PLUGIN_API PlugFrame::resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return Steinberg::kInvalidArgument;

    ++resizeRequests;

    RECT area { 0, 0, newSize->getWidth(), newSize->getHeight() };
    AdjustWindowRectEx (&area, (DWORD) GetWindowLongPtrW (window, GWL_STYLE), FALSE,
                        (DWORD) GetWindowLongPtrW (window, GWL_EXSTYLE));
    SetWindowPos (window, nullptr, 0, 0, area.right - area.left, area.bottom - area.top,
                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    return view->onSize (newSize);
}
