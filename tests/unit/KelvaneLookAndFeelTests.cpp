/*
 * Tests KelvaneLookAndFeel's typeface choice, fonts, colours and button drawing by rendering into
 * images and checking their pixels. drawText and the imagechecks helpers supply blank images,
 * bright-pixel counts and the bounds of changed pixels. The button tests build TextButtons of set
 * sizes and states, draw their background or text, and compare the result with expected rectangles
 * and colours. The typeface test depends on the installed fonts: the chosen face must be one of
 * them, and Microsoft Sans Serif where that face is installed.
 */
#include <gtest/gtest.h>

#include "KelvaneLookAndFeel.h"
#include "helpers/ImageChecks.h"

using namespace imagechecks;

namespace
{
    const juce::Colour black (0xff000000);
    const juce::Colour green (0xff00ff00);

    // Draws white text centred on a 200x40 black image, at the given height, in the face the
    // default look-and-feel resolves; used to see whether that face produces visible glyphs.
    juce::Image drawText (const juce::String& text, float height)
    {
        auto image = blankImage (200, 40, black);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (height);
        g.drawText (text, image.getBounds(), juce::Justification::centred);
        return image;
    }
}

TEST (KelvaneTypeface, DefaultSansSerifNameResolvesToAnInstalledFaceThatDrawsText)
{
    // Constructed but never passed to anything: the checks go through
    // juce::LookAndFeel::getDefaultLookAndFeel, so they see only what constructing it changes
    // globally.
    KelvaneLookAndFeel lookAndFeel;

    const auto typeface = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (18.0f));
    ASSERT_NE (typeface, nullptr);

    const auto installed = juce::Font::findAllTypefaceNames();
    EXPECT_TRUE (installed.contains (typeface->getName())) << typeface->getName();

    if (installed.contains ("Microsoft Sans Serif"))
    {
        EXPECT_EQ (typeface->getName(), "Microsoft Sans Serif");
    }

    const auto image = drawText ("Kelvane's Quorrel", 14.0f);
    // More than 40 pixels brighter than 128 shows the face drew glyphs; a positive string width
    // shows it also measures text.
    EXPECT_GT (countPixels (image, image.getBounds(), [] (juce::Colour c) { return brightness (c) > 128; }), 40);
    EXPECT_GT (typeface->getStringWidth ("Quorrel"), 0.0f);
}

TEST (KelvaneTypeface, LaterConstructionsKeepJucesTypefaceCache)
{
    KelvaneLookAndFeel first;
    // A second look-and-feel must leave JUCE's typeface cache alone; if it flushed the cache, the
    // same font would resolve to a new typeface object and the pointer would change.
    const auto before = juce::Font (18.0f).getTypefacePtr();

    KelvaneLookAndFeel second;
    EXPECT_EQ (juce::Font (18.0f).getTypefacePtr(), before);
}

TEST (KelvaneFonts, ButtonFontIs18PixelsAtAnyHeightAndLabelFontKeepsTheLabelsFace)
{
    KelvaneLookAndFeel lookAndFeel;
    juce::TextButton button ("b");

    // Heights from 0 to 200 show the button height is ignored: the font is 18 px, plain, in the
    // default sans-serif face each time.
    for (int height : { 0, 10, 35, 200 })
    {
        const auto font = lookAndFeel.getTextButtonFont (button, height);
        EXPECT_EQ (font.getHeight(), 18.0f);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
    }

    juce::Label label;
    // A 9 px bold italic serif: the label font keeps face and style but takes the height 18 * 0.8
    // = 14.4 instead of 9.
    label.setFont (juce::Font ("DejaVu Serif", 9.0f, juce::Font::bold | juce::Font::italic));
    const auto labelFont = lookAndFeel.getLabelFont (label);
    EXPECT_EQ (labelFont.getHeight(), 18.0f * 0.8f);
    EXPECT_EQ (labelFont.getTypefaceName(), "DejaVu Serif");
    EXPECT_EQ (labelFont.getStyleFlags(), juce::Font::bold | juce::Font::italic);

    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffa0a0a0));
}

