/*
 * Implements the desktop user over its own Xlib connection. Geometry queries walk the window tree
 * with XQueryTree, XGetWindowAttributes and XTranslateCoordinates, capture reads screen pixels
 * with XGetImage, and pointer input is sent through XTest. Each pointer or button event is flushed
 * with XSync and followed by a short run of the host's message loop, so it is handled before the
 * next one is sent. Every query returns empty, false or 0 when the display could not be opened.
 */
#include "DesktopUser.h"

#include "TestHost.h"

#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
    // Time between pointer events, as a hand leaves it, for the windows to handle each one.
    constexpr int pointerStepMilliseconds = 20;

    Display* asDisplay (void* d) { return static_cast<Display*> (d); }

    // Counts the zero bits below a mask's lowest set bit; 0xF800 gives 11, and a zero mask gives
    // 0.
    int shiftFor (unsigned long mask)
    {
        int shift = 0;

        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        return shift;
    }

    // Scales a colour field to 0..255 with rounding. For mask 0xF800 and a field of 16, maximum is
    // 31 and (16 * 255 + 15) / 31 gives 132. A zero mask would divide by zero, so it yields 0.
    juce::uint8 channel (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        const auto value = (pixel & mask) >> shiftFor (mask);
        const auto maximum = mask >> shiftFor (mask);
        return (juce::uint8) ((value * 255 + maximum / 2) / maximum);
    }
}

void DesktopUser::prepareProcess()
{
    // Must come before any other Xlib call in the process for Xlib's locking to take effect.
    XInitThreads();

    XSetErrorHandler ([] (Display* d, XErrorEvent* event)
    {
        // JUCE asks for window-manager properties by atoms that only a window manager creates.
        if (event->error_code == BadAtom && event->resourceid == 0)
            return 0;

        char text[128] = {};
        XGetErrorText (d, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, (int) event->request_code,
                      (int) event->minor_code, (unsigned long) event->resourceid);
        // Returning normally lets the process go on instead of Xlib's default handler ending it.
        return 0;
    });
}

DesktopUser::DesktopUser()
{
    display = XOpenDisplay (nullptr);

    if (display != nullptr)
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // Without XTest, isReady stays false and every pointer action does nothing.
        hasXTest = XTestQueryExtension (asDisplay (display), &eventBase, &errorBase, &major, &minor) != 0;
    }
}

DesktopUser::~DesktopUser()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool DesktopUser::isReady() const
{
    return display != nullptr && hasXTest;
}

juce::Rectangle<int> DesktopUser::getScreenBounds (unsigned long window) const
{
    if (display == nullptr || window == 0)
        return {};

    auto* d = asDisplay (display);
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (d, (Window) window, &attributes) == 0)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    // Maps the window's own origin into root coordinates.
    XTranslateCoordinates (d, (Window) window, attributes.root, 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

bool DesktopUser::isTopLevel (unsigned long window) const
{
    if (display == nullptr || window == 0)
        return false;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (asDisplay (display), (Window) window, &root, &parent, &children, &count) == 0)
        return false;

    // Only the parent is needed here; the child list is just freed.
    if (children != nullptr)
        XFree (children);

    return parent == root;
}

std::vector<unsigned long> DesktopUser::getDescendants (unsigned long window) const
{
    std::vector<unsigned long> result;

    if (display == nullptr || window == 0)
        return result;

    auto* d = asDisplay (display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (d, (Window) window, &root, &parent, &children, &count) == 0)
        return result;

    // Depth first: each viewable child is followed by its own viewable descendants, and an
    // unmapped child hides its whole subtree.
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (d, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
        {
            result.push_back (children[i]);

            for (auto inner : getDescendants (children[i]))
                result.push_back (inner);
        }
    }

    if (children != nullptr)
        XFree (children);

    return result;
}

unsigned long DesktopUser::getWindowAt (juce::Point<int> screenPosition) const
{
    if (display == nullptr)
        return 0;

    auto* d = asDisplay (display);
    const auto root = DefaultRootWindow (d);
    Window current = root;

    for (;;)
    {
        int x = 0, y = 0;
        Window child = 0;

        // Each step finds the child of the current window that contains the point; when none does,
        // current is the innermost window.
        if (XTranslateCoordinates (d, root, current, screenPosition.x, screenPosition.y, &x, &y, &child) == 0
            || child == 0)
            break;

        current = child;
    }

    // Finding only the root under the point means there is no window there.
    return current == root ? 0 : (unsigned long) current;
}

juce::Image DesktopUser::capture (unsigned long window) const
{
    if (display == nullptr || window == 0)
        return {};

    auto* d = asDisplay (display);
    // Waits until the server has handled this connection's pending requests.
    XSync (d, False);

    XWindowAttributes attributes {};

    if (XGetWindowAttributes (d, (Window) window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    // The root window's content over the window's area: what is on the screen there.
    const auto area = getScreenBounds (window);
    // Reading from the root gives what is visible, so windows lying over this one appear in the
    // image.
    auto* pixels = XGetImage (d, attributes.root, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                              (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (pixels == nullptr)
        return {};

    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (pixels, x, y);
            image.setPixelAt (x, y, juce::Colour (channel (pixel, pixels->red_mask), channel (pixel, pixels->green_mask),
                                                  channel (pixel, pixels->blue_mask), (juce::uint8) 255));
        }
    }

    XDestroyImage (pixels);
    return image;
}

void DesktopUser::movePointer (juce::Point<int> screenPosition)
{
    if (! isReady())
        return;

    // Screen -1 stands for the current screen.
    XTestFakeMotionEvent (asDisplay (display), -1, screenPosition.x, screenPosition.y, CurrentTime);
    XSync (asDisplay (display), False);
    serve (pointerStepMilliseconds);
}

void DesktopUser::click (juce::Point<int> screenPosition)
{
    movePointer (screenPosition);
    sendButton (true);
    sendButton (false);
}

void DesktopUser::drag (juce::Point<int> from, juce::Point<int> to, int steps)
{
    movePointer (from);
    sendButton (true);

    // With fewer than one step, the drag still moves once, straight to the end point.
    steps = juce::jmax (1, steps);

    // Integer steps end exactly at the target: going from x 0 to x 10 in 3 steps visits 3, 6 and
    // 10.
    for (int i = 1; i <= steps; ++i)
        movePointer (from + (to - from) * i / steps);

    sendButton (false);
}

void DesktopUser::sendButton (bool pressed)
{
    if (! isReady())
        return;

    // Button 1 is the primary button.
    XTestFakeButtonEvent (asDisplay (display), 1, pressed ? True : False, CurrentTime);
    XSync (asDisplay (display), False);
    serve (pointerStepMilliseconds);
}

void DesktopUser::serve (int milliseconds)
{
    TestHost::runMessageLoop (milliseconds);
}
