// libFuzzer target: hands any bytes to the state reader and checks what it must keep.
//
// An input that starts with "T" is the document text, framed here as the writer frames it
// (so mutations reach the XML parser without first finding the frame); any other input is
// handed over as it is.

#include "QuorrelAudioProcessor.h"
#include "XmlBinaryReader.h"
#include "helpers/StateRoundTrip.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // A value's references as XML means them: "&#N;" and "&#xN;" the code point, whatever
    // their digits, the five entities of XML their characters (their names in any case, as
    // JUCE reads them), and any other "&name;" its name, as JUCE reads one without a DTD.
    juce::String decodeValue (std::string_view raw)
    {
        juce::String value;

        for (size_t i = 0; i < raw.size();)
        {
            const auto end = raw[i] == '&' ? raw.find (';', i) : std::string_view::npos;

            if (end == std::string_view::npos)
            {
                const auto next = std::min (raw.find ('&', i + 1), raw.size());
                value += juce::String::fromUTF8 (raw.data() + i, (int) (next - i));
                i = next;
                continue;
            }

            const auto name = juce::String::fromUTF8 (raw.data() + i + 1, (int) (end - i - 1));
            i = end + 1;

            if (name.startsWithChar ('#'))
            {
                const bool hex = name[1] == 'x';
                uint64_t code = 0;

                for (auto digit : name.substring (hex ? 2 : 1))
                    code = std::min<uint64_t> (code * (hex ? 16 : 10) + (uint64_t) juce::CharacterFunctions::getHexDigitValue (digit), 1u << 31);

                value += juce::String::charToString ((juce::juce_wchar) code);
            }
            else
            {
                const char* const entities[][2] = { { "amp", "&" }, { "quot", "\"" }, { "apos", "'" }, { "lt", "<" }, { "gt", ">" } };
                auto text = name;

                for (const auto& entity : entities)
                    if (name.equalsIgnoreCase (entity[0]))
                        text = entity[1];

                value += text;
            }
        }

        return value;
    }

    // The attributes of the root element's start tag as the reader scanned them, but for
    // those whose names hold characters outside ASCII, which it leaves out; or none when the
    // text holds anything but a declaration, white space and the tag before them. White space
    // is what the parser skips in every locale.
    std::optional<std::vector<std::pair<juce::String, juce::String>>> rootAttributes (std::string_view text)
    {
        const char* const space = " \t\n\v\f\r";
        size_t i = text.substr (0, 5) == "<?xml" ? text.find ("?>") + 2 : 0;

        i = text.find_first_not_of (space, i);

        if (i >= text.size() || text[i] != '<')
            return {};

        const auto isAscii = [] (std::string_view name)
        {
            return std::all_of (name.begin(), name.end(), [] (char c) { return (uint8_t) c < 0x80; });
        };

        std::vector<std::pair<juce::String, juce::String>> attributes;

        for (i = text.find_first_of (std::string (space) + "/>", i); i < text.size();)
        {
            i = text.find_first_not_of (space, i);

            if (i >= text.size() || text[i] == '/' || text[i] == '>')
                return attributes;

            const auto nameEnd = text.find_first_of (std::string (space) + "=", i);
            auto quote = text.find_first_not_of (std::string (space) + "=", nameEnd);

            if (nameEnd == std::string_view::npos || quote == std::string_view::npos || (text[quote] != '"' && text[quote] != '\''))
                return {};

            const auto valueEnd = text.find (text[quote], quote + 1);

            if (valueEnd == std::string_view::npos)
                return {};

            if (const auto name = text.substr (i, nameEnd - i); isAscii (name))
                attributes.emplace_back (juce::String::fromUTF8 (name.data(), (int) name.size()),
                                         decodeValue (text.substr (quote + 1, valueEnd - quote - 1)));

            i = valueEnd + 1;
        }

        return {};
    }

    // The framed text, as the reader takes it; none when the frame is refused.
    std::optional<std::string_view> framedText (const char* bytes, int numBytes)
    {
        if (numBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != juce::XmlBinaryReader::magicNumber
            || (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4) <= 0)
            return {};

        const auto length = std::min ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), (size_t) numBytes - 8);
        return std::string_view (bytes + 8, (size_t) (std::find (bytes + 8, bytes + 8 + length, '\0') - (bytes + 8)));
    }

    // The reader's element read with the C library in the given locale, as tag and attributes.
    std::optional<std::vector<std::pair<juce::String, juce::String>>> readIn (const char* locale, const char* bytes, int numBytes)
    {
        std::setlocale (LC_ALL, locale);
        const auto xml = juce::XmlBinaryReader::read (bytes, numBytes);
        std::setlocale (LC_ALL, "C");

        if (xml == nullptr)
            return {};

        std::vector<std::pair<juce::String, juce::String>> read { { xml->getTagName(), {} } };

        for (int i = 0; i < xml->getNumAttributes(); ++i)
            read.emplace_back (xml->getAttributeName (i), xml->getAttributeValue (i));

        return read;
    }

    // A host in a locale whose characters outside ASCII are letters and white space reads
    // what one in the "C" locale reads.
    void checkReadAlikeInEveryLocale (const char* bytes, int numBytes)
    {
        static const bool haveUtf8 = std::setlocale (LC_ALL, "C.UTF-8") != nullptr;
        std::setlocale (LC_ALL, "C");

        if (haveUtf8)
            check (readIn ("C.UTF-8", bytes, numBytes) == readIn ("C", bytes, numBytes), "the locale changed what was read");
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
    const auto text = framedText (bytes, numBytes);
    auto xml = juce::XmlBinaryReader::read (bytes, numBytes);

    // What the scan accepts, the parser reads without error.
    check (xml != nullptr || ! text || ! juce::XmlBinaryReader::accepts (text->data(), text->size()),
           "the parser refused a text that the scan accepted");

    checkReadAlikeInEveryLocale (bytes, numBytes);

    if (xml != nullptr)
    {
        accepted = xml->hasTagName ("settings");

        // What the reader accepts, the parser reads as the reader means it.
        if (const auto scanned = rootAttributes (*text))
        {
            // Attribute syntax the parser gives up on ends its list early; their references are
            // what must be read alike.
            for (int i = 0; i < xml->getNumAttributes() && (size_t) i < scanned->size(); ++i)
            {
                const auto& [name, value] = (*scanned)[(size_t) i];

                if (xml->getAttributeName (i) == name)
                    check (xml->getAttributeValue (i) == value, "the parser read a value otherwise:",
                           (name + "=\"" + value + "\" read as \"" + xml->getAttributeValue (i) + "\"").toStdString());
            }
        }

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

    checkReadAlikeInEveryLocale (static_cast<const char*> (saved.getData()), (int) saved.getSize());

    second->startOver();
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto lost = StateRoundTrip::whatWasLost (processor->storedSettings, saved, second->storedSettings);
    check (lost.empty(), "a saved setting did not read back:", lost);

    juce::MemoryBlock savedAgain;
    second->getStateInformation (savedAgain);
    check (savedAgain == saved, "a save does not read back to itself");

    return 0;
}
