// The Windows plug-in in our Windows VST3 host, as a user meets the slow engine's rare events:
// the host loads the DLL, opens its editor, clicks Quarter Speed and plays a 1 kHz tone in
// 4/4 at 48 kHz in 64-frame blocks with Block Size "bar", timing every process() call on the
// wall clock. Run under Wine on a display (scripts/windows-callbacks.sh).
//
// Five events: the tempo slowed twice (60, 30 and then 20 bpm, each slower tempo after
// three cycles of the one before), where each sizing outgrows the grain slots and retires
// them; two sizings a few blocks apart: the host activates the plug-in again at a new
// tempo while its transport jumps to eight blocks before a bar line, and again ten blocks
// later, at 60, 30 and 40 bpm and at 14.4, 11.1 and 13 bpm (cycles near the longest); and
// three grid locks in a row: the host activates the plug-in again at the same tempo with its
// transport a block before a bar line, so that the cycle locks on at the next block, and
// again three and six blocks later, while the first lock's copies are pending (a third of the
// way into a cycle, after three cycles), at 60 and at 11 bpm (Fade Offset at its least, which puts the lock within a block of the bar line).
//
// Each repetition runs in a fresh process; every block counts with its least time over the
// repetitions. For each event and DLL: the first block (the rings sized for the first
// time), the worst block from the event on, and the median and the 99.9th percentile of the
// steady blocks before it, as shares of the 64-frame budget (1333 us). Another DLL, such as
// one built from an earlier commit, is measured side by side, its repetitions taking turns.
// Prints a Markdown table.
//
//   QuorrelWindowsHostedCallbacks repetitions dll [other dll]

