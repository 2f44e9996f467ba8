#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "DesktopUser.h"
#include "TestHost.h"

juce::String virtualDisplayProblem();

// Loads the built Quorrel bundle, prepares it at 48 kHz with a playing transport at 120 bpm in 4/4,
// and opens its editor in a window of the host on the virtual display.
class HostedEditorTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    // The host's parameter indices.
    static constexpr int blockSizeParameter = 0;
    static constexpr int fadeOffsetParameter = 1;

    // Editor geometry: the mode buttons and knobs, in the editor's own coordinates.
    enum Mode { noiseAndClicks = 0, halfSpeed = 1, quarterSpeed = 2 };
    static juce::Rectangle<int> buttonArea (int mode) { return { 15, 70 + 50 * mode, 140, 35 }; }
    static juce::Rectangle<int> blockSizeKnobArea() { return { 160, 80, 110, 100 }; }
    static juce::Rectangle<int> fadeOffsetKnobArea() { return { 245, 80, 110, 100 }; }

    static constexpr juce::uint32 toggledFace = 0xff808080;
    static constexpr juce::uint32 untoggledFace = 0xff484848;
    static constexpr juce::uint32 editorBackground = 0xff101820;

    static juce::File bundle() { return juce::File (QUORREL_VST3_BUNDLE); }
    static juce::File artefactFolder() { return juce::File (QUORREL_TEST_ARTEFACTS); }

    void SetUp() override
    {
        const auto problem = virtualDisplayProblem();

        if (problem.isNotEmpty())
            GTEST_SKIP() << "Skipped: no virtual X display (Xvfb) to open the editor on: " << problem;

        ASSERT_TRUE (user.isReady()) << "The virtual display takes no pointer input (XTest)";

        plugin = loadAndPrepare (bundle());
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (openEditor());
    }

    void TearDown() override
    {
        window.reset();
        plugin.reset();
    }

    std::unique_ptr<HostedPlugin> loadAndPrepare (const juce::File& file)
    {
        juce::String error;
        auto loaded = host.load (file, error, sampleRate, blockSize);
        EXPECT_NE (loaded, nullptr) << error;

        if (loaded != nullptr)
            prepare (*loaded);

        return loaded;
    }

    static void prepare (HostedPlugin& p)
    {
        p.prepare (sampleRate, blockSize);
        p.setTransport ({ 120.0, 4, 4, 0.0, 0, true });
    }

    // Opens the editor and waits until the plug-in has painted it with the knobs at the parameters'
    // values, which its timer copies in after the first paint.
    ::testing::AssertionResult openEditor()
    {
        window = plugin->openEditor();

        if (window == nullptr)
            return ::testing::AssertionFailure() << "the plug-in gave no editor";

        const bool settled = waitFor ([this]
        {
            const auto before = screenshot();

            if (! before.isValid() || before.getPixelAt (360, 220).getARGB() != editorBackground)
                return false;

            TestHost::runMessageLoop (100);
            return sameImage (before, screenshot());
        });

        if (! settled)
            return ::testing::AssertionFailure() << "the editor never showed a steady picture";

        return ::testing::AssertionSuccess();
    }

    void closeEditor()
    {
        window.reset();
        TestHost::runMessageLoop (50);
    }

    // Serves the host's message loop until the condition holds, for at most ten seconds.
    static bool waitFor (const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            TestHost::runMessageLoop (10);
        }

        return true;
    }

    static bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // A point of the editor on the screen.
    juce::Point<int> onScreen (juce::Point<int> editorPosition) const
    {
        return user.getScreenBounds (window->getNativeWindow()).getPosition()
             + window->getEditorBounds().getPosition() + editorPosition;
    }

    // What the window shows, in the editor's coordinates.
    juce::Image screenshot() const
    {
        const auto image = user.capture (window->getNativeWindow());

        if (! image.isValid())
            return image;

        return image.getClippedImage (window->getEditorBounds());
    }

    void clickButton (int mode)
    {
        user.click (onScreen (buttonArea (mode).getCentre()));
    }

    // The colour of a mode button's face, away from its text.
    static juce::uint32 buttonFace (const juce::Image& image, int mode)
    {
        return image.getPixelAt (buttonArea (mode).getX() + 6, buttonArea (mode).getY() + 6).getARGB();
    }

    // The three buttons' faces show these modes on and the others off.
    static ::testing::AssertionResult showsModes (const juce::Image& image, bool noise, bool half, bool quarter)
    {
        const bool expected[] = { noise, half, quarter };

        for (int mode = 0; mode < 3; ++mode)
        {
            const auto face = buttonFace (image, mode);
            const auto wanted = expected[mode] ? toggledFace : untoggledFace;

            if (face != wanted)
                return ::testing::AssertionFailure() << "button " << mode << " face is 0x" << juce::String::toHexString ((int) face)
                                                     << ", expected 0x" << juce::String::toHexString ((int) wanted);
        }

        return ::testing::AssertionSuccess();
    }

    // Clicks a mode button and waits until its face shows the change.
    ::testing::AssertionResult clickButtonAndWait (int mode)
    {
        const auto before = buttonFace (screenshot(), mode);
        clickButton (mode);

        if (! waitFor ([&] { return buttonFace (screenshot(), mode) != before; }))
            return ::testing::AssertionFailure() << "button " << mode << " did not change after the click";

        return ::testing::AssertionSuccess();
    }

    // Processes the input, a function of the sample's position since the call, through the plug-in
    // in host blocks; returns the left output channel.
    std::vector<float> processSeconds (HostedPlugin& p, double seconds, const std::function<float (int)>& input)
    {
        const int total = (int) (seconds * sampleRate);
        std::vector<float> output;
        output.reserve ((size_t) total);

        for (int start = 0; start < total; start += blockSize)
        {
            const int length = juce::jmin (blockSize, total - start);
            juce::AudioBuffer<float> buffer (2, length);

            for (int i = 0; i < length; ++i)
            {
                const float x = input (start + i);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            EXPECT_TRUE (p.process (buffer));

            for (int i = 0; i < length; ++i)
                output.push_back (buffer.getSample (0, i));
        }

        return output;
    }

    std::vector<float> processSeconds (double seconds, const std::function<float (int)>& input)
    {
        return processSeconds (*plugin, seconds, input);
    }

    static std::function<float (int)> sine (double frequency, float amplitude = 0.5f)
    {
        return [frequency, amplitude] (int i)
        {
            return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        };
    }

    static std::function<float (int)> constant (float value)
    {
        return [value] (int) { return value; };
    }

    // The frequency with the largest magnitude over the last samples (Hann window), searched in 1 Hz steps.
    static double spectralPeak (const std::vector<float>& signal, double lowest, double highest, int length = 16384)
    {
        const auto start = signal.size() - (size_t) length;
        std::vector<double> windowed ((size_t) length);

        for (int i = 0; i < length; ++i)
            windowed[(size_t) i] = (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1)))
                                 * signal[start + (size_t) i];

        double best = lowest, bestPower = -1.0;

        for (double f = lowest; f <= highest; f += 1.0)
        {
            // Goertzel's recurrence for the power at f.
            const double coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * f / sampleRate);
            double s1 = 0.0, s2 = 0.0;

            for (auto x : windowed)
            {
                const double s0 = x + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }

            const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;

            if (power > bestPower)
            {
                bestPower = power;
                best = f;
            }
        }

        return best;
    }

    TestHost host;
    DesktopUser user;
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<HostedEditorWindow> window;
};
