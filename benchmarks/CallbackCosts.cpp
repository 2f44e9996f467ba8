// What one host callback of the slow engine costs, against the callback's real-time budget
// (frames / 48000 s), for the whole-ring renders and the progressive ones side by side.
//
// Steady state: for every Block Size at 60, 120 and 240 bpm, both speeds and callbacks of
// 64 and 128 frames, the worst single callback and the 99.9th percentile over at least four
// cycles and 20000 callbacks, after three cycles of warm-up; and the mean cost per sample
// against the plain frame with every mode off.
//
// The rare events (sizing, grid locks, speed switches) are measured by QuorrelRareEvents,
// each in fresh processes as a host meets them.
//
// Times are the thread's CPU time. This machine interrupts any running code now and then
// for 100 to 200 us (about one 10-us stretch in a thousand, a plain loop included), so each
// callback runs on three identical processors fed the same, one after the other, and counts
// with the least of the three times. Prints Markdown tables.

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "QuorrelAudioProcessor.h"
#include "helpers/TestPlayHead.h"

namespace
{
    using Rendering = QuorrelAudioProcessor::GrainRendering;

    constexpr double sampleRate = 48000.0;

    double threadSeconds()
    {
        timespec time {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
        return (double) time.tv_sec + 1.0e-9 * (double) time.tv_nsec;
    }

    enum class Speed { none, half, quarter };

    // A processor played by a host at a steady tempo.
    class Host
    {
    public:
        Host (Rendering rendering, int callbackFrames, double bpm, float blockSize, Speed speed)
            : frames (callbackFrames), signal (2, (int) sampleRate), buffer (2, callbackFrames)
        {
            processor.grainRendering = rendering;
            processor.setPlayHead (&playHead);
            processor.setRateAndBufferSizeDetails (sampleRate, frames);
            processor.prepareToPlay (sampleRate, frames);
            processor.blockSizeParameter->setValueNotifyingHost (blockSize);
            setSpeed (speed);
            playHead.bpm = bpm;

            // A second of tones and noise, played over and over.
            juce::Random random (1);

            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                const auto t = (double) i / sampleRate;
                signal.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t)
                                            + 0.1f * (random.nextFloat() - 0.5f));
                signal.setSample (1, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3001.0 * t)
                                            + 0.1f * (random.nextFloat() - 0.5f));
            }
        }

        void setSpeed (Speed speed)
        {
            processor.halfSpeedEnabled = speed == Speed::half;
            processor.quarterSpeedEnabled = speed == Speed::quarter;
        }

        // One callback; returns its CPU time in seconds.
        double callback()
        {
            const int start = (int) (played % (int64_t) signal.getNumSamples());
            const int first = std::min (frames, signal.getNumSamples() - start);

            for (int ch = 0; ch < 2; ++ch)
            {
                buffer.copyFrom (ch, 0, signal, ch, start, first);

                if (first < frames)
                    buffer.copyFrom (ch, first, signal, ch, 0, frames - first);
            }

            const double before = threadSeconds();
            processor.processBlock (buffer, midi);
            const double seconds = threadSeconds() - before;

            playHead.advance (frames, sampleRate);
            played += frames;
            return seconds;
        }

        // Callbacks covering this many cycles of the current length.
        int callbacksFor (double cycles) const
        {
            return (int) std::ceil (cycles * std::max (1, processor.lastBlockLength) / frames);
        }

        QuorrelAudioProcessor processor;
        TestPlayHead playHead;
        const int frames;

    private:
        juce::AudioBuffer<float> signal, buffer;
        juce::MidiBuffer midi;
        int64_t played = 0;
    };

    // Identical hosts played in lockstep; a callback costs the least of their times.
    class Replicas
    {
    public:
        Replicas (Rendering rendering, int callbackFrames, double bpm, float blockSize, Speed speed)
        {
            for (auto& host : hosts)
                host = std::make_unique<Host> (rendering, callbackFrames, bpm, blockSize, speed);
        }

        double callback()
        {
            double least = 1.0e9;

            for (auto& host : hosts)
                least = std::min (least, host->callback());

            return least;
        }

        int callbacksFor (double cycles) const { return hosts[0]->callbacksFor (cycles); }

        void run (int callbacks)
        {
            for (int i = 0; i < callbacks; ++i)
                callback();
        }

        const QuorrelAudioProcessor& processor() const { return hosts[0]->processor; }

    private:
        std::unique_ptr<Host> hosts[3];
    };

    struct Costs
    {
        double worst = 0.0, percentile = 0.0, meanPerSample = 0.0;  // seconds
        int cycleLength = 0;
    };

    Costs measureSteadyState (Rendering rendering, int frames, double bpm, float blockSize, Speed speed)
    {
        Replicas host (rendering, frames, bpm, blockSize, speed);
        host.callback();
        host.run (host.callbacksFor (3.0));

        const int count = std::max (20000, host.callbacksFor (4.0));
        std::vector<double> times ((size_t) count);

        for (auto& t : times)
            t = host.callback();

        Costs costs;
        costs.cycleLength = host.processor().lastBlockLength;

        for (const auto t : times)
            costs.meanPerSample += t;

        costs.meanPerSample /= (double) count * frames;
        std::sort (times.begin(), times.end());
        costs.worst = times.back();
        costs.percentile = times[(size_t) std::ceil (0.999 * count) - 1];
        return costs;
    }

    // The machine's own interruptions: a plain loop of a few microseconds, timed once and
    // as the least of three runs.
    void reportMachineNoise()
    {
        std::vector<double> once, leastOfThree;
        volatile float x = 0.0f;

        auto loop = [&x]
        {
            const double before = threadSeconds();

            for (int k = 0; k < 3000; ++k)
                x = x + 1.0f;

            return threadSeconds() - before;
        };

        for (int i = 0; i < 20000; ++i)
        {
            const double a = loop(), b = loop(), c = loop();
            once.push_back (a);
            leastOfThree.push_back (std::min ({ a, b, c }));
        }

        std::sort (once.begin(), once.end());
        std::sort (leastOfThree.begin(), leastOfThree.end());
        std::printf ("A plain loop, 20000 times: median %.1f us; timed once, 99.9%% %.1f us and worst %.1f us; "
                     "least of three, 99.9%% %.1f us and worst %.1f us.\n\n",
                     once[10000] * 1.0e6, once[19979] * 1.0e6, once.back() * 1.0e6,
                     leastOfThree[19979] * 1.0e6, leastOfThree.back() * 1.0e6);
    }

    const char* const blockSizeNames[] = { "bar", "half", "4th", "8th", "16th" };

    float blockSizeValue (int mode) { return 0.25f * (float) mode; }

    double percentOfBudget (double seconds, int frames) { return 100.0 * seconds * sampleRate / frames; }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    reportMachineNoise();

    const int frameCounts[] = { 64, 128 };
    const double tempos[] = { 60.0, 120.0, 240.0 };
    const Speed speeds[] = { Speed::half, Speed::quarter };

    double passThrough[2] {};

    for (int f = 0; f < 2; ++f)
        passThrough[f] = measureSteadyState (Rendering::progressive, frameCounts[f], 120.0, 0.75f, Speed::none).meanPerSample;

    std::printf ("Steady state, 48 kHz. Worst callback and 99.9th percentile in %% of the callback's budget "
                 "(1333 us at 64 frames, 2667 us at 128); mean cost per sample in ns and as a multiple of "
                 "the frame with every mode off (%.1f ns at 64 frames, %.1f ns at 128).\n\n",
                 passThrough[0] * 1.0e9, passThrough[1] * 1.0e9);
    std::printf ("| Block Size | bpm | speed | cycle | frames | worst, whole-ring | worst, progressive "
                 "| 99.9%%, whole-ring | 99.9%%, progressive | mean/sample, whole-ring | mean/sample, progressive |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|\n");

    double worstProgressive64 = 0.0;

    for (int mode = 0; mode < 5; ++mode)
    {
        for (const auto bpm : tempos)
        {
            for (const auto speed : speeds)
            {
                for (int f = 0; f < 2; ++f)
                {
                    const int frames = frameCounts[f];
                    const auto old = measureSteadyState (Rendering::wholeRing, frames, bpm, blockSizeValue (mode), speed);
                    const auto now = measureSteadyState (Rendering::progressive, frames, bpm, blockSizeValue (mode), speed);

                    if (frames == 64)
                        worstProgressive64 = std::max (worstProgressive64, percentOfBudget (now.worst, frames));

                    std::printf ("| %s | %.0f | %s | %d | %d | %.1f %% | %.2f %% | %.1f %% | %.2f %% | %.0f ns (%.1fx) | %.0f ns (%.1fx) |\n",
                                 blockSizeNames[mode], bpm, speed == Speed::half ? "half" : "quarter", now.cycleLength, frames,
                                 percentOfBudget (old.worst, frames), percentOfBudget (now.worst, frames),
                                 percentOfBudget (old.percentile, frames), percentOfBudget (now.percentile, frames),
                                 old.meanPerSample * 1.0e9, old.meanPerSample / passThrough[f],
                                 now.meanPerSample * 1.0e9, now.meanPerSample / passThrough[f]);
                    std::fflush (stdout);
                }
            }
        }
    }

    std::printf ("\nWorst progressive callback at 64 frames, over all of the above: %.2f %% of its budget.\n",
                 worstProgressive64);

    return 0;
}
