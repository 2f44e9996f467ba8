/*
 * Creates a visible top-level window whose client area has the requested size, for an editor view
 * to sit in, and destroys it along with the object. The window class is registered on first use.
 * Messages go to the default procedure, so the window adds no handling of its own.
 */
#include "HostWindow.h"

namespace
{
    const wchar_t* const className = L"QuorrelWindowsHostWindow";

    void registerClassOnce()
    {
        // The function-local static runs the registration once per process, and a failed
        // registration is never retried.
        static const bool registered = []
        {
            WNDCLASSEXW windowClass {};
            windowClass.cbSize = sizeof (windowClass);
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW (nullptr);
            windowClass.hCursor = LoadCursorW (nullptr, IDC_ARROW);
            windowClass.hbrBackground = (HBRUSH) GetStockObject (GRAY_BRUSH);
            windowClass.lpszClassName = className;
            return RegisterClassExW (&windowClass) != 0;
        }();

        (void) registered;
    }
}

HostWindow::HostWindow (int clientWidth, int clientHeight)
{
    registerClassOnce();

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT area { 0, 0, clientWidth, clientHeight };
    // Grows the rectangle from the client size to the outer size, adding caption and borders, so
    // that the client area matches the request.
    AdjustWindowRectEx (&area, style, FALSE, 0);

    window = CreateWindowExW (0, className, L"Quorrel", style, 40, 40, area.right - area.left,
                              area.bottom - area.top, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);

    if (window != nullptr)
    {
        ShowWindow (window, SW_SHOWNOACTIVATE);
        UpdateWindow (window);
    }
}

HostWindow::~HostWindow()
{
    if (window != nullptr)
        DestroyWindow (window);
}

SIZE HostWindow::getClientSize() const
{
    RECT area {};
    GetClientRect (window, &area);
    return { area.right - area.left, area.bottom - area.top };
}

HWND HostWindow::getPluginWindow() const
{
    return GetWindow (window, GW_CHILD);
}
