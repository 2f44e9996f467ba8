// The built bundle in a VST3 host, as a DAW opens a project and saves it again: for each state
// of benchmarks/StateLoadStates.h, a fresh host process loads the plug-in, reads the state
// from a file, restores it and saves. The wall-clock time of the restore and the save, and
// that of the whole process, count with their medians over the rounds, next to the plain
// state's. Another bundle, such as one built from an earlier commit, can be measured side
// by side in the same run, its processes taking turns with the built one's. Prints a Markdown
// table.
//
//   QuorrelHostedStateLoad [rounds [other bundle]]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StateLoadStates.h"
#include "TestHost.h"
#include "helpers/StateFrame.h"

namespace
{
    using StateLoadStates::Clock;
    using StateLoadStates::median;
    using StateLoadStates::milliseconds;

    // In the child: restores the state in the file and saves; prints the time both took and
    // whether Block Size came out as the state sets it.
    int restoreAndSave (const juce::File& stateFile, const juce::File& bundle)
    {
        TestHost host;
        juce::String error;
        auto plugin = host.load (bundle, error);

        if (plugin == nullptr)
        {
            std::fprintf (stderr, "cannot load the plug-in: %s\n", error.toRawUTF8());
            return 1;
        }

        juce::MemoryBlock state;
        stateFile.loadFileAsData (state);

        const auto start = Clock::now();
        plugin->setState (state);
        const auto saved = plugin->getState();
        const auto end = Clock::now();

        std::printf ("%.6f %d\n", milliseconds (start, end), plugin->getParameterValue (0) == 0.25f ? 1 : 0);
        return saved.isEmpty() ? 1 : 0;
    }

    struct Figures
    {
        std::vector<double> restoreAndSave, process;
        bool accepted = false;
    };
}

int main (int argc, char** argv)
{
    // No window opens: JUCE is kept off every X server (with DISPLAY empty it would take
    // ":0", which may be another program's virtual display that goes away meanwhile).
    setenv ("DISPLAY", ":4095", 1);

    if (argc == 4 && std::strcmp (argv[1], "--one") == 0)
        return restoreAndSave (juce::File (argv[2]), juce::File (argv[3]));

    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 7;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    std::vector<std::string> bundles { QUORREL_VST3_BUNDLE };

    if (argc > 2)
        bundles.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).getFullPathName().toStdString());

    const auto list = StateLoadStates::states();
    const auto folder = juce::File::createTempFile ("quorrel-states");
    folder.createDirectory();

    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto framed = StateTesting::frame (list[i].text);
        folder.getChildFile (juce::String ((int) i)).replaceWithData (framed.getData(), framed.getSize());
    }

    std::vector<std::vector<Figures>> figures (bundles.size(), std::vector<Figures> (list.size()));

    for (int round = 0; round < rounds; ++round)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            for (size_t b = 0; b < bundles.size(); ++b)
            {
                const auto command = self + " --one '" + folder.getChildFile (juce::String ((int) i)).getFullPathName().toStdString()
                                   + "' '" + bundles[b] + "'";
                const auto start = Clock::now();
                FILE* child = popen (command.c_str(), "r");
                double ms = 0.0;
                int accepted = 0;
                const bool read = child != nullptr && std::fscanf (child, "%lf %d", &ms, &accepted) == 2;

                if (child == nullptr || pclose (child) != 0 || ! read)
                {
                    std::fprintf (stderr, "a process failed: %s\n", command.c_str());
                    folder.deleteRecursively();
                    return 1;
                }

                auto& f = figures[b][i];
                f.process.push_back (milliseconds (start, Clock::now()));
                f.restoreAndSave.push_back (ms);
                f.accepted = accepted != 0;
            }
        }
    }

    folder.deleteRecursively();

    std::printf ("The bundle in a VST3 host, a fresh process for each restore and the save after it; medians of %d rounds.\n\n", rounds);

    for (size_t b = 0; b < bundles.size(); ++b)
        std::printf ("Bundle %c: %s\n", (char) ('A' + b), bundles[b].c_str());

    std::printf ("\n| state | bytes |");

    for (size_t b = 0; b < bundles.size(); ++b)
        std::printf (" accepted, %c | restore and save, %c (ms) | / plain | process, %c (ms) | / plain |",
                     (char) ('A' + b), (char) ('A' + b), (char) ('A' + b));

    std::printf ("\n|---|---|%s\n", bundles.size() > 1 ? "---|---|---|---|---|---|---|---|---|---|" : "---|---|---|---|---|");

    for (size_t i = 0; i < list.size(); ++i)
    {
        std::printf ("| %s | %zu |", list[i].name, list[i].text.size());

        for (size_t b = 0; b < bundles.size(); ++b)
        {
            const auto& f = figures[b][i];
            const auto& plain = figures[b][0];
            std::printf (" %s | %.2f | %.2f | %.1f | %.2f |", f.accepted ? "yes" : "no", median (f.restoreAndSave),
                         median (f.restoreAndSave) / median (plain.restoreAndSave), median (f.process),
                         median (f.process) / median (plain.process));
        }

        std::printf ("\n");
    }

    return 0;
}
