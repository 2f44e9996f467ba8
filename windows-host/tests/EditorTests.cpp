/*
 * Opens the editor view in a HostWindow as a Windows DAW does, checks its size and what it draws
 * by capturing the window's pixels, reopens it, and drags a knob with synthesized mouse input to
 * see which edits reach the host. capture and saveBitmap share one top-down 32-bit layout, so a
 * captured vector is written straight into a .bmp file. Messages are pumped between steps so that
 * the editor can create its window and paint before anything is inspected.
 */
#include "HostTestSupport.h"
#include "MouseInput.h"
#include "OpenEditor.h"
#include "PlugFrame.h"

#include <fstream>
#include <set>

// The editor in a host's window, as a Windows DAW opens it.

namespace
{
    // The pixels of a window as it is on screen, top row first, 0x00RRGGBB.
    std::vector<Steinberg::uint32> capture (HWND window, int width, int height)
    {
        // One 32-bit value per pixel, row by row: pixel (x, y) sits at y * width + x, so (2, 227)
        // in a 370-wide window is index 84 002.
        std::vector<Steinberg::uint32> pixels ((size_t) (width * height));

        HDC screen = GetDC (window);
        HDC memory = CreateCompatibleDC (screen);
        HBITMAP bitmap = CreateCompatibleBitmap (screen, width, height);
        auto* previous = SelectObject (memory, bitmap);
        // Copies what the window's client area currently shows into the off-screen bitmap.
        BitBlt (memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        // The bitmap is deselected before GetDIBits, which requires that the bitmap not be
        // selected into a device context.
        SelectObject (memory, previous);

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height asks for a top-down image, so row 0 is the top row, matching the
        // indices the tests use.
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
        // The bitmap file signature that marks the file as a .bmp.
        file.bfType = 0x4d42;
        // The pixels follow the two headers directly; a 32-bit BI_RGB image has no colour table.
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
    // createView gives nullptr when there is no editor, and everything below would then
    // dereference it.
    ASSERT_NE (view, nullptr);

    EXPECT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeHWND), Steinberg::kResultTrue);
    // Anything but kResultTrue means the host must keep the window at the size that getSize
    // reports.
    EXPECT_NE (view->canResize(), Steinberg::kResultTrue);

    Steinberg::ViewRect size;
    ASSERT_EQ (view->getSize (&size), Steinberg::kResultOk);
    EXPECT_EQ (size.getWidth(), 370);
    EXPECT_EQ (size.getHeight(), 230);

    {
        HostWindow window (size.getWidth(), size.getHeight());
        ASSERT_NE (window.getHandle(), nullptr);

        // owned takes over the single reference from new, so the frame is freed when this scope
        // ends, after setFrame (nullptr).
        auto frame = Steinberg::owned (new PlugFrame (window.getHandle()));
        view->setFrame (frame);
        ASSERT_EQ (view->attached (window.getHandle(), Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);

        // Lets the editor create its child window and handle its first messages before it is
        // looked up.
        pumpMessages (300);

        HWND pluginWindow = window.getPluginWindow();
        ASSERT_NE (pluginWindow, nullptr);

        RECT area {};
        GetClientRect (pluginWindow, &area);
        EXPECT_EQ (area.right - area.left, 370);
        EXPECT_EQ (area.bottom - area.top, 230);
        EXPECT_EQ (window.getClientSize().cx, 370);
        EXPECT_EQ (window.getClientSize().cy, 230);

        // Opening the editor changes no parameter: the host hears of no edit.
        for (const auto& edit : instance->getHandler().getEdits())
            ADD_FAILURE() << "edit '" << edit.kind << "' of parameter " << edit.id << " to " << edit.value;

        EXPECT_DOUBLE_EQ (instance->getController()->getParamNormalized (blockSizeId), 0.75);
        EXPECT_NEAR (instance->getController()->getParamNormalized (fadeOffsetId), 0.31, 1.0e-6);

        // JUCE repaints on the display's vertical blank, which Wine 8 does not report: the
        // window is drawn anew as when a host uncovers it, to show the knobs' current values.
        RedrawWindow (window.getHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pumpMessages (100);

        // The capture is taken only after the forced redraw and the pump, so it shows a finished
        // paint.
        const auto pixels = capture (pluginWindow, 370, 230);
        saveBitmap ("editor-under-wine.bmp", pixels, 370, 230);

        const std::set<Steinberg::uint32> colours (pixels.begin(), pixels.end());
        // A blank window, or one filled with a single colour, has far fewer than ten distinct
        // pixel values.
        EXPECT_GT (colours.size(), 10u) << "the editor drew next to nothing";
        // Pixel (2, 2) lies near the top-left corner, and (2, 227) three rows above the bottom
        // edge.
        EXPECT_EQ (pixels[2 * 370 + 2], 0x000000u) << "the header bar";
        EXPECT_EQ (pixels[227 * 370 + 2], 0x101820u) << "the background";

        // The view is detached and its frame cleared inside the block, so the HostWindow is
        // destroyed only after the view has left it; the view is released after that.
        view->removed();
        view->setFrame (nullptr);
    }

    view->release();
    pumpMessages (50);
}

TEST_F (PluginWithInstance, EditorOpensAgainAfterClosing)
{
    // Two rounds: the second attach shows that closing the first editor left the controller able
    // to open another.
    for (int round = 0; round < 2; ++round)
    {
        auto* view = instance->getController()->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);

        HostWindow window (370, 230);
        // Unlike the first test, no frame is set here, so attaching must work without an
        // IPlugFrame.
        ASSERT_EQ (view->attached (window.getHandle(), Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);
        pumpMessages (150);
        EXPECT_NE (window.getPluginWindow(), nullptr);

        view->removed();
        view->release();
        pumpMessages (50);
    }
}

TEST_F (PluginWithInstance, KnobDragReachesTheHostAsValueChangesWithoutAGesture)
{
    OpenEditor editor (*instance->getController());
    ASSERT_TRUE (editor.attached);

    auto lastEdit = [this]
    {
        const auto edits = instance->getHandler().getEdits();

        for (const auto& edit : edits)
        {
            EXPECT_EQ (edit.kind, 'p') << "no begin or end of a gesture";
            EXPECT_EQ (edit.id, blockSizeId);
        }

        // -1 marks that no edit arrived, a value that no normalized parameter can take.
        return edits.empty() ? -1.0 : edits.back().value;
    };

    // 250 pixels span the whole range: far upwards reaches "16th" (1), wherever the knob stood;
    // 40 pixels down from there (0.16) snap to "8th" (0.75).
    const auto window = editor.window.getHandle();

    // 300 pixels is more than the 250 that span the range, so the knob ends at 1 from any start.
    MouseInput::drag (window, blockSizeKnob, { blockSizeKnob.x, blockSizeKnob.y - 300 });
    EXPECT_DOUBLE_EQ (lastEdit(), 1.0);

    MouseInput::drag (window, blockSizeKnob, { blockSizeKnob.x, blockSizeKnob.y + 40 });
    EXPECT_DOUBLE_EQ (lastEdit(), 0.75);
    EXPECT_DOUBLE_EQ (instance->getController()->getParamNormalized (blockSizeId), 0.75);
}
