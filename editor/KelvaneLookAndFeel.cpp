/*
 * Picks the sans-serif face for every text and draws the editor's buttons, button and label text,
 * and rotary knobs. The constructor sets that face once on the default look and feel. Each button
 * face sits over a black rectangle offset down and right, and the button's text moves with the
 * face when pressed. drawRotarySlider paints a knob in layers: ticks with a light shadow, the
 * coloured value arcs kept per knob in arcColours, the same ticks again translucent over the arcs,
 * an outer ring, a bevelled face and a rotated pointer. Every knob size scales from one radius.
 */
#include "KelvaneLookAndFeel.h"

#include <cstdint>

namespace
{
    // The face every text is drawn in. A name with no installed face draws no text at all
    // on Linux, so where "Microsoft Sans Serif" is missing a face close to it stands in,
    // and failing that JUCE picks its own (an empty name).
    juce::String sansSerifTypefaceName()
    {
        // Static, so the installed faces are listed only once per process, on the first call, and
        // every later construction gets the same name.
        static const juce::String name = []
        {
            const auto installed = juce::Font::findAllTypefaceNames();

            // Candidates are tried in order, so the first one wins whenever both are installed.
            for (auto* candidate : { "Microsoft Sans Serif", "Liberation Sans" })
                if (installed.contains (candidate))
                    return juce::String (candidate);

            return juce::String();
        }();

        return name;
    }

    // Truncates toward zero, so shadow radii and offsets under one pixel become 0 unless jmax
    // raises them.
    int toInt (double v) { return (int) v; }
}

KelvaneLookAndFeel::KelvaneLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffa0a0a0));

    // Acts only when the name changes, so only the first construction clears JUCE's typeface cache.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (sansSerifTypefaceName());
}

KelvaneLookAndFeel::~KelvaneLookAndFeel() = default;

void KelvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool, bool shouldDrawButtonAsDown)
{
    const int w = button.getWidth();
    const int h = button.getHeight();

    // A 2 px shadow offset, cut down to the button's size so that a button under 2 px gets no
    // negative size; a 100×30 button gets a black 98×28 rectangle at (2,2).
    const int x0 = juce::jmin (w, 2);
    const int y0 = juce::jmin (h, 2);

    g.setColour (juce::Colour (0xff000000));
    g.fillRect (x0, y0, w - x0, h - y0);

    // The face, the same size, is moved back 2 px when up, leaving 2 px of black along the right
    // and bottom, or 1 px when down, leaving 1 px, so a pressed button looks sunk.
    const int d = shouldDrawButtonAsDown ? -1 : -2;

    g.setColour (juce::Colour (button.getToggleState() ? 0xff808080 : 0xff484848));
    g.fillRect (x0 + d, y0 + d, w - x0, h - y0);
}

juce::Font KelvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Ignores the button's height: every text button uses fontSize, which drawButtonText also
    // reads through this method.
    return juce::Font (fontSize, juce::Font::plain);
}

void KelvaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                         bool shouldDrawButtonAsDown)
{
    const int w = button.getWidth();
    const int h = button.getHeight();

    const auto font = getTextButtonFont (button, h);
    g.setFont (font);

    if (! button.isEnabled())
        g.setColour (juce::Colour (0xffa0a0a0));
    else if (button.getToggleState())
        g.setColour (juce::Colour (0xffffffff));
    else
        g.setColour (juce::Colour (0xffb0b0b0));

    // For a 100×30 button at fontSize 18: yIndent is min(4, 9) = 4, cornerSize 15, fontHeight
    // round(10.8) = 11, and each indent min(11, 2 + 15/2) = 9, or 2 + 15/4 = 5 on a side joined to
    // another button, leaving 82 px for text.
    const int yIndent = juce::jmin (4, juce::roundToInt ((float) h * 0.3f));
    const int cornerSize = juce::jmin (w, h) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;

    // A button too narrow for its indents draws no text rather than fitting it into a width of
    // zero or less.
    if (textWidth <= 0)
        return;

    // Pressed text moves 2 px further down and right, while the face moves 1 px.
    const int offset = shouldDrawButtonAsDown ? 3 : 1;

    // The height leaves yIndent above and below plus 4 px; the text is fitted into at most two
    // lines.
    g.drawFittedText (button.getButtonText(), leftIndent + offset, yIndent + offset, textWidth,
                      h - 2 * yIndent - 4, juce::Justification::centred, 2);
}

