#pragma once

#include "XmlBinaryReader.h"

#include <map>
#include <string>

// What a save keeps: a processor's settings, saved and restored into another, read back the
// same, but for carried attributes that would take the saved document past one of the
// reader's limits, which a save leaves out.
namespace StateRoundTrip
{
    using Settings = std::map<juce::String, juce::String>;

    // Empty when `restored` holds every setting of `saved` (the settings the save was made
    // from) with its value, or leaves one out only where it would not fit; otherwise what
    // went wrong.
    inline std::string whatWasLost (const Settings& saved, const juce::MemoryBlock& state, const Settings& restored)
    {
        const auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (document == nullptr)
            return "the saved state does not hold a document";

        for (const auto& [key, value] : saved)
        {
            const auto found = restored.find (key);

            if (found != restored.end())
            {
                if (found->second != value)
                    return "\"" + key.toStdString() + "\" read back as \"" + found->second.toStdString() + "\"";

                continue;
            }

            // Left out: with it, the saved document must be beyond a limit.
            juce::XmlElement withIt (*document);
            withIt.setAttribute (key, value);
            const auto verdict = juce::XmlBinaryReader::check (withIt.toString (juce::XmlElement::TextFormat().singleLine()));

            if (verdict != juce::XmlBinaryReader::Verdict::overLimits)
                return "\"" + key.toStdString() + "\" did not read back, and the save had room for it";
        }

        // The parameters' attributes are stored by a restore too, until the next save.
        for (const auto& [key, value] : restored)
            if (saved.count (key) == 0 && ! document->hasAttribute (key))
                return "\"" + key.toStdString() + "\" read back but was not saved";

        return {};
    }
}
