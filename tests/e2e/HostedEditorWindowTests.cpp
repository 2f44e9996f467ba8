/*
 * Checks the hosted editor on the virtual display. The first test checks its window (its size, the
 * plug-in's own native view inside it, and that the view keeps its size when the host asks for
 * more). The second checks a screenshot whose header band shows the title centred, saving the
 * image as an artefact. The third checks that toggled modes are still shown after the editor is
 * closed and reopened. The helpers count pixels that differ from a colour and write PNG files.
 */
#include "HostedEditorTest.h"

namespace
{
    constexpr juce::uint32 bandColour = 0xff000000;

    bool differsFrom (juce::Colour c, juce::uint32 argb) { return c.getARGB() != argb; }

    // Counts the pixels in the area, with right and bottom edges excluded, whose ARGB value
    // differs from `argb`.
    int countDiffering (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (differsFrom (image.getPixelAt (x, y), argb))
                    ++count;

        return count;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // The old file is deleted first because JUCE's `FileOutputStream` appends to an existing
        // file.
        file.deleteFile();

        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (HostedEditorTest, OpensInATopLevelWindowThatTheHostCannotResize)
{
    const auto native = window->getNativeWindow();
    EXPECT_TRUE (user.isTopLevel (native));
    EXPECT_EQ (user.getScreenBounds (native).getWidth(), 370);
    EXPECT_EQ (user.getScreenBounds (native).getHeight(), 230);
    EXPECT_EQ (window->getEditorBounds(), juce::Rectangle<int> (0, 0, 370, 230));

    // The plug-in's view is a native window of its own inside the host's: the one a click lands on.
    const auto view = user.getWindowAt (onScreen ({ 185, 115 }));
    // `view` must be among these descendants, which shows that the plug-in's view lives inside the
    // host's window.
    const auto inner = user.getDescendants (native);
    EXPECT_NE (view, native);
    EXPECT_NE (std::find (inner.begin(), inner.end(), view), inner.end()) << "the view is not in the host's window";
    EXPECT_EQ (user.getScreenBounds (view), user.getScreenBounds (native));

    // A host that tries to make the editor larger finds the view keeping its size.
    window->requestEditorSize (500, 400);
    // Lets the message loop carry out the resize before the bounds are read.
    TestHost::runMessageLoop (200);
    EXPECT_EQ (user.getScreenBounds (native).getWidth(), 500) << "the host's window did not grow";
    // The same view is still under the editor's centre point, and stays at 370 by 230 inside the
    // grown window.
    EXPECT_EQ (user.getWindowAt (onScreen ({ 185, 115 })), view);
    EXPECT_EQ (user.getScreenBounds (view).getWidth(), 370);
    EXPECT_EQ (user.getScreenBounds (view).getHeight(), 230);
}

TEST_F (HostedEditorTest, ScreenshotShowsTheTitleInTheHeaderBand)
{
    // Half speed is switched on first, so the saved screenshot shows a toggled face, which the
    // last check confirms.
    ASSERT_TRUE (clickButtonAndWait (halfSpeed));

    const auto image = screenshot();
    ASSERT_EQ (image.getWidth(), 370);
    ASSERT_EQ (image.getHeight(), 230);

    const auto file = artefactFolder().getChildFile ("hosted-editor.png");
    ASSERT_TRUE (writePng (image, file)) << file.getFullPathName();
    EXPECT_GT (file.getSize(), 0);

    // The band is black but where the title stands, centred in its rectangle.
    const juce::Rectangle<int> band (0, 0, 370, 25), title (7, 6, 363, 14);
    // More than 150 pixels in the title rectangle are not black, so some text was drawn there.
    EXPECT_GT (countDiffering (image, title, bandColour), 150);

    juce::Rectangle<int> ink;

    // `ink` becomes the bounding box of every non-black pixel in the band, grown one 1x1 rectangle
    // at a time.
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (differsFrom (image.getPixelAt (x, y), bandColour))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    EXPECT_TRUE (title.contains (ink)) << ink.toString();
    // The title rectangle's centre is 7 + 363 / 2 = 188, and the ink's centre must lie within 3
    // pixels of it.
    EXPECT_NEAR (ink.getCentreX(), title.getCentreX(), 3) << ink.toString();
    EXPECT_GT (ink.getWidth(), 80) << ink.toString();

    EXPECT_TRUE (showsModes (image, false, true, false));
}

TEST_F (HostedEditorTest, ReopenedEditorShowsTheModesStillOn)
{
    // The editor starts with all three modes off.
    ASSERT_TRUE (showsModes (screenshot(), false, false, false));
    ASSERT_TRUE (clickButtonAndWait (noiseAndClicks));
    ASSERT_TRUE (clickButtonAndWait (halfSpeed));
    EXPECT_TRUE (showsModes (screenshot(), true, true, false));

    // `closeEditor` destroys the window and serves the loop for 50 ms before the editor opens
    // again.
    closeEditor();
    ASSERT_TRUE (openEditor());

    const auto image = screenshot();
    writePng (image, artefactFolder().getChildFile ("hosted-editor-reopened.png"));
    EXPECT_TRUE (showsModes (image, true, true, false));

    // The reopened editor switches the modes on from there.
    ASSERT_TRUE (clickButtonAndWait (quarterSpeed));
    // Switching quarter speed on turns half speed off, while noise and clicks stays on.
    EXPECT_TRUE (showsModes (screenshot(), true, false, true));
}
