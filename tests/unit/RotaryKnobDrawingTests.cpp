/*
 * Google Test cases that paint KelvaneLookAndFeel's rotary slider into images and measure pixels:
 * where the ring and face sit, the face gradient and bevel crescents, the pointer direction, the
 * number and placement of ticks, the coloured zone arcs, and the entry that each slider adds to
 * arcColours. drawKnob fills a blank image with a background and then calls drawRotarySlider with
 * the slider's own rotary angles. darkRuns samples a circle round the large knob's centre and
 * turns dark stretches into angle runs, so that ticks can be counted and located. The sliders come
 * either from makeSlider or from ParameterSliders attached to the processor's parameters, and
 * their ranges and intervals decide the tick count.
 */
#include <gtest/gtest.h>

#include "KelvaneLookAndFeel.h"
#include "ParameterSlider.h"
#include "QuorrelAudioProcessor.h"
#include "helpers/ImageChecks.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace imagechecks;

namespace
{
    // The dark background lets a light pointer and the face show; the white one lets dark ticks
    // and ring edges show.
    const juce::Colour white (0xffffffff);
    const juce::Colour dark (0xff101820);

    // position is the knob's proportion along its sweep, 0 to 1, and the knob fills the whole
    // image from the origin.
    juce::Image drawKnob (KelvaneLookAndFeel& lookAndFeel, juce::Slider& slider, int width, int height,
                          float position, juce::Colour background)
    {
        auto image = blankImage (width, height, background);
        juce::Graphics g (image);
        const auto rotary = slider.getRotaryParameters();
        lookAndFeel.drawRotarySlider (g, 0, 0, width, height, position, rotary.startAngleRadians,
                                      rotary.endAngleRadians, slider);
        return image;
    }

    std::unique_ptr<juce::Slider> makeSlider (double minimum, double maximum, double interval)
    {
        auto slider = std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        slider->setRange (minimum, maximum, interval);
        return slider;
    }

    // In degrees, the start is 216 and the sweep 288, which ends at 504 (144 on the circle), the
    // same as JUCE's default.
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double startAngle = 1.2 * pi, sweep = 1.6 * pi;

    // Large knobs for counting: area 400 x 400 gives R 160, centre (200, 206), ticks 137.6 to 153.6.
    constexpr int bigSize = 400;
    // tickRadius is the midpoint of the tick band: (137.6 + 153.6) / 2 = 145.6.
    constexpr double bigCx = 200.0, bigCy = 206.0, tickRadius = 145.6;

    // Runs of dark pixels round the tick circle, as (first, last) angles in degrees of the full turn.
    std::vector<std::pair<double, double>> darkRuns (const juce::Image& image)
    {
        // Twenty steps per degree give 7200 samples, 0.05 degrees apart; a brightness below 80
        // counts as dark.
        constexpr int stepsPerDegree = 20;
        std::vector<bool> isDark;

        for (int i = 0; i < 360 * stepsPerDegree; ++i)
            isDark.push_back (brightness (pixelAtAngle (image, bigCx, bigCy, tickRadius,
                                                        (double) i / stepsPerDegree * pi / 180.0)) < 80);

        // Start counting where it is light, so that no run wraps round.
        size_t origin = 0;
        while (origin < isDark.size() && isDark[origin])
            ++origin;

        std::vector<std::pair<double, double>> runs;
        bool inRun = false;

        // k runs one step past the end, so the origin sample is read again and a run that reaches
        // the last sample is closed. Degrees use origin + k without wrapping, so a run's angles
        // can pass 360.
        for (size_t k = 0; k <= isDark.size(); ++k)
        {
            const auto index = (origin + k) % isDark.size();
            const auto degrees = (double) (origin + k) / stepsPerDegree;

            // A dark sample after a light one opens a run, and each further dark sample moves that
            // run's end.
            if (isDark[index] && ! inRun)
                runs.push_back ({ degrees, degrees });
            else if (isDark[index])
                runs.back().second = degrees;

            inRun = isDark[index];
        }

        return runs;
    }
}

TEST (RotaryKnobDrawing, KnobsKeepJucesRotaryAngles)
{
    const auto rotary = juce::Slider().getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, (float) startAngle);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, (float) (2.8 * pi));
}

