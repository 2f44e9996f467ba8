// How long a host waits for a restore of a saved state and the save after it, for the slowest
// states the reader accepts next to a plain one of the same size: a megabyte of plain
// attribute values (benchmarks/StateLoadStates.h). Each state is restored and saved in turn,
// round after round, so that all meet the machine in the same moods; the least and the median
// time of each count, and the ratio of each median to the plain state's. Prints a Markdown
// table.
//
//   QuorrelStateLoad [rounds]

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QuorrelAudioProcessor.h"
#include "StateLoadStates.h"
#include "helpers/StateFrame.h"

namespace
{
    using StateLoadStates::Clock;
    using StateLoadStates::median;
    using StateLoadStates::milliseconds;

    struct Times
    {
        std::vector<double> restore, save, both;
    };
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 15;

    const auto list = StateLoadStates::states();
    std::vector<juce::MemoryBlock> framed;
    std::vector<bool> accepted;
    std::vector<Times> times (list.size());

    for (const auto& state : list)
    {
        framed.push_back (StateTesting::frame (state.text));

        QuorrelAudioProcessor fresh;
        fresh.setStateInformation (framed.back().getData(), (int) framed.back().getSize());
        accepted.push_back (fresh.getParameters()[0]->getValue() == 0.25f);
    }

    QuorrelAudioProcessor processor;

    for (int round = 0; round <= rounds; ++round)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto start = Clock::now();
            processor.setStateInformation (framed[i].getData(), (int) framed[i].getSize());
            const auto restored = Clock::now();
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            const auto end = Clock::now();

            if (round > 0) // the first round warms up
            {
                times[i].restore.push_back (milliseconds (start, restored));
                times[i].save.push_back (milliseconds (restored, end));
                times[i].both.push_back (milliseconds (start, end));
            }
        }
    }

    const auto plain = median (times[0].both);
    std::printf ("Restore and the save after it, in this process, %d rounds (medians but for the least):\n\n", rounds);
    std::printf ("| state | bytes | accepted | restore (ms) | save (ms) | both, least (ms) | both (ms) | both / plain |\n"
                 "|---|---|---|---|---|---|---|---|\n");

    for (size_t i = 0; i < list.size(); ++i)
        std::printf ("| %s | %zu | %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", list[i].name, list[i].text.size(),
                     accepted[i] ? "yes" : "no", median (times[i].restore), median (times[i].save),
                     *std::min_element (times[i].both.begin(), times[i].both.end()), median (times[i].both),
                     median (times[i].both) / plain);

    return 0;
}
