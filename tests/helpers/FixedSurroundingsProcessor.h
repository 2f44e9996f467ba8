/*
 * Pins the user name, host program path and save time that QuorrelAudioProcessor asks for through
 * these three overrides, so that two saves of the same settings give identical bytes; a test may
 * change the public fields before saving. The StateTesting helpers read a saved block back as XML
 * and list its top-level attributes in document order, then look one up by name or list just the
 * names.
 */
#pragma once

#include "QuorrelAudioProcessor.h"
#include "helpers/StateFrame.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The product with the user, host program and time of a save fixed, so that saved bytes
// can be compared exactly.
class FixedSurroundingsProcessor : public QuorrelAudioProcessor
{
public:
    juce::String userName { "listener" };
    juce::String hostPath { "C:\\Program Files\\Audio Host\\Host 12\\Host.exe" };
    std::time_t saveTime = 1741944413; // 2025-03-14T09:26:53Z

protected:
    juce::String getUserNameForState() const override { return userName; }
    juce::String getHostPathForState() const override { return hostPath; }
    std::time_t getTimeForState() const override { return saveTime; }
};

namespace StateTesting
{
    using Attributes = std::vector<std::pair<juce::String, juce::String>>;

    // The attributes of a saved element, in document order.
    inline Attributes attributesOf (const juce::MemoryBlock& state)
    {
        Attributes result;

        // A block that JUCE cannot read as XML gives an empty list rather than an error.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            for (int i = 0; i < xml->getNumAttributes(); ++i)
                result.emplace_back (xml->getAttributeName (i), xml->getAttributeValue (i));

        return result;
    }

    // Returns the first attribute with that name; a missing one gives the text "(missing)", so a
    // failed comparison still prints a readable value.
    inline juce::String attribute (const Attributes& attributes, const juce::String& name)
    {
        for (const auto& [key, value] : attributes)
            if (key == name)
                return value;

        return "(missing)";
    }

    inline std::vector<juce::String> namesOf (const Attributes& attributes)
    {
        std::vector<juce::String> names;

        for (const auto& entry : attributes)
            names.push_back (entry.first);

        return names;
    }
}