// cy is half the height plus 6 (80 gives 46, 110 gives 61), and R is 32 in every case, since the
// smaller side is 80 each time.
TEST (RotaryKnobDrawing, RingSitsRoundTheFaceSixPixelsBelowTheMiddle)
{
    KelvaneLookAndFeel lookAndFeel;
    auto slider = makeSlider (0.0, 1.0, 0.0);

    struct Case
    {
        int width, height;
        double cx, cy, R;
    };

    const Case cases[] = {
        { 110, 80, 55.0, 46.0, 32.0 },   // the editor's knobs
        { 200, 80, 100.0, 46.0, 32.0 },  // wider than high: R from the height
        { 80, 110, 40.0, 61.0, 32.0 },   // higher than wide: R from the width
    };

    for (const auto& c : cases)
    {
        const auto image = drawKnob (lookAndFeel, *slider, c.width, c.height, 0.5f, white);
        // The dark ring is looked for just outside R, at 32.64 pixels, and untouched white is
        // expected 4 pixels further out.
        const double ring = c.R * 1.02;

        for (double angle : { 0.0, 0.5 * pi, pi, 1.5 * pi })
            EXPECT_LT (brightness (pixelAtAngle (image, c.cx, c.cy, ring, angle)), 128) << c.width << " " << angle;

        for (double angle : { 0.0, 0.5 * pi, 1.5 * pi })
            EXPECT_EQ (pixelAtAngle (image, c.cx, c.cy, ring + 4.0, angle), white) << c.width << " " << angle;
    }

    // A tiny knob still draws (every shadow radius is at least 1).
    const auto tiny = drawKnob (lookAndFeel, *slider, 12, 10, 0.3f, white);
    // A 12 x 10 knob must still change at least one pixel.
    EXPECT_FALSE (boundsOfChangedPixels (tiny, white).isEmpty());
}

TEST (RotaryKnobDrawing, FaceIsARadialGradientWithBevelCrescents)
{
    KelvaneLookAndFeel lookAndFeel;
    auto slider = makeSlider (0.0, 1.0, 0.0);
    const auto image = drawKnob (lookAndFeel, *slider, 110, 80, 0.0f, dark);

    // Gradient 0xffa0a0a0 at (55, 26.8) to 0xff707070 at radius 51.3.
    auto expectedGrey = [] (double x, double y)
    {
        // Pixel centres are passed in (hence the + 0.5). For example, (65.5, 30.5) lies about 11.1
        // from the gradient centre, so t is about 0.22 and the grey is about 160 - 48 * 0.22, or
        // 149.6.
        const auto t = std::hypot (x - 55.0, y - 26.8) / 51.3;
        return 0xa0 - (0xa0 - 0x70) * t;
    };

    for (auto p : { juce::Point<int> (65, 30), juce::Point<int> (65, 46), juce::Point<int> (65, 62),
                    juce::Point<int> (55, 50), juce::Point<int> (40, 35) })
    {
        const auto c = image.getPixelAt (p.x, p.y);
        EXPECT_NEAR (c.getRed(), expectedGrey (p.x + 0.5, p.y + 0.5), 3.0) << p.toString();
        EXPECT_EQ (c.getRed(), c.getGreen());
        EXPECT_EQ (c.getRed(), c.getBlue());
    }

    // A light crescent along the top edge, a dark one along the bottom.
    EXPECT_GT (brightness (image.getPixelAt (55, 20)), brightness (image.getPixelAt (55, 23)) + 20);
    EXPECT_LT (brightness (image.getPixelAt (55, 71)), brightness (image.getPixelAt (55, 68)) - 20);
}