#include "HostWindow.h"
#include "MessagePump.h"
#include "MouseInput.h"
#include "ParameterChanges.h"
#include "PluginInstance.h"
#include "PluginModule.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int frames = 64;

    enum class Event { tempoSlowedTwice, secondSizing, secondSizingNearTheLongest, locksInARow, locksInARowNearTheLongest };

    const char* const eventNames[] = { "tempo slowed twice, 60 \u2192 30 \u2192 20 bpm",
                                       "two sizings a few blocks apart, 60 \u2192 30 \u2192 40 bpm",
                                       "two sizings a few blocks apart, 14.4 \u2192 11.1 \u2192 13 bpm",
                                       "three grid locks three blocks apart, 60 bpm",
                                       "three grid locks three blocks apart, 11 bpm" };

    bool isLockChain (Event event) { return event == Event::locksInARow || event == Event::locksInARowNearTheLongest; }

    double barLength (double bpm) { return 4.0 * 60.0 * sampleRate / bpm; }
    int cyclesInBlocks (double cycles, double bpm) { return (int) std::ceil (cycles * barLength (bpm) / frames); }

    // The tempos of an event, the block of its first change (after three cycles of the first
    // tempo), and the blocks played in all.
    struct Setting
    {
        double tempos[3];
        int atBlock, blocks;
    };

    Setting settingOf (Event event)
    {
        if (event == Event::tempoSlowedTwice)
        {
            // Each slower tempo takes effect at the next cycle start, within a cycle.
            const int first = cyclesInBlocks (3.0, 60.0), second = first + cyclesInBlocks (4.0, 30.0);
            return { { 60.0, 30.0, 20.0 }, first, second + cyclesInBlocks (3.0, 20.0) };
        }

        if (isLockChain (event))
        {
            // A third of the way into a cycle, where the first lock leaves copies pending.
            const double bpm = event == Event::locksInARow ? 60.0 : 11.0;
            const int at = cyclesInBlocks (3.0 + 1.0 / 3.0, bpm);
            return { { bpm, bpm, bpm }, at, at + cyclesInBlocks (0.25, bpm) };
        }

        const double tempos[3] = { event == Event::secondSizing ? 60.0 : 14.4, event == Event::secondSizing ? 30.0 : 11.1,
                                   event == Event::secondSizing ? 40.0 : 13.0 };
        const int at = cyclesInBlocks (3.0, tempos[0]);
        return { { tempos[0], tempos[1], tempos[2] }, at, at + cyclesInBlocks (2.0, tempos[2]) + 100 };
    }

    // Blocks from the first activation to the second, in two sizings; from one lock to the
    // next, and how many, in locks in a row.
    constexpr int secondActivationAfter = 10, nextLockAfter = 3, locksInARow = 3;

    // Where the editor's Quarter Speed button is, in its window.
    const POINT quarterSpeedButton { 85, 187 };

    // The VST3 id that JUCE gives a parameter: the hash of its text id, top bit cleared.
    Vst::ParamID juceParameterId (const char* textId)
    {
        Steinberg::uint32 hash = 0;

        for (; *textId != 0; ++textId)
            hash = 31u * hash + (Steinberg::uint32) (unsigned char) *textId;

        return hash & 0x7fffffffu;
    }

    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "%s\n", what);
        std::exit (1);
    }

    // One run in this process: the wall-clock time of every block, in seconds.
    std::vector<double> runOnce (Event event, const std::wstring& dll)
    {
        const auto setting = settingOf (event);
        PluginModule module (dll);

        if (! module.isLoaded())
            fail (("cannot load the plug-in: " + module.getError()).c_str());

        std::vector<double> times;
        times.reserve ((size_t) setting.blocks);

        {
            PluginInstance instance (module);

            if (! instance.isValid() || ! instance.prepare (sampleRate, frames, 2))
                fail ("cannot prepare the plug-in");

            // The editor, and a click on Quarter Speed.
            auto* view = instance.getController()->createView (Vst::ViewType::kEditor);
            HostWindow window (370, 230);

            if (view == nullptr || view->attached (window.getHandle(), Steinberg::kPlatformTypeHWND) != Steinberg::kResultOk)
                fail ("the editor did not open");

            pumpMessages (300);
            MouseInput::click (window.getHandle(), quarterSpeedButton);
            pumpMessages (100);

            const auto blockSizeId = juceParameterId ("bloksize");
            instance.getController()->setParamNormalized (blockSizeId, 0.0);
            auto bar = Steinberg::owned (new ParameterChanges());
            bar->add (blockSizeId, 0, 0.0);

            if (isLockChain (event))
            {
                const auto fadeOffsetId = juceParameterId ("xfade");
                instance.getController()->setParamNormalized (fadeOffsetId, 0.0);
                bar->add (fadeOffsetId, 0, 0.0);
            }

            Vst::ProcessContext context {};
            context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid
                          | Vst::ProcessContext::kProjectTimeMusicValid;
            context.sampleRate = sampleRate;
            context.tempo = setting.tempos[0];
            context.timeSigNumerator = 4;
            context.timeSigDenominator = 4;

            // The host activates the plug-in again at a new tempo, its transport this many
            // blocks before the next bar line but one.
            auto activateAtTempo = [&] (double bpm, double blocksBeforeBarLine)
            {
                instance.release();

                if (! instance.prepare (sampleRate, frames, 2))
                    fail ("cannot prepare the plug-in again");

                context.tempo = bpm;
                context.projectTimeMusic = 4.0 * (std::floor (context.projectTimeMusic / 4.0) + 2.0)
                                         - blocksBeforeBarLine * frames / sampleRate * bpm / 60.0;
            };

            std::vector<std::vector<float>> input (2, std::vector<float> (frames)), output = input;
            int64_t played = 0;
            bool slowed = false;

            for (int block = 0; block < setting.blocks; ++block)
            {
                if (event == Event::tempoSlowedTwice)
                {
                    if (block == setting.atBlock)
                        context.tempo = setting.tempos[1];
                    else if (block == setting.atBlock + cyclesInBlocks (4.0, setting.tempos[1]))
                        context.tempo = setting.tempos[2];
                }
                else if (isLockChain (event))
                {
                    const int sinceFirstLock = block - setting.atBlock;

                    if (sinceFirstLock >= 0 && sinceFirstLock % nextLockAfter == 0 && sinceFirstLock / nextLockAfter < locksInARow)
                        activateAtTempo (setting.tempos[0], 1.0);
                }
                else if (block == setting.atBlock)
                {
                    activateAtTempo (setting.tempos[1], 8.0);
                }
                else if (block == setting.atBlock + secondActivationAfter)
                {
                    activateAtTempo (setting.tempos[2], 8.0);
                }

                for (int i = 0; i < frames; ++i)
                    input[0][(size_t) i] = input[1][(size_t) i] = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * (double) (played + i) / sampleRate);

                const auto before = std::chrono::steady_clock::now();
                const auto result = instance.processBlock (input, output, block == 0 ? bar.get() : nullptr, &context);
                const auto after = std::chrono::steady_clock::now();

                if (result != Steinberg::kResultOk)
                    fail ("process() failed");

                times.push_back (std::chrono::duration<double> (after - before).count());

                // The slow engine is silent until the middle of its first cycle.
                if (block == 10)
                    slowed = std::all_of (output[0].begin(), output[0].end(), [] (float x) { return x == 0.0f; });

                played += frames;
                context.projectTimeSamples = played;
                context.projectTimeMusic += (double) frames / sampleRate * context.tempo / 60.0;
            }

            if (! slowed)
                fail ("Quarter Speed did not switch on");

            instance.release();
            view->removed();
            view->release();
            pumpMessages (20);
        }

        return times;
    }

    std::wstring self;

    // For each DLL, the least time of every block over the repetitions, each in a fresh process.
    std::vector<std::vector<double>> leastOfRepetitions (int repetitions, Event event, const std::vector<std::wstring>& dlls)
    {
        std::vector<std::vector<double>> least (dlls.size());

        for (int r = 0; r < repetitions; ++r)
        {
            for (size_t d = 0; d < dlls.size(); ++d)
            {
                const auto command = L"\"\"" + self + L"\" --one " + std::to_wstring ((int) event) + L" \"" + dlls[d] + L"\"\"";
                FILE* child = _wpopen (command.c_str(), L"r");
                std::vector<double> times;
                double t = 0.0;

                while (child != nullptr && std::fscanf (child, "%lf", &t) == 1)
                    times.push_back (t);

                if (child == nullptr || _pclose (child) != 0 || times.empty())
                    fail ("a repetition failed");

                if (least[d].empty())
                    least[d] = times;

                least[d].resize (std::min (least[d].size(), times.size()));

                for (size_t i = 0; i < least[d].size(); ++i)
                    least[d][i] = std::min (least[d][i], times[i]);
            }
        }

        return least;
    }

    double percentOfBudget (double seconds) { return 100.0 * seconds * sampleRate / frames; }

    double quantile (std::vector<double> values, double q)
    {
        std::sort (values.begin(), values.end());
        return values[std::min (values.size() - 1, (size_t) (q * (double) values.size()))];
    }

    std::string narrow (const std::wstring& text)
    {
        std::string result;

        for (auto c : text)
            result += c < 128 ? (char) c : '?';

        return result;
    }
}