TEST (KelvaneButtons, BackgroundIsAShadowAndAFacePixelByPixel)
{
    // Pixels inside face must be faceColour, other pixels inside shadow black, and every other
    // pixel the untouched green background.
    struct Case
    {
        int w, h;
        bool down, toggled, enabled;
        juce::Rectangle<int> shadow, face;
        juce::Colour faceColour;
    };

    // Grey faces for off and toggled buttons; the red passed below as the background colour never
    // appears in the expected pixels.
    const juce::Colour off (0xff484848), on (0xff808080);

    // At 140x35 the face is 138x33 at the origin, or at 1,1 when down, and the shadow is the same
    // size at 2,2. A disabled toggled button keeps the toggled colour. At 3x3 both shrink to 1x1,
    // and at 2 pixels or fewer in either dimension nothing is drawn.
    const Case cases[] = {
        { 140, 35, false, false, true, { 2, 2, 138, 33 }, { 0, 0, 138, 33 }, off },
        { 140, 35, true, false, true, { 2, 2, 138, 33 }, { 1, 1, 138, 33 }, off },
        { 140, 35, false, true, true, { 2, 2, 138, 33 }, { 0, 0, 138, 33 }, on },
        { 140, 35, true, true, true, { 2, 2, 138, 33 }, { 1, 1, 138, 33 }, on },
        { 140, 35, false, true, false, { 2, 2, 138, 33 }, { 0, 0, 138, 33 }, on },
        { 3, 3, false, false, true, { 2, 2, 1, 1 }, { 0, 0, 1, 1 }, off },
        { 2, 35, false, false, true, {}, {}, off },
        { 35, 2, true, true, true, {}, {}, on },
        { 1, 1, false, false, true, {}, {}, off },
    };

    KelvaneLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        juce::TextButton button ("b");
        button.setSize (c.w, c.h);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        // Four pixels larger than the button, so drawing beyond its bounds would show on the green
        // margin.
        auto image = blankImage (c.w + 4, c.h + 4, green);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, true, c.down);
        }

        int wrong = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // Face is tested first because it overlaps the shadow.
                const auto expected = c.face.contains (x, y) ? c.faceColour : (c.shadow.contains (x, y) ? black : green);

                if (image.getPixelAt (x, y) != expected)
                    ++wrong;
            }
        }

        EXPECT_EQ (wrong, 0) << c.w << "x" << c.h << " down " << c.down << " toggled " << c.toggled;
    }
}

TEST (KelvaneButtons, TextSitsInItsRectangleAndMovesTwoPixelsWhenDown)
{
    KelvaneLookAndFeel lookAndFeel;

    struct Case
    {
        bool connectedLeft;
        juce::Rectangle<int> up, down;
    };

    // Up, the text must fall within x 11 to 131 and y 5 to 28. A button connected on the left may
    // start at x 7, so it is 4 pixels wider to the left. Down, both rectangles move by 2,2.
    const Case cases[] = {
        { false, { 11, 5, 120, 23 }, { 13, 7, 120, 23 } },
        { true, { 7, 5, 124, 23 }, { 9, 7, 124, 23 } },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button ("b");
        button.setButtonText ("Quarter Speed");
        button.setSize (140, 35);
        button.setConnectedEdges (c.connectedLeft ? juce::Button::ConnectedOnLeft : 0);

        juce::Rectangle<int> drawn[2];

        for (int down = 0; down < 2; ++down)
        {
            auto image = blankImage (140, 35, black);
            {
                juce::Graphics g (image);
                lookAndFeel.drawButtonText (g, button, false, down == 1);
            }

            // The box around every pixel that differs from black, that is, around the drawn
            // glyphs.
            drawn[down] = boundsOfChangedPixels (image, black);
            const auto allowed = down == 1 ? c.down : c.up;

            EXPECT_FALSE (drawn[down].isEmpty());
            EXPECT_TRUE (allowed.contains (drawn[down])) << drawn[down].toString() << " in " << allowed.toString();
        }

        // The glyphs land in the same place except for the down offset of exactly 2 pixels right
        // and down.
        EXPECT_EQ (drawn[1], drawn[0].translated (2, 2));
    }
}

TEST (KelvaneButtons, TextColourFollowsEnabledThenToggleState)
{
    KelvaneLookAndFeel lookAndFeel;

    struct Case
    {
        bool enabled, toggled;
        juce::Colour colour;
    };

    // Enabled text is 0xb0b0b0, or white when toggled. Disabled text is 0xa0a0a0 whatever the
    // toggle state, so enabled is decided before toggle.
    const Case cases[] = {
        { true, false, juce::Colour (0xffb0b0b0) },
        { true, true, juce::Colour (0xffffffff) },
        { false, false, juce::Colour (0xffa0a0a0) },
        { false, true, juce::Colour (0xffa0a0a0) },
    };

    for (const auto& c : cases)
    {
        juce::Component parent;
        juce::TextButton button ("b");
        // Placed in a parent so the button's enabled state can come from the parent alone.
        parent.addAndMakeVisible (button);
        button.setButtonText ("Half Speed");
        button.setSize (140, 35);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        parent.setEnabled (c.enabled); // a disabled parent disables the button

        auto image = blankImage (140, 35, black);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonText (g, button, true, false);
        }

        // The brightest pixel, with a tolerance of 1, gives the text colour without depending on
        // antialiased edge pixels.
        EXPECT_TRUE (sameColour (brightestPixel (image, image.getBounds()), c.colour, 1))
            << brightestPixel (image, image.getBounds()).toDisplayString (true);
    }
}

TEST (KelvaneButtons, NoTextOnButtonsTooLowForIt)
{
    KelvaneLookAndFeel lookAndFeel;

    // Buttons up to 12 pixels high draw no text at all; the 20-pixel-high image leaves room for
    // glyphs that would spill past the button.
    for (int height : { 1, 5, 10, 12 })
    {
        juce::TextButton button ("b");
        button.setButtonText ("Noise & Clicks");
        button.setSize (140, height);

        auto image = blankImage (140, 20, black);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonText (g, button, false, false);
        }

        EXPECT_TRUE (boundsOfChangedPixels (image, black).isEmpty()) << height;
    }
}
