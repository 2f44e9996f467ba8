/*
 * Drives the mode buttons by clicking the open editor and checks the effect in processed audio:
 * Noise & Clicks against its formula sample by sample, and Half and Quarter Speed by measuring
 * with Goertzel which of 1000, 500 and 250 Hz dominates a played 1 kHz tone. Block size is first
 * set to "half" on the controller and through a parameter change sent with a processed block.
 * playTone does its processing on its own thread with a running transport, as a host's audio
 * thread would.
 */
#include "HostTestSupport.h"
#include "MouseInput.h"
#include "OpenEditor.h"
#include "ParameterChanges.h"
#include "Transport.h"

#include <algorithm>
#include <cmath>
#include <thread>

// The modes, switched with the editor's buttons as a user does, heard in the audio.

namespace
{
    // The strength of one frequency in a signal (Goertzel's algorithm).
    double magnitudeAt (const std::vector<float>& signal, double frequency, double sampleRate)
    {
        // The frequency in radians per sample: 500 Hz at 48 kHz gives about 0.0654.
        const double w = 2.0 * 3.141592653589793 * frequency / sampleRate;
        const double coefficient = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;

        for (auto x : signal)
        {
            // The Goertzel recurrence s0 = x + 2 cos (w) s1 - s2, run over every sample.
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }

        // Dividing by the length scales the result to the window's size; only ratios between
        // frequencies are used below.
        return std::sqrt (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (double) signal.size();
    }

    // Plays a 1 kHz tone through the plug-in for a few seconds on one audio thread, with the
    // transport running at 120 bpm in 4/4; returns the left channel's output.
    std::vector<float> playTone (PluginInstance& instance, double sampleRate, int seconds)
    {
        const int blockSize = 256;
        // Four seconds at 48 kHz gives 192 000 samples, exactly 750 blocks of 256.
        const auto total = (size_t) (seconds * (int) sampleRate);
        std::vector<float> result;
        Transport transport (sampleRate, 120.0, 4, 4);
        std::vector<std::vector<float>> input (2, std::vector<float> (blockSize)), output = input;

        std::thread audioThread ([&]
        {
            // Whole blocks are processed while start < total, so the result can run past total by
            // up to one block.
            for (size_t start = 0; start < total; start += blockSize)
            {
                for (size_t i = 0; i < (size_t) blockSize; ++i)
                    input[0][i] = input[1][i] = 0.25f * (float) std::sin (2.0 * 3.141592653589793 * 1000.0
                                                                           * (double) (start + i) / sampleRate);

                // A failed block ends the thread early and leaves result shorter; the caller then
                // measures whatever arrived.
                if (instance.processBlock (input, output, nullptr, transport.getContext()) != Steinberg::kResultOk)
                    return;

                transport.advance (blockSize);
                result.insert (result.end(), output[0].begin(), output[0].end());
            }
        });
        // result is written only on the audio thread, so it is read only after the join.
        audioThread.join();

        return result;
    }

    std::vector<float> lastPart (const std::vector<float>& signal, size_t length)
    {
        // The last length samples, or the whole signal when it is shorter.
        return std::vector<float> (signal.end() - (std::ptrdiff_t) std::min (length, signal.size()), signal.end());
    }
}

TEST_F (PluginWithInstance, ModeButtonsSwitchNoiseAndClicksAndTheSlowSpeeds)
{
    const double rate = 48000.0;
    ASSERT_TRUE (instance->prepare (rate, 256, 2));
    instance->getController()->setParamNormalized (blockSizeId, 0.25);

    auto changes = Steinberg::owned (new ParameterChanges());
    changes->add (blockSizeId, 0, 0.25); // "half": one second at 120 bpm
    std::vector<std::vector<float>> input (2, std::vector<float> (256, 0.0f)), output = input;
    ASSERT_EQ (instance->process (input, output, changes), Steinberg::kResultOk);

    OpenEditor editor (*instance->getController());
    ASSERT_TRUE (editor.attached);
    HWND window = editor.window.getHandle();

    // Noise & Clicks: each channel becomes 0.5 sin (25 (x - previous x)).
    MouseInput::click (window, noiseAndClicksButton);

    for (size_t i = 0; i < 256; ++i)
    {
        input[0][i] = (float) std::sin ((double) i * 0.01);
        input[1][i] = (float) std::cos ((double) i * 0.003) * 0.5f;
    }

    ASSERT_EQ (instance->process (input, output), Steinberg::kResultOk);

    // Sample 0 is skipped because its output depends on the previous block's last input, which
    // this formula does not have.
    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t i = 1; i < 256; ++i)
            ASSERT_NEAR (output[channel][i], 0.5f * std::sin (25.0f * (input[channel][i] - input[channel][i - 1])), 1.0e-6f)
                << "channel " << channel << ", sample " << i;

    MouseInput::click (window, noiseAndClicksButton);
    ASSERT_EQ (instance->process (input, output), Steinberg::kResultOk);
    EXPECT_EQ (output, input) << "all modes off again";

    // Half Speed, then Quarter Speed (which turns Half Speed off): the tone an octave or two lower.
    const size_t window32k = 32768;

    MouseInput::click (window, halfSpeedButton);
    const auto half = lastPart (playTone (*instance, rate, 4), window32k);
    // The output must be at least ten times stronger at 500 Hz than at the input's 1 kHz.
    EXPECT_GT (magnitudeAt (half, 500.0, rate), 10.0 * magnitudeAt (half, 1000.0, rate)) << "half speed";

    MouseInput::click (window, quarterSpeedButton);
    const auto quarter = lastPart (playTone (*instance, rate, 5), window32k);
    EXPECT_GT (magnitudeAt (quarter, 250.0, rate), 10.0 * magnitudeAt (quarter, 1000.0, rate)) << "quarter speed";
    EXPECT_GT (magnitudeAt (quarter, 250.0, rate), 10.0 * magnitudeAt (quarter, 500.0, rate)) << "quarter speed";

    // A second click turns Quarter Speed off again, leaving no mode on.
    MouseInput::click (window, quarterSpeedButton);
    ASSERT_EQ (instance->process (input, output), Steinberg::kResultOk);
    EXPECT_EQ (output, input) << "all modes off again";
}