TEST (RotaryKnobDrawing, PointerPointsAtThePosition)
{
    KelvaneLookAndFeel lookAndFeel;
    auto slider = makeSlider (0.0, 1.0, 0.0);

    const float positions[] = { 0.0f, 0.5f, 1.0f };

    for (float position : positions)
    {
        const auto image = drawKnob (lookAndFeel, *slider, 110, 80, position, dark);

        for (float other : positions)
        {
            // Positions 0, 0.5 and 1 point at 216, 360 and 504 degrees; only the drawn position's
            // direction may be bright at all three radii.
            const double angle = startAngle + sweep * other;

            for (double radius : { 12.0, 16.6, 21.0 })
            {
                const auto c = pixelAtAngle (image, 55.0, 46.0, radius, angle);

                if (other == position)
                    EXPECT_GE (brightness (c), 0xe0) << position << " radius " << radius;
                else
                    EXPECT_LT (brightness (c), 0xb0) << position << " at " << other;
            }
        }
    }
}

TEST (RotaryKnobDrawing, TickCountFollowsTheStepWithinItsBounds)
{
    QuorrelAudioProcessor processor;
    // Attached sliders take their range and interval from the processor's parameters, which gives
    // 5 ticks for Block Size and 11 for Fade Offset.
    ParameterSlider blockSize, fadeOffset;
    blockSize.attachToParameter (processor.blockSizeParameter);
    fadeOffset.attachToParameter (processor.fadeOffsetParameter);

    struct Case
    {
        const char* what;
        juce::Slider* knob;
        size_t ticks;
    };

    // The created sliders are kept alive here, because the cases hold only raw pointers to them.
    std::vector<std::unique_ptr<juce::Slider>> owned;
    auto add = [&] (double minimum, double maximum, double interval)
    {
        owned.push_back (makeSlider (minimum, maximum, interval));
        return owned.back().get();
    };

    // The step cases sit on both sides of the bounds: 0.019 gives 54 ticks but 0.0189 falls back
    // to 11, and 0.79 gives 2 but 0.7901 falls back to 11. Range 2 to 4 with interval 0.1 gives
    // 21.
    const Case cases[] = {
        { "Block Size", &blockSize, 5 },
        { "Fade Offset", &fadeOffset, 11 },
        { "step 0.5", add (0.0, 1.0, 0.5), 3 },
        { "step 0.019", add (0.0, 1.0, 0.019), 54 },
        { "step 0.79", add (0.0, 1.0, 0.79), 2 },
        { "step 0.0189", add (0.0, 1.0, 0.0189), 11 },
        { "step 0.7901", add (0.0, 1.0, 0.7901), 11 },
        { "step 1", add (0.0, 1.0, 1.0), 11 },
        { "step 0.05 of range 2..4", add (2.0, 4.0, 0.1), 21 },
        { "empty range", add (0.0, 0.0, 0.0), 1 },
        { "empty range with an interval", add (0.0, 0.0, 0.1), 11 },
    };

    KelvaneLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        // With no zone colours for these sliders, only the ticks are dark on the tick circle.
        const auto image = drawKnob (lookAndFeel, *c.knob, bigSize, bigSize, 0.0f, white);
        const auto runs = darkRuns (image);
        EXPECT_EQ (runs.size(), c.ticks) << c.what;
    }
}

TEST (RotaryKnobDrawing, TicksLieCounterClockwiseOfTheirAngles)
{
    QuorrelAudioProcessor processor;
    ParameterSlider blockSize;
    blockSize.attachToParameter (processor.blockSizeParameter);

    KelvaneLookAndFeel lookAndFeel;
    const auto image = drawKnob (lookAndFeel, blockSize, bigSize, bigSize, 0.0f, white);
    const auto runs = darkRuns (image);
    ASSERT_EQ (runs.size(), 5u);

    // Shadow-pass ticks are 0.707 T = 4.5 pixels wide, about 1.8 degrees at the tick radius.
    for (const auto& run : runs)
    {
        // The run's end is wrapped into [-0.5, 359.5), so a tick at 0 degrees whose end lands just
        // past 360 still compares near 0.
        const auto tickDegrees = std::fmod (run.second + 0.5, 360.0) - 0.5;
        bool matched = false;

        for (int k = 0; k < 5; ++k)
        {
            // The five tick angles, start + sweep * k / 4, come to 216, 288, 0, 72 and 144
            // degrees; each run must end within 0.3 degrees of one of them.
            const auto angle = std::fmod ((startAngle + sweep * 0.25 * k) * 180.0 / pi, 360.0);

            if (std::abs (tickDegrees - angle) < 0.3)
            {
                matched = true;
                // 4.5 pixels at radius 145.6 is about 1.77 degrees of width, with 0.4 degrees of
                // tolerance.
                EXPECT_NEAR (run.second - run.first, 4.5 / tickRadius * 180.0 / pi, 0.4);
            }
        }

        EXPECT_TRUE (matched) << run.first << " to " << run.second;
    }
}

