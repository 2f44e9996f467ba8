// The slow engine's rare events as a host meets them: the wall-clock time of every callback
// around the event, in a process whose heap was first put in a given state.
//
// Each repetition runs in a fresh process (this program started again with --one), so that
// every repetition meets the same heap. For each callback the least time over the
// repetitions counts: the machine's own stalls rarely hit the same callback in all of them,
// while the event's own cost comes back every time. An event's figure is the worst of
// these least times over the callbacks from the event to two cycles after it, as a share
// of the 64-frame budget (1333 us at 48 kHz). Whole-ring and progressive renders side by
// side; and the progressive renders of another build of this program (one built from an
// earlier commit, say), its repetitions taking turns with this one's. Prints a Markdown
// table; events can be chosen by a part of their name.
//
// Grid locks in a row: the host prepares again and moves its transport to just before a
// bar line, so that the cycle locks on in the next block wherever it is; a few blocks later
// it does the same again, once or twice, while the copies the first lock's render left are
// pending. The first lock comes early or late in the cycle, which decides whether its
// render keeps the current slot or completes the other.
//
//   QuorrelRareEvents [repetitions [other build's QuorrelRareEvents or - [part of an event's name]]]

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "QuorrelAudioProcessor.h"
#include "helpers/AddressSpaceLimit.h"
#include "helpers/TestPlayHead.h"

namespace
{
    using Rendering = QuorrelAudioProcessor::GrainRendering;

    constexpr double sampleRate = 48000.0;
    constexpr int frames = 64;

    enum class Event { firstEnable, longerCycle, shorterCycle, preparation, preparationAndJump, speedSwitch, secondSizing,
                       tempoSlowedTwice, refusedSizing, locksInARow };
    enum class HeapState { fresh, largeFreed, manySmall, largeKept };

    const char* const eventNames[] = { "first enable", "resize to a longer cycle (8th to bar)",
                                       "resize to a shorter cycle (bar to 8th)", "lock after prepareToPlay",
                                       "lock after prepareToPlay and a jump", "speed switched mid-cycle",
                                       "second sizing a few blocks after the first", "tempo slowed twice",
                                       "a sizing refused, tried again each cycle for three cycles, in real time",
                                       "grid locks in a row" };

    // The tempo an event starts at and, for a second sizing, the two the host prepares
    // again with: the second sizing's memory let go of, at 60 bpm and near the longest cycle;
    // for a tempo slowed twice, the two slower tempos, each outgrowing the grain slots; for a
    // refused sizing, the tempo whose sizing the system refuses.
    struct Tempos { double first, second, third; };
    const Tempos tempoSets[] = { { 60.0, 60.0, 60.0 }, { 60.0, 30.0, 40.0 }, { 14.4, 11.1, 13.0 }, { 60.0, 30.0, 20.0 },
                                 { 11.0, 11.0, 11.0 } };

    // Grid locks in a row: how many, the blocks from one lock to the next, and where in the
    // cycle the first one comes.
    struct Locks { int count = 0, spacing = 0; double firstAt = 0.0; };

    // Blocks from the first preparation to the second, in a second sizing.
    constexpr int secondPreparationAt = 6;

    double barLength (double bpm) { return 4.0 * sampleRate * 60.0 / bpm; }
    const char* const heapNames[] = { "fresh", "large blocks freed", "many small blocks", "large blocks kept" };
    const char* const blockSizeNames[] = { "bar", "half", "4th", "8th", "16th" };

    float blockSizeValue (int mode) { return 0.25f * (float) mode; }

