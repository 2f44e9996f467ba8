// How long a host waits for a restore of a saved state and the save after it, for the slowest
// states the reader accepts next to a plain one of the same size: a megabyte of plain
// attribute values. Each state is restored and saved in turn, round after round, so that all
// meet the machine in the same moods; the least and the median time of each count, and the
// ratio of each median to the plain state's. Prints a Markdown table.
//
//   QuorrelStateLoad [rounds]

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "QuorrelAudioProcessor.h"
#include "XmlBinaryReader.h"
#include "helpers/FixedSurroundingsProcessor.h"

namespace
{
    using Reader = juce::XmlBinaryReader;

    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings bloksize=\"0.2500\"";

    std::string repeated (const std::string& piece, size_t count)
    {
        std::string text;
        text.reserve (piece.size() * count);

        for (size_t i = 0; i < count; ++i)
            text += piece;

        return text;
    }

    // Attributes named a0, a1, ... with the given values, closing the element.
    std::string withValues (const std::vector<std::string>& values)
    {
        std::string text = header;

        for (size_t i = 0; i < values.size(); ++i)
            text += " a" + std::to_string (i) + "=\"" + values[i] + "\"";

        return text + "/>";
    }

    // As many values of this shape as fit in the text limit, with room for the header.
    std::vector<std::string> valuesFilling (size_t valueBytes, int most, const std::string& value)
    {
        const auto count = std::min<size_t> ((size_t) most, (Reader::maximumTextBytes - 200) / (valueBytes + 10));
        return std::vector<std::string> (count, value);
    }

    struct State
    {
        const char* name;
        std::string text;
    };

    std::vector<State> states()
    {
        const size_t valueBytes = Reader::maximumValueBytes;
        const int references = Reader::maximumReferences;
        std::vector<State> list;

        // A megabyte in values of letters.
        list.push_back ({ "plain: values of 16 KiB letters", withValues (valuesFilling (valueBytes, 256, std::string (valueBytes, 'x'))) });

        // A state as the plug-in saves it, for scale.
        list.push_back ({ "a state as the plug-in saves it",
                          header + " xfade=\"0.3100\" date_modified=\"2025-03-14T09:26:53Z\" daw=\"Audio Host/Host 12/Host.exe\""
                                   " plugin=\"Quorrel\" pluginversion=\"296\" samplerate=\"48000\" username=\"listener\"/>" });

        // The parser reads a value's references one at a time, and each time walks the value
        // read so far: the references come last in the longest values.
        const std::pair<const char*, std::string> referenceKinds[] = {
            { "references last in the values: &abcd;", "&abcd;" },
            { "references last in the values: &#252;", "&#252;" },
            { "references last in the values: &amp;", "&amp;" },
        };

        for (const auto& [name, reference] : referenceKinds)
        {
            const auto count = valuesFilling (valueBytes, 256, {}).size();
            const auto perValue = (size_t) references / count;
            const auto value = std::string (valueBytes - perValue * reference.size(), 'x') + repeated (reference, perValue);
            list.push_back ({ name, withValues (std::vector<std::string> (count, value)) });
        }

        // The most attributes, with the longest names alike but for their ends.
        {
            std::string text = header;
            const auto prefix = std::string ((size_t) Reader::maximumNameBytes - 3, 'n');
            const auto valueLength = (Reader::maximumTextBytes - 300) / (size_t) Reader::maximumAttributes - prefix.size() - 10;

            for (int i = 1; i < Reader::maximumAttributes; ++i)
                text += " " + prefix + std::to_string (100 + i) + "=\"" + std::string (valueLength, 'x') + "\"";

            list.push_back ({ "the most attributes, long names alike", text + "/>" });
        }

        // Carried attributes that the save cannot all keep: it counts which fit.
        {
            std::vector<std::string> values (Reader::maximumAttributes - 1, std::string ((Reader::maximumTextBytes - 4000) / (size_t) Reader::maximumAttributes, 'x'));
            list.push_back ({ "the most attributes, save leaves some out", withValues (values) });
        }

        // The most elements, nested, with the references in their text.
        {
            std::string open, close;

            for (int i = 1; i < Reader::maximumElements; ++i)
            {
                open += "<e>";
                close = "</e>" + close;
            }

            const auto text = repeated ("&abcd;", (size_t) references)
                            + std::string (Reader::maximumTextBytes - 300 - (size_t) references * 6 - open.size() - close.size(), 'x');
            list.push_back ({ "the most elements, references in text", header + ">" + open + text + close + "</settings>" });
        }

        return list;
    }

    double millisecondsFor (QuorrelAudioProcessor& processor, const juce::MemoryBlock& state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 15;

    const auto list = states();
    std::vector<juce::MemoryBlock> framed;
    std::vector<std::vector<double>> times (list.size());

    for (const auto& state : list)
    {
        framed.push_back (StateTesting::frame (state.text));

        if (! Reader::accepts (juce::String::fromUTF8 (state.text.data(), (int) state.text.size())))
        {
            std::fprintf (stderr, "not accepted: %s\n", state.name);
            return 1;
        }
    }

    QuorrelAudioProcessor processor;

    for (int round = 0; round <= rounds; ++round)
        for (size_t i = 0; i < list.size(); ++i)
            if (const auto ms = millisecondsFor (processor, framed[i]); round > 0)   // the first round warms up
                times[i].push_back (ms);

    auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };

    const auto plain = median (times[0]);
    std::printf ("Restore and the save after it, %d rounds:\n\n", rounds);
    std::printf ("| state | bytes | least (ms) | median (ms) | median / plain |\n|---|---|---|---|---|\n");

    for (size_t i = 0; i < list.size(); ++i)
        std::printf ("| %s | %zu | %.2f | %.2f | %.2f |\n", list[i].name, list[i].text.size(),
                     *std::min_element (times[i].begin(), times[i].end()), median (times[i]), median (times[i]) / plain);

    return 0;
}