int wmain (int argc, wchar_t** argv)
{
    SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

    if (argc == 4 && std::wstring (argv[1]) == L"--one")
    {
        for (const auto t : runOnce ((Event) std::wcstol (argv[2], nullptr, 10), argv[3]))
            std::printf ("%.9f\n", t);

        return 0;
    }

    if (argc < 3)
    {
        std::fprintf (stderr, "QuorrelWindowsHostedCallbacks repetitions dll [other dll]\n");
        return 2;
    }

    wchar_t path[MAX_PATH];
    GetModuleFileNameW (nullptr, path, MAX_PATH);
    self = path;

    const int repetitions = std::max (1, (int) std::wcstol (argv[1], nullptr, 10));
    const std::vector<std::wstring> dlls (argv + 2, argv + argc);

    std::printf ("The Windows DLL in a VST3 host, 48 kHz, 64-frame blocks, Block Size \"bar\", Quarter Speed clicked on in "
                 "its editor; every block counted with its least wall-clock time of %d repetitions in fresh processes, in "
                 "%% of the 64-frame budget (1333 us).\n\n", repetitions);

    for (size_t d = 0; d < dlls.size(); ++d)
        std::printf ("DLL %c: %s\n", (char) ('A' + d), narrow (dlls[d]).c_str());

    std::printf ("\n| event |");

    for (size_t d = 0; d < dlls.size(); ++d)
        std::printf (" first block, %c | worst from the event, %c | steady median, %c | steady 99.9 %%, %c |",
                     (char) ('A' + d), (char) ('A' + d), (char) ('A' + d), (char) ('A' + d));

    std::printf ("\n|---|");

    for (size_t d = 0; d < dlls.size(); ++d)
        std::printf ("---|---|---|---|");

    std::printf ("\n");

    for (const auto event : { Event::tempoSlowedTwice, Event::secondSizing, Event::secondSizingNearTheLongest, Event::locksInARow,
                              Event::locksInARowNearTheLongest })
    {
        const auto setting = settingOf (event);
        const auto least = leastOfRepetitions (repetitions, event, dlls);
        std::printf ("| %s |", eventNames[(int) event]);

        for (const auto& times : least)
        {
            // Steady: the last two cycles before the event, when the rings are full.
            const auto from = times.begin() + setting.atBlock;
            const std::vector<double> steady (from - cyclesInBlocks (2.0, setting.tempos[0]), from);
            const auto worst = std::max_element (from, times.end());

            std::printf (" %.1f %% | %.1f %% (block %d) | %.2f %% | %.2f %% |", percentOfBudget (times.front()),
                         percentOfBudget (*worst), (int) (worst - times.begin()), percentOfBudget (quantile (steady, 0.5)),
                         percentOfBudget (quantile (steady, 0.999)));
        }

        std::printf ("\n");
        std::fflush (stdout);
    }

    return 0;
}
