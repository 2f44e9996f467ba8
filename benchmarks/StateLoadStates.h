#pragma once

// The saved states that the state-load benchmarks restore and save: a plain one of 1 MiB, the
// slowest the reader accepts, and near them the slowest that earlier readers accepted. Each
// text sets Block Size to 0.25, so a host sees whether it was accepted. And the timing both
// benchmarks share.

#include "XmlBinaryReader.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace StateLoadStates
{
    using Reader = juce::XmlBinaryReader;
    using Clock = std::chrono::steady_clock;

    inline double milliseconds (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    inline double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    struct State
    {
        const char* name;
        std::string text;
    };

    inline const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings bloksize=\"0.2500\"";

    inline std::string repeated (const std::string& piece, size_t count)
    {
        std::string text;
        text.reserve (piece.size() * count);

        for (size_t i = 0; i < count; ++i)
            text += piece;

        return text;
    }

    // Attributes named a0, a1, ... with the given values, closing the element.
    inline std::string withValues (const std::vector<std::string>& values)
    {
        std::string text = header;

        for (size_t i = 0; i < values.size(); ++i)
            text += " a" + std::to_string (i) + "=\"" + values[i] + "\"";

        return text + "/>";
    }

    // As many values of this shape as fit in the text limit, with room for the header.
    inline std::vector<std::string> valuesFilling (size_t valueBytes, int most, const std::string& value)
    {
        const auto count = std::min<size_t> ((size_t) most, (Reader::maximumTextBytes - 200) / (valueBytes + 10));
        return std::vector<std::string> (count, value);
    }

    // The settings element holding 255 nested elements, then the given end, up to the text limit
    // with as many whole pieces as fit.
    inline std::string nestedThen (const std::string& end, const std::string& piece)
    {
        auto text = header + ">" + repeated ("<e>", (size_t) Reader::maximumElements - 1) + end;
        return text + repeated (piece, (Reader::maximumTextBytes - text.size()) / piece.size());
    }

    inline std::vector<State> states()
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

        // Carried attributes that the save cannot all keep: it finds which fit.
        {
            std::vector<std::string> values (Reader::maximumAttributes - 1, std::string ((Reader::maximumTextBytes - 4000) / (size_t) Reader::maximumAttributes, 'x'));
            list.push_back ({ "the most attributes, save leaves some out", withValues (values) });
        }

        // Values of characters that the save writes as references, so long once written that
        // it leaves them all out.
        const std::pair<const char*, std::string> escapedKinds[] = {
            { "values of U+0001, written as references", "\x01" },
            { "values of \"^\", written as references", "^" },
            { "values of tabs, written as references", "\t" },
            { "values of 3-byte characters, written as references", "\xe2\x82\xac" },
        };

        for (const auto& [name, character] : escapedKinds)
            list.push_back ({ name, withValues (valuesFilling (valueBytes, 256, repeated (character, valueBytes / character.size()))) });

        // Attributes whose names hold a character outside ASCII, which the reader leaves out:
        // it parses a copy of the text without them.
        {
            std::string text = header;

            for (const auto& value : valuesFilling (valueBytes, 256, std::string (valueBytes, 'x')))
                text += " \xc3\xa9" + std::to_string (text.size()) + "=\"" + value + "\"";

            list.push_back ({ "values under names outside ASCII, left out", text + "/>" });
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

        // The most elements, nested, each end tag padded with white space before its ">".
        {
            const auto padding = std::string ((Reader::maximumTextBytes - 2000) / (size_t) Reader::maximumElements, ' ');
            const auto text = header + ">" + repeated ("<e>", (size_t) Reader::maximumElements - 1)
                            + repeated ("</e" + padding + ">", (size_t) Reader::maximumElements - 1) + "</settings>";
            list.push_back ({ "the most elements, end tags padded with spaces", text });
        }

        // The most elements, nested, then an end tag that is never closed by ">": JUCE's parser
        // looks for the ">" to the end of the text once for every open element.
        list.push_back ({ "255 deep, then \"</e\" and spaces", nestedThen ("</e", " ") });
        list.push_back ({ "255 deep, then \"</e\" and 64-byte names", nestedThen ("</e", " " + std::string ((size_t) Reader::maximumNameBytes, 'n')) });
        list.push_back ({ "255 deep, then \"</e\" and quoted 16 KiB runs", nestedThen ("</e", " \"" + std::string (valueBytes, 'x') + "\"") });
        list.push_back ({ "255 deep, then \"</e\" and quoted 3-byte characters",
                          nestedThen ("</e", " \"" + repeated ("\xe2\x82\xac", valueBytes / 3) + "\"") });

        return list;
    }
}