    // Puts the heap in a state a host process can be in before the plug-in meets its event.
    void prepareHeap (HeapState state)
    {
        static std::vector<void*> kept;
        constexpr size_t megabyte = 1 << 20;

        auto touched = [] (size_t bytes)
        {
            auto* block = static_cast<char*> (std::malloc (bytes));

            for (size_t i = 0; i < bytes; i += 4096)
                block[i] = 1;

            return block;
        };

        if (state == HeapState::largeFreed)
        {
            // Buffers of a few megabytes, used and given back: glibc then serves large
            // requests from memory it keeps rather than from fresh pages.
            std::vector<void*> blocks;

            for (int i = 0; i < 24; ++i)
                blocks.push_back (touched (4 * megabyte));

            for (auto* block : blocks)
                std::free (block);
        }
        else if (state == HeapState::manySmall)
        {
            // Many small objects, every other one freed again.
            std::vector<void*> blocks;
            unsigned seed = 1;

            for (int i = 0; i < 200000; ++i)
            {
                seed = seed * 1103515245u + 12345u;
                blocks.push_back (std::malloc (16 + (seed >> 16) % 496));
            }

            for (size_t i = 0; i < blocks.size(); i += 2)
                std::free (blocks[i]);

            for (size_t i = 1; i < blocks.size(); i += 2)
                kept.push_back (blocks[i]);
        }
        else if (state == HeapState::largeKept)
        {
            // A host holding its whole input and output, about 92 MB.
            kept.push_back (touched (46 * megabyte));
            kept.push_back (touched (46 * megabyte));
        }
    }

