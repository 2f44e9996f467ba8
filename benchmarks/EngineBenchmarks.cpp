// Cost of each processing mode, measured per 128-frame host block at 120 bpm and
// 48 kHz and given as a share of the block's real-time budget (128 / 48000 s):
// "budget" is the mean block, "worst" the slowest block measured.
//
//   BM_Block:       every block in turn, over whole cycles (average cost per sample).
//   BM_RenderBlock: only the blocks in which a grain is rendered.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "QuorrelAudioProcessor.h"
#include "helpers/TestPlayHead.h"

namespace
{
    // Every mode runs at this rate, so one 128-frame block has a budget of 128 / 48000 s, about
    // 2.67 ms.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    constexpr double blockBudgetSeconds = blockSize / sampleRate;

    enum class Mode { passThrough, noiseAndClicks, halfSpeed, quarterSpeed };

    // Block Size parameter values as set through setValueNotifyingHost: 0.0 is "bar" and 0.75 is
    // "8th".
    constexpr float bar = 0.0f, eighth = 0.75f;

    class Session
    {
    public:
        // Builds a processor on its own play head, sets the mode flags, then warms it up so that
        // sizing and locking fall outside any timed block.
        Session (Mode mode, float blockSizeValue)
            : input (2, blockSize), buffer (2, blockSize)
        {
            processor.setPlayHead (&playHead);
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.blockSizeParameter->setValueNotifyingHost (blockSizeValue);
            processor.noiseAndClicksEnabled = mode == Mode::noiseAndClicks;
            processor.halfSpeedEnabled = mode == Mode::halfSpeed;
            processor.quarterSpeedEnabled = mode == Mode::quarterSpeed;

            // The same 128-sample block of a 1 kHz tone, sine on the left and cosine on the right,
            // is fed on every call.
            for (int i = 0; i < blockSize; ++i)
            {
                const auto phase = 2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate;
                input.setSample (0, i, 0.5f * (float) std::sin (phase));
                input.setSample (1, i, 0.5f * (float) std::cos (phase));
            }

            // Two cycles of "bar": rings sized, grid locked, oversampler buffers grown.
            for (int i = 0; i < 2 * 96000 / blockSize; ++i)
                processBlock();
        }

        void processBlock()
        {
            // processBlock works in place, so the input is copied in afresh; passing true reuses
            // the buffer's storage, so no allocation happens between blocks.
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            // The play head moves only after the block, so the next block sees the position 128
            // samples later.
            playHead.advance (blockSize, sampleRate);
        }

        // Whether the next block renders a grain: one of its calls starts the cycle
        // (grain A) or reaches its middle (grain B).
        bool nextBlockRenders() const
        {
            const int n = processor.lastBlockLength;

            // Nothing renders before the cycle length is known (n is 0 or less) or when neither
            // slow mode is on.
            if (n <= 0 || ! (processor.halfSpeedEnabled || processor.quarterSpeedEnabled))
                return false;

            for (int k = 0; k < blockSize; ++k)
            {
                // Checks each of the block's 128 calls. With n = 12000, starting at cyclePosition
                // 11950, k = 50 gives position 0 (grain A); grain B comes where position is n / 2
                // - 1 = 5999.
                const int position = (processor.cyclePosition + k) % n;

                if (position == 0 || (position + 1) % n == n / 2)
                    return true;
            }

            return false;
        }

        double timeBlock()
        {
            // Only processBlock is timed; the copy and play-head advance inside it are included,
            // but the untimed blocks skipped by BM_RenderBlock are not.
            const auto start = std::chrono::steady_clock::now();
            processBlock();
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }

        QuorrelAudioProcessor processor;

    private:
        TestPlayHead playHead;
        juce::AudioBuffer<float> input, buffer;
        juce::MidiBuffer midi;
    };

    // With a 1.0 ms mean over 2.67 ms, budget reads 0.375; worst is the slowest single block on
    // the same scale.
    void report (benchmark::State& state, double totalSeconds, double worstSeconds)
    {
        const auto blocks = (double) state.iterations();
        state.counters["ns/sample"] = totalSeconds / blocks / blockSize * 1.0e9;
        state.counters["budget"] = totalSeconds / blocks / blockBudgetSeconds;
        state.counters["worst"] = worstSeconds / blockBudgetSeconds;
    }

    void BM_Block (benchmark::State& state, Mode mode, float blockSizeValue)
    {
        Session session (mode, blockSizeValue);
        double total = 0.0, worst = 0.0;

        for (auto _ : state)
        {
            const double seconds = session.timeBlock();
            // Manual time makes the framework report only the measured block, not the loop around
            // it.
            state.SetIterationTime (seconds);
            total += seconds;
            worst = std::max (worst, seconds);
        }

        report (state, total, worst);
    }

    void BM_RenderBlock (benchmark::State& state, Mode mode, float blockSizeValue)
    {
        Session session (mode, blockSizeValue);
        double total = 0.0, worst = 0.0;

        for (auto _ : state)
        {
            // Untimed blocks are played until the next one renders a grain, so each iteration
            // measures exactly one rendering block.
            while (! session.nextBlockRenders())
                session.processBlock();

            const double seconds = session.timeBlock();
            state.SetIterationTime (seconds);
            total += seconds;
            worst = std::max (worst, seconds);
        }

        report (state, total, worst);
    }
}

// 7500 blocks: 10 cycles of "bar", 80 of "8th".
BENCHMARK_CAPTURE (BM_Block, passThrough, Mode::passThrough, eighth)->UseManualTime()->Iterations (7500);
BENCHMARK_CAPTURE (BM_Block, noiseAndClicks, Mode::noiseAndClicks, eighth)->UseManualTime()->Iterations (7500);
BENCHMARK_CAPTURE (BM_Block, half_bar, Mode::halfSpeed, bar)->UseManualTime()->Iterations (7500);
BENCHMARK_CAPTURE (BM_Block, half_8th, Mode::halfSpeed, eighth)->UseManualTime()->Iterations (7500);
BENCHMARK_CAPTURE (BM_Block, quarter_bar, Mode::quarterSpeed, bar)->UseManualTime()->Iterations (7500);
BENCHMARK_CAPTURE (BM_Block, quarter_8th, Mode::quarterSpeed, eighth)->UseManualTime()->Iterations (7500);

// Registered only for the slow modes, the ones in which nextBlockRenders can be true; 100
// rendering blocks each.
BENCHMARK_CAPTURE (BM_RenderBlock, half_bar, Mode::halfSpeed, bar)->UseManualTime()->Iterations (100);
BENCHMARK_CAPTURE (BM_RenderBlock, half_8th, Mode::halfSpeed, eighth)->UseManualTime()->Iterations (100);
BENCHMARK_CAPTURE (BM_RenderBlock, quarter_bar, Mode::quarterSpeed, bar)->UseManualTime()->Iterations (100);
BENCHMARK_CAPTURE (BM_RenderBlock, quarter_8th, Mode::quarterSpeed, eighth)->UseManualTime()->Iterations (100);

int main (int argc, char** argv)
{
    // Keeps JUCE initialised while the sessions create and destroy their processors.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    // Stops with status 1 on any flag the framework did not recognise.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
