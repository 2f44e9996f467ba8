#include "HostTestSupport.h"
#include "HostWindow.h"
#include "PlugFrame.h"

#include <fstream>
#include <set>

// The editor in a host's window, as a Windows DAW opens it.

namespace
{
    // The pixels of a window as it is on screen, top row first, 0x00RRGGBB.
    std::vector<Steinberg::uint32> capture (HWND window, int width, int height)
    {
        std::vector<Steinberg::uint32> pixels ((size_t) (width * height));

        HDC screen = GetDC (window);
        HDC memory = CreateCompatibleDC (screen);
        HBITMAP bitmap = CreateCompatibleBitmap (screen, width, height);
        auto* previous = SelectObject (memory, bitmap);
        BitBlt (memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        SelectObject (memory, previous);

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        GetDIBits (memory, bitmap, 0, (UINT) height, pixels.data(), &info, DIB_RGB_COLORS);

        DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (window, screen);
        return pixels;
    }

    // Keeps the picture beside the test's output for a person to look at.
    void saveBitmap (const char* path, const std::vector<Steinberg::uint32>& pixels, int width, int height)
    {
        BITMAPINFOHEADER header {};
        header.biSize = sizeof (header);
        header.biWidth = width;
        header.biHeight = -height;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;

        const auto imageSize = (DWORD) (pixels.size() * 4);
        BITMAPFILEHEADER file {};
        file.bfType = 0x4d42;
        file.bfOffBits = sizeof (file) + sizeof (header);
        file.bfSize = file.bfOffBits + imageSize;

        std::ofstream out (path, std::ios::binary);
        out.write ((const char*) &file, sizeof (file));
        out.write ((const char*) &header, sizeof (header));
        out.write ((const char*) pixels.data(), imageSize);
    }
}

TEST_F (PluginWithInstance, EditorOpensInAFixedWindowOf370By230)
{
    auto* view = instance->getController()->createView (Vst::ViewType::kEditor);
    ASSERT_NE (view, nullptr);

    EXPECT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeHWND), Steinberg::kResultTrue);
    EXPECT_NE (view->canResize(), Steinberg::kResultTrue);

    Steinberg::ViewRect size;
    ASSERT_EQ (view->getSize (&size), Steinberg::kResultOk);
    EXPECT_EQ (size.getWidth(), 370);
    EXPECT_EQ (size.getHeight(), 230);

    {
        HostWindow window (size.getWidth(), size.getHeight());
        ASSERT_NE (window.getHandle(), nullptr);

        auto frame = Steinberg::owned (new PlugFrame (window.getHandle()));
        view->setFrame (frame);
        ASSERT_EQ (view->attached (window.getHandle(), Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);

        pumpMessages (700);

        HWND pluginWindow = window.getPluginWindow();
        ASSERT_NE (pluginWindow, nullptr);

        RECT area {};
        GetClientRect (pluginWindow, &area);
        EXPECT_EQ (area.right - area.left, 370);
        EXPECT_EQ (area.bottom - area.top, 230);
        EXPECT_EQ (window.getClientSize().cx, 370);
        EXPECT_EQ (window.getClientSize().cy, 230);

        const auto pixels = capture (pluginWindow, 370, 230);
        saveBitmap ("editor-under-wine.bmp", pixels, 370, 230);

        const std::set<Steinberg::uint32> colours (pixels.begin(), pixels.end());
        EXPECT_GT (colours.size(), 10u) << "the editor drew next to nothing";

        view->removed();
        view->setFrame (nullptr);
    }

    view->release();
    pumpMessages (50);
}

TEST_F (PluginWithInstance, EditorOpensAgainAfterClosing)
{
    for (int round = 0; round < 2; ++round)
    {
        auto* view = instance->getController()->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);

        HostWindow window (370, 230);
        ASSERT_EQ (view->attached (window.getHandle(), Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);
        pumpMessages (150);
        EXPECT_NE (window.getPluginWindow(), nullptr);

        view->removed();
        view->release();
        pumpMessages (50);
    }
}