    // One repetition: the wall-clock time of each callback from the event on, in seconds.
    std::vector<double> runOnce (Event event, HeapState heap, int blockSizeMode, bool quarter, Rendering rendering, const Tempos& tempos,
                                 const Locks& locks)
    {
        const double bpm = tempos.first;
        prepareHeap (heap);

        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        QuorrelAudioProcessor processor;
        TestPlayHead playHead;
        juce::AudioBuffer<float> buffer (2, frames);
        juce::MidiBuffer midi;
        int64_t played = 0;

        processor.grainRendering = rendering;
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (sampleRate, frames);
        processor.prepareToPlay (sampleRate, frames);
        playHead.bpm = bpm;

        const int startMode = event == Event::longerCycle ? 3 : event == Event::shorterCycle ? 0 : blockSizeMode;
        processor.blockSizeParameter->setValueNotifyingHost (blockSizeValue (startMode));

        auto setSpeed = [&] (bool on, bool quarterSpeed)
        {
            processor.halfSpeedEnabled = on && ! quarterSpeed;
            processor.quarterSpeedEnabled = on && quarterSpeed;
        };

        auto callback = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                {
                    const auto t = (double) (played + i) / sampleRate;
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (ch == 0 ? 1000.0 : 1500.0) * t));
                }

            const auto before = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto after = std::chrono::steady_clock::now();

            playHead.advance (frames, sampleRate);
            played += frames;
            return std::chrono::duration<double> (after - before).count();
        };

        // The plug-in runs with every mode off for a while, as after loading a project.
        for (int i = 0; i < 200; ++i)
            callback();

        if (event != Event::firstEnable)
        {
            // From a steady state: the rings sized, the grid locked, the grains full of sound.
            setSpeed (true, quarter);
            callback();

            for (int i = (int) (3.3 * processor.lastBlockLength / frames); i > 0; --i)
                callback();

            if (event == Event::longerCycle)
                processor.blockSizeParameter->setValueNotifyingHost (blockSizeValue (0));
            else if (event == Event::shorterCycle)
                processor.blockSizeParameter->setValueNotifyingHost (blockSizeValue (3));
            else if (event == Event::preparation || event == Event::preparationAndJump)
                processor.prepareToPlay (sampleRate, frames);

            if (event == Event::preparationAndJump)
                playHead.ppq = *playHead.ppq + 0.5 * processor.lastBlockLength / sampleRate * bpm / 60.0;

            if (event == Event::speedSwitch)
                setSpeed (true, ! quarter);

            if (event == Event::tempoSlowedTwice || event == Event::refusedSizing)
                playHead.bpm = tempos.second;
        }
        else
        {
            setSpeed (true, quarter);
        }

        // The host prepares again with a new tempo, and its transport jumps to this many
        // blocks before a bar line, where the cycle locks on ("bar"), and the rings are sized
        // if the tempo is new.
        auto prepareAtTempo = [&] (double newBpm, double blocksBeforeBarLine)
        {
            processor.prepareToPlay (sampleRate, frames);
            playHead.bpm = newBpm;
            const double offset = (double) processor.fadeOffsetSeconds * newBpm / 60.0;
            const double beforeBarLine = blocksBeforeBarLine * frames / barLength (newBpm);
            playHead.ppq = 4.0 * (std::ceil (*playHead.ppq / 4.0 + offset) + 1.0 - beforeBarLine - offset);
        };

        if (event == Event::secondSizing)
            prepareAtTempo (tempos.second, 2.0);

        if (event == Event::locksInARow)
        {
            // On to where the block after the next one, the first lock's, starts at the
            // chosen point of the cycle.
            const int n = processor.lastBlockLength;
            const int ahead = (((int) (locks.firstAt * n) - frames - processor.cyclePosition) % n + n) % n;

            for (int i = ahead / frames; i > 0; --i)
                callback();
        }

        // For a refused sizing, the system refuses whatever is more than 1 MB beyond what the
        // process holds until the event's end: each try of the sizing (at the next cycle start,
        // and then each cycle of the new length) is refused. Its callbacks come in real time,
        // as a host's do, so that the memory the refusal lets go of goes back between the tries
        // as it would in a host.
        std::unique_ptr<AddressSpaceLimit> limit;

        if (event == Event::refusedSizing)
            limit = std::make_unique<AddressSpaceLimit> ((size_t) 1 << 20);

        const int refusedLength = (int) (processor.lastBlockLength * tempos.first / tempos.second);
        const auto start = std::chrono::steady_clock::now();

        // Up to the next cycle start, where a new length is taken, and two cycles of the
        // longest length these events reach ("bar" at this tempo) after it; after a second
        // sizing, two cycles of its length; with the tempo slowed twice, four cycles of the
        // second tempo and three of the third; a refused sizing, three tries.
        const int slowerAgainAt = (processor.lastBlockLength + 3 * (int) barLength (tempos.second)) / frames;
        const int window = event == Event::secondSizing ? secondPreparationAt + 8 + 2 * (int) barLength (tempos.third) / frames
                         : event == Event::tempoSlowedTwice ? slowerAgainAt + 3 * (int) barLength (tempos.third) / frames
                         : event == Event::refusedSizing ? (processor.lastBlockLength + (int) (2.5 * refusedLength)) / frames
                                                         : (processor.lastBlockLength + 2 * (int) barLength (bpm)) / frames + 1;
        std::vector<double> times;
        times.reserve ((size_t) window);

        for (int i = 0; i < window; ++i)
        {
            if (event == Event::tempoSlowedTwice && i == slowerAgainAt)
                playHead.bpm = tempos.third;

            if (event == Event::refusedSizing)
                std::this_thread::sleep_until (start + std::chrono::duration<double> (i * frames / sampleRate));

            if (event == Event::secondSizing && i == secondPreparationAt)
            {
                // The first sizing came with the lock, a few blocks ago.
                if (std::abs (processor.lastBlockLength - (int) barLength (tempos.second)) > 1)
                {
                    std::fprintf (stderr, "the first sizing did not come\n");
                    std::exit (1);
                }

                prepareAtTempo (tempos.third, 2.0);
            }

            if (event == Event::locksInARow && i % locks.spacing == 0 && i / locks.spacing < locks.count)
            {
                // Half a block before a bar line: the cycle locks on at the start of the next block.
                prepareAtTempo (bpm, 0.5);
                times.push_back (callback());
                const bool lockedTooSoon = processor.cycleSynced;
                times.push_back (callback());
                ++i;

                if (lockedTooSoon || ! processor.cycleSynced)
                {
                    std::fprintf (stderr, "the lock did not come in the block after the jump\n");
                    std::exit (1);
                }

                continue;
            }

            times.push_back (callback());
        }

        if ((event == Event::secondSizing || event == Event::tempoSlowedTwice)
            && std::abs (processor.lastBlockLength - (int) barLength (tempos.third)) > 1)
        {
            std::fprintf (stderr, "the second sizing did not come\n");
            std::exit (1);
        }

        // The progressive renders take their memory from pages, which the limit always refuses.
        if (event == Event::refusedSizing && rendering == Rendering::progressive
            && (limit == nullptr || ! limit->active || processor.recordBufferA.getNumSamples() != 0))
        {
            std::fprintf (stderr, "the sizing was not refused\n");
            std::exit (1);
        }

        return times;
    }

    // A run of one of the programs: the program, and the rendering it runs.
    struct Run
    {
        std::string program;
        Rendering rendering;
    };

    // For each run, the per-callback least time of the repetitions, each in a fresh
    // process; the runs take turns in each repetition.
    std::vector<std::vector<double>> leastOfRepetitions (int repetitions, Event event, HeapState heap, int mode, bool quarter,
                                                         int tempoSet, const Locks& locks, const std::vector<Run>& runs)
    {
        std::vector<std::vector<double>> least (runs.size());

        for (int r = 0; r < repetitions; ++r)
        {
            for (size_t k = 0; k < runs.size(); ++k)
            {
                const std::string command = "'" + runs[k].program + "' --one " + std::to_string ((int) event) + " "
                                          + std::to_string ((int) heap) + " " + std::to_string (mode) + " " + (quarter ? "1" : "0") + " "
                                          + (runs[k].rendering == Rendering::wholeRing ? "1" : "0") + " " + std::to_string (tempoSet) + " "
                                          + std::to_string (locks.count) + " " + std::to_string (locks.spacing) + " "
                                          + std::to_string (locks.firstAt);
                FILE* child = popen (command.c_str(), "r");

                if (child == nullptr)
                    std::exit (1);

                std::vector<double> times;
                double t = 0.0;

                while (std::fscanf (child, "%lf", &t) == 1)
                    times.push_back (t);

                if (pclose (child) != 0 || times.empty())
                {
                    std::fprintf (stderr, "a repetition failed: %s\n", command.c_str());
                    std::exit (1);
                }

                if (least[k].empty())
                    least[k] = times;

                least[k].resize (std::min (least[k].size(), times.size()));

                for (size_t i = 0; i < least[k].size(); ++i)
                    least[k][i] = std::min (least[k][i], times[i]);
            }
        }

        return least;
    }

    double percentOfBudget (double seconds) { return 100.0 * seconds * sampleRate / frames; }
}