TEST (RotaryKnobDrawing, ZoneArcsFillTheSweepUpToTheKnobZoneByZone)
{
    KelvaneLookAndFeel lookAndFeel;
    auto slider = makeSlider (0.0, 1.0, 0.0);

    // The key is the slider's address cut to 32 bits and then cast to int, the same form that the
    // drawing code's entries are checked under below. Zone A (red) runs to 0.5 and zone B (blue)
    // to 1.0.
    const auto key = (int) (juce::uint32) reinterpret_cast<std::uintptr_t> (slider.get());
    lookAndFeel.arcColours[key] = { { 0.5f, juce::Colour (0xffff0000) }, { 1.0f, juce::Colour (0xff0000ff) } };

    auto zoneAt = [] (const juce::Image& image, double proportion)
    {
        const auto c = pixelAtAngle (image, bigCx, bigCy, tickRadius, startAngle + sweep * proportion);

        // A channel above 60 and more than twice the others marks that zone; anything else counts
        // as no zone.
        if (c.getRed() > 60 && c.getRed() > 2 * juce::jmax (c.getGreen(), c.getBlue()))
            return 'A';

        if (c.getBlue() > 60 && c.getBlue() > 2 * juce::jmax (c.getRed(), c.getGreen()))
            return 'B';

        return '-';
    };

    struct Case
    {
        float position;
        const char* zones; // at proportions 0.04, 0.14, ... 0.94 (clear of the ticks)
    };

    // At 0.75, the samples at 0.04 to 0.44 fall in A, those at 0.54 to 0.74 in B, and those at
    // 0.84 and 0.94 lie past the knob, so they stay uncoloured.
    const Case cases[] = {
        { 0.75f, "AAAAABBB--" },
        { 0.25f, "AAA-------" },
        { 0.0f, "----------" },
        { 1.0f, "AAAAABBBBB" },
    };

    for (const auto& c : cases)
    {
        const auto image = drawKnob (lookAndFeel, *slider, bigSize, bigSize, c.position, white);
        std::string seen;

        for (int k = 0; k < 10; ++k)
            seen += zoneAt (image, 0.04 + 0.1 * k);

        EXPECT_EQ (seen, c.zones) << c.position;
    }

    // No zones under another key: nothing coloured.
    juce::Slider other (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    // This slider has no zones under its key, so even at full position nothing is coloured.
    const auto plain = drawKnob (lookAndFeel, other, bigSize, bigSize, 1.0f, white);
    EXPECT_EQ (zoneAt (plain, 0.25), '-');
}

TEST (RotaryKnobDrawing, FirstPaintOfAKnobAddsOneEmptyZoneEntry)
{
    KelvaneLookAndFeel lookAndFeel;
    auto first = makeSlider (0.0, 1.0, 0.0);
    auto second = makeSlider (0.0, 1.0, 0.25);

    // The map starts empty and gains an entry only when a knob is painted.
    EXPECT_TRUE (lookAndFeel.arcColours.empty());

    drawKnob (lookAndFeel, *first, 110, 80, 0.5f, dark);
    drawKnob (lookAndFeel, *first, 110, 80, 0.7f, dark);
    // Painting the same slider twice adds just one entry, and that entry has no zones.
    ASSERT_EQ (lookAndFeel.arcColours.size(), 1u);

    const auto key = (int) (juce::uint32) reinterpret_cast<std::uintptr_t> (first.get());
    ASSERT_EQ (lookAndFeel.arcColours.count (key), 1u);
    EXPECT_TRUE (lookAndFeel.arcColours[key].empty());

    drawKnob (lookAndFeel, *second, 110, 80, 0.5f, dark);
    EXPECT_EQ (lookAndFeel.arcColours.size(), 2u);
}
