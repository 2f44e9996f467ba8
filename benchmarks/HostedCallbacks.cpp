// The built bundle in a VST3 host, as a user meets the slow engine's rare events: the host
// loads the plug-in, opens its editor on a virtual display, clicks Quarter Speed and plays
// a 1 kHz tone at 60 bpm in 4/4, 48 kHz, 64-frame blocks, timing every process() call on
// the wall clock. It holds its whole input and output in memory, a few megabytes or many,
// which leaves its heap in different states when the plug-in sizes its rings.
//
// Four events: Quarter Speed switched on with Block Size "bar" at the first block (the rings
// are sized for 192000 samples then); Block Size turned from "8th" to "bar" while playing;
// and, with "bar" playing, two sizings a few blocks apart: the host activates the plug-in
// again (setActive(false), setActive(true)) with a new tempo while its transport jumps to
// just before a bar line, twice, at 60, 30 and 40 bpm and at 14.4, 11.1 and 13 bpm, cycles
// near the longest; and grid locks in a row, the host activating the plug-in again at the same
// tempo with its transport a block before a bar line, so that the cycle locks on at the next
// block wherever it is, and again three blocks later, once or twice, at 60 and 11 bpm (Fade
// Offset at its least, which puts the lock within a block of the bar line). Each repetition
// is a fresh process; every block counts with its least time over the repetitions, and an
// event's figure is the worst block, as a share of the 64-frame budget (1333 us). Another
// bundle, such as one built from an earlier commit, can be measured side by side in the same
// run, its repetitions taking turns with the built one's. Prints a Markdown table.
//
//   QuorrelHostedCallbacks [repetitions [other bundle or - [part of an event's name]]]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DesktopUser.h"
#include "TestHost.h"
#include "VirtualDisplay.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int frames = 64;
    constexpr float bar = 0.0f, eighth = 0.75f;
    constexpr int blockSizeParameter = 0, fadeOffsetParameter = 1;

    enum class Event { firstEnable, eighthToBar, secondSizing, secondSizingNearTheLongest, secondLock, thirdLock,
                       secondLockNearTheLongest, thirdLockNearTheLongest };
    const char* const eventNames[] = { "Quarter Speed on with \"bar\" at the first block", "\"8th\" turned to \"bar\" while playing",
                                       "two sizings a few blocks apart, 60 \u2192 30 \u2192 40 bpm",
                                       "two sizings a few blocks apart, 14.4 \u2192 11.1 \u2192 13 bpm",
                                       "a second grid lock three blocks after the first, 60 bpm",
                                       "a third grid lock three blocks after the second, 60 bpm",
                                       "a second grid lock three blocks after the first, 11 bpm",
                                       "a third grid lock three blocks after the second, 11 bpm" };

    // Each event's tempos (the one it starts at, and the two the host activates the plug-in
    // again with), the block it comes at (for a change of Block Size, past two cycles of
    // "8th"; for two sizings and for locks, past three cycles of "bar"), the numbers of blocks
    // the host holds, and for locks how many.
    struct EventSetting
    {
        double tempos[3];
        int atBlock;
        std::vector<int> blocks;
        int locks = 0;
    };

    const EventSetting settings[] = {
        { { 60.0, 60.0, 60.0 }, 0, { 3750, 22500, 90000 } },
        { { 60.0, 60.0, 60.0 }, 1000, { 3750, 22500, 90000 } },
        { { 60.0, 30.0, 40.0 }, 10000, { 22500, 90000 } },
        { { 14.4, 11.1, 13.0 }, 42000, { 90000 } },
        { { 60.0, 60.0, 60.0 }, 10000, { 22500 }, 2 },
        { { 60.0, 60.0, 60.0 }, 10000, { 22500 }, 3 },
        { { 11.0, 11.0, 11.0 }, 54000, { 90000 }, 2 },
        { { 11.0, 11.0, 11.0 }, 54000, { 90000 }, 3 },
    };

    // Blocks from the first activation to the second, in two sizings; from one to the next, in locks.
    constexpr int secondActivationAfter = 10, nextLockAfter = 3;

    bool waitFor (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 1000 && ! condition(); ++i)
            TestHost::runMessageLoop (10);

        return condition();
    }

    // One run in this process: the wall-clock time of every block, in seconds.
    std::vector<double> runOnce (Event event, int blocks, const juce::File& bundle)
    {
        VirtualDisplay display;
        juce::String error;

        if (! display.start (error))
        {
            std::fprintf (stderr, "no virtual display: %s\n", error.toRawUTF8());
            std::exit (1);
        }

        DesktopUser::prepareProcess();
        std::vector<double> times;

        {
            TestHost host;
            DesktopUser user;
            auto plugin = host.load (bundle, error, sampleRate, frames);

            if (plugin == nullptr || ! user.isReady())
            {
                std::fprintf (stderr, "cannot load the plug-in or work the pointer: %s\n", error.toRawUTF8());
                std::exit (1);
            }

            const auto& setting = settings[(int) event];
            plugin->prepare (sampleRate, frames);
            plugin->setTransport ({ setting.tempos[0], 4, 4, 0.0, 0, true });

            // The host activates the plug-in again at a new tempo, its transport this many
            // blocks before the next bar line but one.
            auto activateAtTempo = [&] (double bpm, double blocksBeforeBarLine)
            {
                auto transport = plugin->getPlayHead().getTransport();
                plugin->release();
                plugin->prepare (sampleRate, frames);
                transport.bpm = bpm;
                transport.ppqPosition = 4.0 * (std::floor (transport.ppqPosition / 4.0) + 2.0)
                                      - blocksBeforeBarLine * frames / sampleRate * bpm / 60.0;
                plugin->setTransport (transport);
            };

            // The host's whole input and output.
            std::vector<float> input ((size_t) blocks * frames * 2), output (input.size());

            for (size_t i = 0; i < input.size() / 2; ++i)
                input[2 * i] = input[2 * i + 1] = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / sampleRate);

            // The editor, and a click on Quarter Speed once it shows.
            auto window = plugin->openEditor();
            const juce::Rectangle<int> quarterSpeedButton (15, 170, 140, 35);

            auto buttonFace = [&]
            {
                const auto image = user.capture (window->getNativeWindow()).getClippedImage (window->getEditorBounds());
                return image.isValid() ? image.getPixelAt (quarterSpeedButton.getX() + 6, quarterSpeedButton.getY() + 6).getARGB() : 0u;
            };

            const juce::uint32 untoggled = 0xff484848, toggled = 0xff808080;

            if (window == nullptr || ! waitFor ([&] { return buttonFace() == untoggled; }))
            {
                std::fprintf (stderr, "the editor did not show\n");
                std::exit (1);
            }

            user.click (user.getScreenBounds (window->getNativeWindow()).getPosition() + window->getEditorBounds().getPosition()
                        + quarterSpeedButton.getCentre());

            if (! waitFor ([&] { return buttonFace() == toggled; }))
            {
                std::fprintf (stderr, "Quarter Speed did not switch on\n");
                std::exit (1);
            }

            plugin->setParameter (blockSizeParameter, event == Event::eighthToBar ? eighth : bar);

            if (setting.locks > 0)
                plugin->setParameter (fadeOffsetParameter, 0.0f);

            juce::AudioBuffer<float> buffer (2, frames);
            times.reserve ((size_t) blocks);

            for (int block = 0; block < blocks; ++block)
            {
                if (event == Event::eighthToBar && block == setting.atBlock)
                    plugin->setParameter (blockSizeParameter, bar);

                if (event == Event::secondSizing || event == Event::secondSizingNearTheLongest)
                {
                    if (block == setting.atBlock)
                        activateAtTempo (setting.tempos[1], 8.0);
                    else if (block == setting.atBlock + secondActivationAfter)
                        activateAtTempo (setting.tempos[2], 8.0);
                }

                const int sinceFirstLock = block - setting.atBlock;

                if (setting.locks > 0 && sinceFirstLock >= 0 && sinceFirstLock % nextLockAfter == 0
                    && sinceFirstLock / nextLockAfter < setting.locks)
                    activateAtTempo (setting.tempos[0], 1.0);

                const float* in = input.data() + (size_t) block * frames * 2;

                for (int i = 0; i < frames; ++i)
                {
                    buffer.setSample (0, i, in[2 * i]);
                    buffer.setSample (1, i, in[2 * i + 1]);
                }

                const auto before = std::chrono::steady_clock::now();
                plugin->process (buffer);
                const auto after = std::chrono::steady_clock::now();
                times.push_back (std::chrono::duration<double> (after - before).count());

                float* out = output.data() + (size_t) block * frames * 2;

                for (int i = 0; i < frames; ++i)
                {
                    out[2 * i] = buffer.getSample (0, i);
                    out[2 * i + 1] = buffer.getSample (1, i);
                }
            }

            window.reset();
            plugin.reset();
        }

        return times;
    }

    std::string self;

    // For each bundle, the least time of every block over the repetitions.
    std::vector<std::vector<double>> leastOfRepetitions (int repetitions, Event event, int blocks,
                                                         const std::vector<std::string>& bundles)
    {
        std::vector<std::vector<double>> least (bundles.size());

        for (int r = 0; r < repetitions; ++r)
        {
            for (size_t b = 0; b < bundles.size(); ++b)
            {
                const auto command = self + " --one " + std::to_string ((int) event) + " " + std::to_string (blocks) + " '"
                                   + bundles[b] + "'";
                FILE* child = popen (command.c_str(), "r");
                std::vector<double> times;
                double t = 0.0;

                while (child != nullptr && std::fscanf (child, "%lf", &t) == 1)
                    times.push_back (t);

                if (child == nullptr || pclose (child) != 0 || (int) times.size() != blocks)
                {
                    std::fprintf (stderr, "a repetition failed: %s\n", command.c_str());
                    std::exit (1);
                }

                if (least[b].empty())
                    least[b] = times;

                for (size_t i = 0; i < times.size(); ++i)
                    least[b][i] = std::min (least[b][i], times[i]);
            }
        }

        return least;
    }

    double percentOfBudget (double seconds) { return 100.0 * seconds * sampleRate / frames; }
}