juce::Font KelvaneLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    // Keeps the label's own face and style; only the height changes, to 0.8 of fontSize (14.4 at
    // 18).
    font.setHeight (fontSize * 0.8f);
    return font;
}

void KelvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    // Sizes derive from R, 0.4 of the shorter side: for a 110×80 area R is 32, T is 1.28, L is 3.2
    // and the arc radius 32 - 2.88 = 29.12, inside the ticks' span from 30.72 down to 27.52.
    const double R = juce::jmin (height * 0.4, width * 0.4);
    const double T = R * 0.04;
    const double cx = width * 0.5 + x;
    const double cy = height * 0.5 + y + 6.0;
    const float L = (float) (R * 0.1);
    // Linear in the proportion: 0 gives the start angle and 1 the end angle.
    const float angle = (rotaryEndAngle - rotaryStartAngle) * sliderPosProportional + rotaryStartAngle;
    const float arcR = (float) (R - T * 2.25);

    // Dark ticks go under the arcs; the second pass after them lays translucent ticks over the
    // arcs.
    drawRotaryTicks (g, slider, rotaryStartAngle, rotaryEndAngle, R, T, cx, cy, (double) L, true);

    // Value arcs, zone by zone from the start angle up to the knob's angle.
    const auto key = (int) (std::uint32_t) reinterpret_cast<std::uintptr_t> (&slider);
    // operator[] adds an empty zone map for a knob that has none, and the map is copied into
    // zones; an empty map draws no arc.
    const auto zones = arcColours[key];

    if (! zones.empty())
    {
        float segmentStart = rotaryStartAngle;

        // Zones come in ascending order of end proportion. Each segment runs from where the last
        // ended to its zone's end, cut at the knob's angle; once a segment reaches the knob, later
        // zones draw nothing. Example: sweep -2.4 to 2.4, knob at 0.5 (angle 0), zones ending at
        // 0.25 and 1.0: the first arc runs from -2.4 to -1.2, the second from -1.2 to 0.
        for (const auto& [zoneEnd, colour] : zones)
        {
            const float segmentEnd = juce::jmin ((rotaryEndAngle - rotaryStartAngle) * zoneEnd + rotaryStartAngle, angle);

            if (angle > segmentStart)
            {
                juce::Path arc;
                arc.addArc ((float) (cx - arcR), (float) (cy - arcR), arcR + arcR, arcR + arcR,
                            segmentStart, segmentEnd, true);
                g.setColour (colour);
                // At 1.8 L wide the stroke spans radii 26.24 to 32 in the example above, covering
                // the ticks' whole length.
                g.strokePath (arc, juce::PathStrokeType ((float) ((double) L * 1.8)));
                segmentStart = segmentEnd;
            }
        }
    }

    drawRotaryTicks (g, slider, rotaryStartAngle, rotaryEndAngle, R, T, cx, cy, (double) L, false);

    // Outer ring, its shadow cast upwards.
    juce::Path ring;
    // Ring at 1.02 R, just outside the ticks' outer end at R - T.
    ring.addEllipse ((float) (cx - R * 1.02), (float) (cy - R * 1.02), (float) (R * 2.04), (float) (R * 2.04));
    g.setColour (juce::Colour (0xff000000));
    g.strokePath (ring, juce::PathStrokeType ((float) (T * 0.5)));
    // The negative y offset casts this shadow upwards.
    juce::DropShadow (juce::Colour (0x50000000), juce::jmax (1, toInt (T * 0.5)), { 0, -toInt (T) })
        .drawForPath (g, ring);

    // Shadow under the face.
    juce::Path faceOutline;
    // Same 0.8 R radius as the face drawn below, so its shadow shows T lower.
    faceOutline.addEllipse ((float) (cx - R * 0.8), (float) (cy - R * 0.8), (float) (R * 1.6), (float) (R * 1.6));
    juce::DropShadow (juce::Colour (0xff000000), juce::jmax (1, toInt (T)), { 0, toInt (T) })
        .drawForPath (g, faceOutline);

    // Bevelled face: a white crescent above, a black one below, the gradient face over both.
    const double inset = R * 0.2;
    const double left = (cx - R) + inset;
    const double top = (cy - R) + inset;
    const double size = 2.0 * R - (inset + inset);

    // White and black discs sit 1 px above and below the face, so after the face covers them only
    // a 1 px rim of each shows, at top and bottom.
    g.setColour (juce::Colour (0xffffffff));
    g.fillEllipse (juce::Rectangle<float> ((float) left, (float) (top - 1.0), (float) size, (float) size));

    g.setColour (juce::Colour (0xff000000));
    g.fillEllipse (juce::Rectangle<float> ((float) left, (float) (top + 1.0), (float) size, (float) size));

    // A radial gradient centred 0.6 R above the knob's centre, reaching the darker colour 1.6 R +
    // 0.1 away, so the face lightens toward its top.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa0a0a0), (float) cx, (float) (cy - R * 0.6),
                                             juce::Colour (0xff707070), (float) cx, (float) (cy + R + 0.1), true));
    g.fillEllipse (juce::Rectangle<float> ((float) left, (float) top, (float) size, (float) size));

    // Pointer.
    juce::Path pointer;
    // A 3T-wide bar centred on x = 0, starting 0.8 R - 2T above the origin and running 0.4 R
    // toward it; at angle 0 it points straight up, and rotating before the move keeps it turning
    // about the knob's centre.
    pointer.addRectangle ((float) (-(T * 3.0) * 0.5), (float) ((T + T) - (R - inset)), (float) (T * 3.0),
                          (float) (R * 0.4));
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated ((float) cx, (float) cy));

    juce::DropShadow (juce::Colour (0xff000000), juce::jmax (1, toInt (T * 0.5)), { 0, toInt (T) })
        .drawForPath (g, pointer);
    g.setColour (juce::Colour (0xfff0f0f0));
    g.fillPath (pointer);
}

