/*
 * Pixel tests of the editor's drawing. snapshot creates the processor's editor, calls its
 * timerCallback once, and paints it into an image prefilled with magenta, so any pixel left
 * unpainted stays magenta. Each test then checks colours at fixed points, and the extent,
 * brightness and centre of text within fixed rectangles, using the imagechecks helpers.
 * ButtonFacesFollowTheModes sets a processor flag before the snapshot and expects the buttons'
 * faces to follow it.
 */
#include <gtest/gtest.h>

#include "QuorrelAudioProcessor.h"
#include "QuorrelAudioProcessorEditor.h"
#include "helpers/ImageChecks.h"

#include <memory>

using namespace imagechecks;

namespace
{
    const juce::Colour background (0xff101820);
    const juce::Colour black (0xff000000);

    juce::Image snapshot (QuorrelAudioProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // The cast relies on createEditor returning a QuorrelAudioProcessorEditor. The callback is
        // run directly, once, before painting.
        static_cast<QuorrelAudioProcessorEditor*> (editor.get())->timerCallback();

        // Magenta is none of the expected colours, so a pixel the editor never paints fails any
        // colour check on it.
        auto image = blankImage (editor->getWidth(), editor->getHeight(), juce::Colours::magenta);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // A pixel counts as text when it differs from the colour beneath by more than a tolerance of
    // 8, which takes in anti-aliased edges.
    bool isTextOn (juce::Colour c, juce::Colour under) { return ! sameColour (c, under, 8); }
}

TEST (EditorDrawing, BackgroundHeaderTitleAndVersionLine)
{
    QuorrelAudioProcessor processor;
    const auto image = snapshot (processor);

    for (auto p : { juce::Point<int> (2, 26), juce::Point<int> (300, 215), juce::Point<int> (365, 120),
                    juce::Point<int> (5, 229), juce::Point<int> (160, 60) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();

    // The band: 25 rows of black across the width, except where the title is.
    const juce::Rectangle<int> band (0, 0, 370, 25), title (7, 6, 363, 14), version (7, 27, 363, 14);
    // Getting title back from the union means every non-black pixel in the band lies inside the
    // title rectangle.
    EXPECT_EQ (boundsOfChangedPixels (image, black, band).getUnion (title), title);
    EXPECT_EQ (image.getPixelAt (0, 24), black);
    EXPECT_EQ (image.getPixelAt (369, 0), black);

    // The title in 0xffd0d0d0, centred in its rectangle (3.5 pixels right of the window's centre).
    const auto titlePixels = boundsOfChangedPixels (image, black, title);
    EXPECT_GT (countPixels (image, title, [] (juce::Colour c) { return isTextOn (c, black); }), 80);
    EXPECT_TRUE (sameColour (brightestPixel (image, title), juce::Colour (0xffd0d0d0), 1))
        << brightestPixel (image, title).toDisplayString (true);
    // The title rectangle spans x 7 to 370, so its centre is 188.5. That is 3.5 right of 185, the
    // middle of the 370-pixel band.
    EXPECT_NEAR (titlePixels.toFloat().getCentreX(), 188.5f, 2.0f);
    EXPECT_GT (titlePixels.getWidth(), 80);

    // The version line just below the band, in 0xff707880.
    const auto versionPixels = boundsOfChangedPixels (image, background, version);
    EXPECT_GT (countPixels (image, version, [] (juce::Colour c) { return isTextOn (c, background); }), 80);
    EXPECT_TRUE (sameColour (brightestPixel (image, version), juce::Colour (0xff707880), 1))
        << brightestPixel (image, version).toDisplayString (true);
    EXPECT_NEAR (versionPixels.toFloat().getCentreX(), 188.5f, 2.0f);
    // The version text must reach wider than the title text.
    EXPECT_GT (versionPixels.getWidth(), titlePixels.getWidth());

    // The parameter names in white above the knobs.
    for (auto strip : { juce::Rectangle<int> (160, 70, 110, 10), juce::Rectangle<int> (245, 70, 110, 10) })
        EXPECT_EQ (brightestPixel (image, strip), juce::Colour (0xffffffff)) << strip.toString();
}

TEST (EditorDrawing, ButtonFacesFollowTheModes)
{
    QuorrelAudioProcessor processor;
    processor.halfSpeedEnabled = true;
    const auto image = snapshot (processor);

    // The test expects the lighter face and white text only on the second button, with
    // halfSpeedEnabled set, and the dim ones on the other two.
    const juce::Colour faces[] = { juce::Colour (0xff484848), juce::Colour (0xff808080), juce::Colour (0xff484848) };
    const juce::Colour texts[] = { juce::Colour (0xffb0b0b0), juce::Colour (0xffffffff), juce::Colour (0xffb0b0b0) };

    for (int i = 0; i < 3; ++i)
    {
        // Buttons sit 50 pixels apart from y 70. Each face covers at least x 16 to 152 and y top+1
        // to top+32, with a black shadow at x 154 and at y top+34, and background at x 16, y
        // top+34.
        const int top = 70 + 50 * i;
        EXPECT_EQ (image.getPixelAt (16, top + 1), faces[i]) << i;
        EXPECT_EQ (image.getPixelAt (152, top + 32), faces[i]) << i;
        EXPECT_EQ (image.getPixelAt (154, top + 20), black) << i;  // shadow to the right
        EXPECT_EQ (image.getPixelAt (20, top + 34), black) << i;   // and below
        EXPECT_EQ (image.getPixelAt (16, top + 34), background) << i;

        const juce::Rectangle<int> text (26, top + 5, 120, 23);
        EXPECT_TRUE (sameColour (brightestPixel (image, text), texts[i], 1)) << i;
    }
}

TEST (EditorDrawing, KnobsAreDrawnInTheirBoxes)
{
    QuorrelAudioProcessor processor;
    const auto image = snapshot (processor);

    // Each knob's face (radius 25.6 about (55, 46) of its own area) and its value text.
    for (int knobX : { 160, 245 })
    {
        // Samples 12 left of and 8 below the knob centre at (knobX+55, 126). Its brightness must
        // fall between 0x6c and 0xa4.
        const auto centre = image.getPixelAt (knobX + 55 - 12, 80 + 46 + 8);
        EXPECT_GT (brightness (centre), 0x70 - 4);
        EXPECT_LT (brightness (centre), 0xa0 + 4);
        EXPECT_GT (countPixels (image, { knobX + 5, 160, 100, 20 },
                                [] (juce::Colour c) { return isTextOn (c, background); }),
                   10);
    }
}
