/*
 * Small pixel helpers for test images: making a filled ARGB software image, measuring and
 * comparing colours, counting the pixels of an area that meet a predicate, and finding the changed
 * pixels' bounds, the brightest pixel or the pixel at a polar position. They all read pixels one
 * at a time through getPixelAt.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>

// Pixel checks on images drawn with JUCE's software renderer.
namespace imagechecks
{
    inline juce::Image blankImage (int width, int height, juce::Colour fill)
    {
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), fill);
        return image;
    }

    // Brightness is the largest of the three colour channels, with alpha ignored: pure red (255,
    // 0, 0) and white both give 255.
    inline int brightness (juce::Colour c)
    {
        return juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    }

    // Each colour channel may differ by up to the tolerance, but alpha must match exactly.
    inline bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 0)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() == b.getAlpha();
    }

    inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                            const std::function<bool (juce::Colour)>& predicate)
    {
        int count = 0;
        // Clipping to the image keeps every read inside it; an area wholly outside the image
        // counts zero.
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    // The smallest rectangle holding every pixel of the area that differs from the background.
    inline juce::Rectangle<int> boundsOfChangedPixels (const juce::Image& image, juce::Colour background,
                                                       juce::Rectangle<int> area = {})
    {
        // An empty area means the whole image; unlike in countPixels, a given area is not clipped
        // to the image.
        if (area.isEmpty())
            area = image.getBounds();

        juce::Rectangle<int> bounds;
        bool any = false;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                // The comparison is exact: a pixel one step off the background counts as changed.
                // If none differ, the result is the default empty rectangle.
                if (image.getPixelAt (x, y) == background)
                    continue;

                const juce::Rectangle<int> pixel (x, y, 1, 1);
                // The first changed pixel starts the bounds, so the default rectangle at the
                // origin is never joined into them.
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }
        }

        return bounds;
    }

    // The brightest pixel of an area: for text, the colour of a glyph's fully covered pixels.
    inline juce::Colour brightestPixel (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Starts from the area's top-left pixel, and only strictly brighter pixels replace it, so
        // among equally bright pixels the first in row order wins.
        juce::Colour best = image.getPixelAt (area.getX(), area.getY());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (brightness (image.getPixelAt (x, y)) > brightness (best))
                    best = image.getPixelAt (x, y);

        return best;
    }

    // The pixel under a point at a radius and an angle measured clockwise from 12 o'clock.
    inline juce::Colour pixelAtAngle (const juce::Image& image, double cx, double cy, double radius, double angle)
    {
        // Screen y grows downward, so angle 0 is straight above the centre and pi/2 is to its
        // right: centre (50, 50), radius 10, angle pi/2 gives (60, 50).
        const auto x = cx + radius * std::sin (angle);
        const auto y = cy - radius * std::cos (angle);
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    }
}
