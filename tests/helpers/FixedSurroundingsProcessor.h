#pragma once

#include "QuorrelAudioProcessor.h"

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

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            for (int i = 0; i < xml->getNumAttributes(); ++i)
                result.emplace_back (xml->getAttributeName (i), xml->getAttributeValue (i));

        return result;
    }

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

    // Bytes framed as AudioProcessor::copyXmlToBinary frames them, around any bytes of text.
    inline juce::MemoryBlock frame (const std::string& bytes)
    {
        juce::MemoryBlock block;

        {
            juce::MemoryOutputStream out (block, false);
            out.writeInt ((int) 0x21324356);
            out.writeInt ((int) bytes.size());
            out.write (bytes.data(), bytes.size());
            out.writeByte (0);
        }

        return block;
    }

    inline juce::MemoryBlock frame (const char* bytes)          { return frame (std::string (bytes)); }
    inline juce::MemoryBlock frame (const juce::String& text)   { return frame (text.toStdString()); }

    inline const std::string xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    inline juce::MemoryBlock frameDocument (const std::string& element)      { return frame (xmlHeader + element); }
    inline juce::MemoryBlock frameDocument (const char* element)             { return frameDocument (std::string (element)); }
    inline juce::MemoryBlock frameDocument (const juce::String& element)     { return frameDocument (element.toStdString()); }
}