void KelvaneLookAndFeel::drawRotaryTicks (juce::Graphics& g, juce::Slider& slider, float rotaryStartAngle,
                                          float rotaryEndAngle, double R, double T, double cx, double cy,
                                          double L, bool shadowPass)
{
    // Ticks follow the knob's steps as a share of its range: interval 1/3 on 0..1 gives ticks at
    // 0, 1/3, 2/3 and 1. No interval (0) or steps above 0.79 fall back to 0.1, eleven ticks.
    float step = (float) (slider.getInterval() / (slider.getMaximum() - slider.getMinimum()));

    if (step < 0.019f || step > 0.79f)
        step = 0.1f;

    // Shadow-pass ticks are wider, 0.707 T against 0.4 T.
    const float W = (float) ((double) (shadowPass ? 0.707f : 0.4f) * T);
    // Before rotation each tick starts T inside R and runs L toward the centre.
    const float tickTop = -(float) (R - T);

    float sum = 0.0f;

    do
    {
        const float tickAngle = (rotaryEndAngle - rotaryStartAngle) * sum + rotaryStartAngle;

        juce::Path tick;
        tick.addRectangle (-W, tickTop, W, (float) L);
        tick.applyTransform (juce::AffineTransform::rotation (tickAngle).translated ((float) cx, (float) cy));

        if (shadowPass)
        {
            // A faint light shadow T/4 below each black tick.
            juce::DropShadow (juce::Colour (0x40ffffff), juce::jmax (1, toInt (T * (double) 0.1f)),
                              { 0, toInt (T * 0.25) })
                .drawForPath (g, tick);
            g.setColour (juce::Colour (0xff000000));
        }
        else
        {
            g.setColour (juce::Colour (0x50000000));
        }

        g.fillPath (tick);

        // The 1.01 bound lets the last tick through despite float sums: ten additions of 0.1f come
        // to slightly over 1.
        sum = sum + step;
    }
    while (sum <= 1.01f);
}
