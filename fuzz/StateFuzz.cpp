// libFuzzer target: hands any bytes to the state reader and checks what it must keep.
//
// An input that starts with "T" is the document text, framed here as the writer frames it
// (so mutations reach the XML parser without first finding the frame); any other input is
// handed over as it is.

#include "QuorrelAudioProcessor.h"
#include "XmlBinaryReader.h"
#include "helpers/StateRoundTrip.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
    class FuzzProcessor : public QuorrelAudioProcessor
    {
    public:
        // Starts every input from the same state.
        void startOver()
        {
            setNormalised (*blockSizeParameter, 0.5f);
            setNormalised (*fadeOffsetParameter, 0.75f);
            storedSettings = { { "kept", "yes" } };
            updateRequested = false;
        }

        static void setNormalised (juce::AudioProcessorParameter& p, float v) { p.setValue (v); }
        float blockSize() const { return static_cast<const juce::AudioProcessorParameter*> (blockSizeParameter)->getValue(); }
        float fadeOffset() const { return static_cast<const juce::AudioProcessorParameter*> (fadeOffsetParameter)->getValue(); }

    protected:
        juce::String getUserNameForState() const override { return "fuzz"; }
        juce::String getHostPathForState() const override { return "C:\\Hosts\\Fuzz\\Host.exe"; }
        std::time_t getTimeForState() const override { return 1741944413; }
    };

    void check (bool condition, const char* what, const std::string& detail = {})
    {
        if (! condition)
        {
            std::fprintf (stderr, "check failed: %s %s\n", what, detail.c_str());
            std::abort();
        }
    }

    bool inRange (float v)
    {
        return v >= 0.0f && v <= 1.0f;
    }

    // How many elements and attributes a parsed tree holds (text elements aside).
    void countTree (const juce::XmlElement& element, int& elements, int& attributes)
    {
        ++elements;
        attributes += element.getNumAttributes();

        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                countTree (*child, elements, attributes);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    static auto* processor = new FuzzProcessor();
    static auto* second = new FuzzProcessor();

    juce::MemoryBlock state;

    if (size > 0 && data[0] == 'T')
    {
        const auto length = (uint32_t) (size - 1);
        state.append ("VC2!", 4);
        state.append (&length, 4);
        state.append (data + 1, size - 1);
        state.append ("", 1);
    }
    else
    {
        state.append (data, size);
    }

    const auto* bytes = static_cast<const char*> (state.getData());
    const auto numBytes = (int) state.getSize();

    // The reader's verdict, and the tree the parser built against the guard's limits.
    bool accepted = false;

    if (auto xml = juce::XmlBinaryReader::read (bytes, numBytes))
    {
        accepted = xml->hasTagName ("settings");
        int elements = 0, attributes = 0;
        countTree (*xml, elements, attributes);
        check (elements <= juce::XmlBinaryReader::maximumElements, "elements beyond the limit");
        check (attributes <= juce::XmlBinaryReader::maximumAttributes, "attributes beyond the limit");
    }

    processor->startOver();
    processor->setStateInformation (numBytes > 0 ? bytes : nullptr, numBytes);

    check (processor->updateRequested.load(), "no update requested");

    if (! accepted)
    {
        check (processor->blockSize() == 0.5f && processor->fadeOffset() == 0.75f, "refused data changed a parameter");
        check (processor->storedSettings == std::map<juce::String, juce::String> { { "kept", "yes" } },
               "refused data changed the carried settings");
    }
    else
    {
        check (inRange (processor->blockSize()) && inRange (processor->fadeOffset()), "parameter out of range");

        for (const auto& [key, value] : processor->storedSettings)
            check (key.isNotEmpty() && value.isNotEmpty(), "empty setting carried");
    }

    // Whatever was restored saves into a document that reads back the same, but for carried
    // attributes that would take it past the reader's limits.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    second->startOver();
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto lost = StateRoundTrip::whatWasLost (processor->storedSettings, saved, second->storedSettings);
    check (lost.empty(), "a saved setting did not read back:", lost);

    juce::MemoryBlock savedAgain;
    second->getStateInformation (savedAgain);
    check (savedAgain == saved, "a save does not read back to itself");

    return 0;
}