int main (int argc, char** argv)
{
    if (argc == 5 && std::strcmp (argv[1], "--one") == 0)
    {
        for (const auto t : runOnce ((Event) std::atoi (argv[2]), std::atoi (argv[3]), juce::File (argv[4])))
            std::printf ("%.9f\n", t);

        return 0;
    }

    const int repetitions = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    std::vector<std::string> bundles { QUORREL_VST3_BUNDLE };

    if (argc > 2 && std::strcmp (argv[2], "-") != 0)
        bundles.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).getFullPathName().toStdString());

    const std::string chosen = argc > 3 ? argv[3] : "";

    std::printf ("The built bundle in a VST3 host at 60 bpm unless the event gives its tempos, 48 kHz, 64-frame blocks, Quarter Speed clicked on in its "
                 "editor; every block counted with its least wall-clock time of %d repetitions in fresh processes, "
                 "in %% of the 64-frame budget (1333 us): the worst block of the event (up to a few blocks after the rings "
                 "are sized, or after the last lock), and the worst block.\n\n",
                 repetitions);

    for (size_t b = 0; b < bundles.size(); ++b)
        std::printf ("Bundle %c: %s\n", (char) ('A' + b), bundles[b].c_str());

    std::printf ("\n| event | blocks the host holds | host memory |");

    for (size_t b = 0; b < bundles.size(); ++b)
        std::printf (" event, %c | worst, %c |", (char) ('A' + b), (char) ('A' + b));

    std::printf ("\n|---|---|---|%s\n", bundles.size() > 1 ? "---|---|---|---|" : "---|---|");

    for (const auto event : { Event::firstEnable, Event::eighthToBar, Event::secondSizing, Event::secondSizingNearTheLongest,
                              Event::secondLock, Event::thirdLock, Event::secondLockNearTheLongest, Event::thirdLockNearTheLongest })
    {
        const auto& setting = settings[(int) event];

        if (std::string (eventNames[(int) event]).find (chosen) == std::string::npos)
            continue;

        for (const int blocks : setting.blocks)
        {
            const auto least = leastOfRepetitions (repetitions, event, blocks, bundles);
            std::printf ("| %s | %d | %.0f MB |", eventNames[(int) event], blocks, 2.0 * blocks * frames * 2 * sizeof (float) / 1.0e6);

            for (const auto& times : least)
            {
                // The rings are sized in the first block, at the first cycle start after the turn,
                // or at the bar lines after the activations; the locks come in the blocks after theirs.
                const auto from = times.begin() + setting.atBlock;
                const int span = event == Event::firstEnable || event == Event::eighthToBar ? 24000 / frames + 1
                               : setting.locks > 0                                          ? setting.locks * nextLockAfter + 16
                                                                                           : secondActivationAfter + 16;
                const auto atEvent = std::max_element (from, std::min (times.end(), from + span));
                const auto worst = std::max_element (times.begin(), times.end());

                std::printf (" %.1f %% (block %d) | %.1f %% (block %d) |", percentOfBudget (*atEvent), (int) (atEvent - times.begin()),
                             percentOfBudget (*worst), (int) (worst - times.begin()));
            }

            std::printf ("\n");
            std::fflush (stdout);
        }
    }

    return 0;
}