int main (int argc, char** argv)
{
    if (argc == 11 && std::strcmp (argv[1], "--one") == 0)
    {
        const auto times = runOnce ((Event) std::atoi (argv[2]), (HeapState) std::atoi (argv[3]), std::atoi (argv[4]),
                                    std::atoi (argv[5]) != 0, std::atoi (argv[6]) != 0 ? Rendering::wholeRing : Rendering::progressive,
                                    tempoSets[std::atoi (argv[7])], { std::atoi (argv[8]), std::atoi (argv[9]), std::atof (argv[10]) });

        for (const auto t : times)
            std::printf ("%.9f\n", t);

        return 0;
    }

    const int repetitions = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const std::string other = argc > 2 && std::strcmp (argv[2], "-") != 0
                                ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).getFullPathName().toStdString()
                                : std::string();
    const std::string chosen = argc > 3 ? argv[3] : "";

    std::vector<Run> runs { { self, Rendering::wholeRing }, { self, Rendering::progressive } };

    if (! other.empty())
        runs.push_back ({ other, Rendering::progressive });

    std::printf ("Rare events at 60 bpm unless the event gives its tempos, 48 kHz, 64-frame callbacks: the worst callback "
                 "from the event to two cycles after it, each callback counted with the least wall-clock time of %d "
                 "repetitions in fresh processes, in %% of the 64-frame budget (1333 us).\n\n", repetitions);

    if (! other.empty())
        std::printf ("\"progressive, other\": %s\n\n", other.c_str());

    std::printf ("| event | Block Size | speed | heap | whole-ring | progressive |%s\n|---|---|---|---|---|---|%s\n",
                 other.empty() ? "" : " progressive, other |", other.empty() ? "" : "---|");

    struct Case { Event event; int mode; int tempoSet; Locks locks; };
    std::vector<Case> cases;

    for (int mode = 0; mode < 5; ++mode)
        cases.push_back ({ Event::firstEnable, mode, 0, {} });

    for (const auto event : { Event::longerCycle, Event::shorterCycle, Event::preparation, Event::preparationAndJump, Event::speedSwitch })
        cases.push_back ({ event, 0, 0, {} });

    cases.push_back ({ Event::secondSizing, 0, 1, {} });
    cases.push_back ({ Event::secondSizing, 0, 2, {} });
    cases.push_back ({ Event::tempoSlowedTwice, 0, 3, {} });
    cases.push_back ({ Event::refusedSizing, 3, 3, {} });

    // Two and three locks, at 60 bpm and near the longest cycle; the first early in the cycle
    // at several spacings, and in the middle and late in it, where the first render leaves
    // the most to copy.
    for (const int tempoSet : { 0, 4 })
        for (const int count : { 2, 3 })
            for (const Locks locks : { Locks { count, 2, 0.3 }, Locks { count, 4, 0.3 }, Locks { count, 32, 0.3 }, Locks { count, 4, 0.5 },
                                       Locks { count, 4, 0.7 } })
                cases.push_back ({ Event::locksInARow, 0, tempoSet, locks });

    std::vector<double> worst (runs.size());

    for (const auto& c : cases)
    {
        std::string name = eventNames[(int) c.event];

        const auto& t = tempoSets[c.tempoSet];

        if (c.event == Event::secondSizing || c.event == Event::tempoSlowedTwice)
        {
            name += " (" + juce::String (t.first).toStdString() + " \u2192 " + juce::String (t.second).toStdString() + " \u2192 "
                  + juce::String (t.third).toStdString() + " bpm)";
        }
        else if (c.event == Event::refusedSizing)
        {
            name += " (" + juce::String (t.first).toStdString() + " \u2192 " + juce::String (t.second).toStdString() + " bpm)";
        }
        else if (c.event == Event::locksInARow)
        {
            name += ": " + std::to_string (c.locks.count) + ", " + std::to_string (c.locks.spacing) + " blocks apart, the first at "
                  + juce::String (c.locks.firstAt).toStdString() + " of the cycle (" + juce::String (tempoSets[c.tempoSet].first).toStdString()
                  + " bpm)";
        }

        if (name.find (chosen) == std::string::npos)
            continue;

        for (const bool quarter : { false, true })
        {
            // Locks take no memory: the heap's state is of no account to them.
            for (const auto heap : { HeapState::fresh, HeapState::largeFreed, HeapState::manySmall, HeapState::largeKept })
            {
                if (c.event == Event::locksInARow && heap != HeapState::fresh)
                    continue;

                const auto least = leastOfRepetitions (repetitions, c.event, heap, c.mode, quarter, c.tempoSet, c.locks, runs);
                const char* blockSize = c.event == Event::longerCycle ? "8th to bar" : c.event == Event::shorterCycle ? "bar to 8th"
                                                                                                                    : blockSizeNames[c.mode];
                std::printf ("| %s | %s | %s | %s |", name.c_str(), blockSize, quarter ? "quarter" : "half", heapNames[(int) heap]);

                for (size_t k = 0; k < runs.size(); ++k)
                {
                    const auto figure = *std::max_element (least[k].begin(), least[k].end());
                    worst[k] = std::max (worst[k], figure);
                    std::printf (" %.1f %% |", percentOfBudget (figure));
                }

                std::printf ("\n");
                std::fflush (stdout);
            }
        }
    }

    std::printf ("\nWorst progressive rare event: %.1f %% of the 64-frame budget", percentOfBudget (worst[1]));

    if (! other.empty())
        std::printf ("; the other build's: %.1f %%", percentOfBudget (worst[2]));

    std::printf (".\n");
    return 0;
}
