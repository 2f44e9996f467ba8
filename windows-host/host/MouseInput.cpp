/*
 * Simulates mouse gestures by sending messages directly to the window under a point. findTarget
 * descends to the deepest visible, non-transparent child that holds the point and converts the
 * point into that child's client coordinates. send places the real cursor there, delivers the
 * message synchronously, and then pumps messages for 20 ms so that the work it triggers runs
 * before the next step.
 */
#include "MouseInput.h"

#include "MessagePump.h"

namespace
{
    struct Target
    {
        HWND window;
        POINT point;
    };

    Target findTarget (HWND window, POINT point)
    {
        for (;;)
        {
            HWND child = ChildWindowFromPointEx (window, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);

            // The call returns the window itself when no child covers the point, and null when the
            // point lies outside the window; either result ends the descent.
            if (child == nullptr || child == window)
                return { window, point };

            MapWindowPoints (window, child, &point, 1);
            window = child;
        }
    }

    void send (const Target& target, UINT message, WPARAM buttons)
    {
        POINT screen = target.point;
        ClientToScreen (target.window, &screen);
        SetCursorPos (screen.x, screen.y);
        SendMessageW (target.window, message, buttons, MAKELPARAM (target.point.x, target.point.y));
        pumpMessages (20);
    }
}

namespace MouseInput
{
    void click (HWND window, POINT point)
    {
        const auto target = findTarget (window, point);
        send (target, WM_MOUSEMOVE, 0);
        send (target, WM_LBUTTONDOWN, MK_LBUTTON);
        send (target, WM_LBUTTONUP, 0);
    }

    void doubleClick (HWND window, POINT point)
    {
        const auto target = findTarget (window, point);
        send (target, WM_MOUSEMOVE, 0);
        send (target, WM_LBUTTONDOWN, MK_LBUTTON);
        send (target, WM_LBUTTONUP, 0);
        send (target, WM_LBUTTONDBLCLK, MK_LBUTTON);
        send (target, WM_LBUTTONUP, 0);
    }

    void drag (HWND window, POINT from, POINT to, int steps)
    {
        auto target = findTarget (window, from);
        // Every move stays with the child hit at the start, shifted into its coordinates. For
        // example, from (100,50) to (200,50) in 10 steps, x grows by 10 at each step.
        const POINT offset { target.point.x - from.x, target.point.y - from.y };
        send (target, WM_MOUSEMOVE, 0);
        send (target, WM_LBUTTONDOWN, MK_LBUTTON);

        for (int i = 1; i <= steps; ++i)
        {
            target.point.x = from.x + (to.x - from.x) * i / steps + offset.x;
            target.point.y = from.y + (to.y - from.y) * i / steps + offset.y;
            send (target, WM_MOUSEMOVE, MK_LBUTTON);
        }

        send (target, WM_LBUTTONUP, 0);
    }
}
