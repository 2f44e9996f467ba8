#include "AudioProcessorKelvane.h"
#include "PlatformInfo.h"
#include "XmlBinaryReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <sstream>

// The "settings" state document and the program list.

namespace juce
{

namespace
{
    // A normalised value as printf's "%.4f" writes it in the "C" locale, whatever locale the
    // host has set: a decimal comma would read back as 0.
    String formatValue (float value)
    {
        char text[320] = {}; // room for any double in this format
        const auto result = std::to_chars (text, text + sizeof (text) - 1, (double) value,
                                           std::chars_format::fixed, 4);
        return String (text, (size_t) (result.ptr - text));
    }

    // The sample rate truncated to an int; NaN gives 0 and rates beyond int's range its limits.
    String sampleRateText (double rate)
    {
        if (std::isnan (rate))
            return "0";

        return String ((int) jlimit (-2147483648.0, 2147483647.0, rate));
    }

    // A setting taken from the system, as text that a restore reads back: characters that
    // cannot be written are replaced, and a text too long for the reader keeps its end.
    String textFromSystem (const String& text)
    {
        constexpr int longest = 1024;
        const auto readable = XmlBinaryReader::withReplacementCharacters (text);
        const auto length = readable.length();
        return length > longest ? readable.substring (length - longest) : readable;
    }

    // String::getDoubleValue as it reads in the "C" locale, whatever locale the host has set:
    // the white space before the number is only what every locale takes for it. Exponents of
    // more than nine digits, which JUCE's reader would add up past an int's range, give zero
    // or infinity, as JUCE answers for any exponent beyond double's range.
    double readNumber (const String& text)
    {
        auto p = text.getCharPointer();

        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;

        if (*p >= 0x80)
            return 0.0;

        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        bool digits = false, point = false;

        for (;; ++p)
        {
            if (p.isDigit())
                digits = true;
            else if (! point && *p == '.')
                point = true;
            else
                break;
        }

        if (digits && (*p == 'e' || *p == 'E'))
        {
            ++p;
            const bool negativeExponent = *p == '-';

            if (*p == '-' || *p == '+')
                ++p;

            while (*p == '0')
                ++p;

            int exponentDigits = 0;

            for (; p.isDigit(); ++p)
                ++exponentDigits;

            if (exponentDigits > 9)
            {
                if (negativeExponent)
                    return negative ? -0.0 : 0.0;

                return negative ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity();
            }
        }

        return text.getDoubleValue();
    }

    // The tag is "settings" in any case of its letters. JUCE's comparison ignoring case
    // follows the locale, in some of which "I" and "i" are not the same letter in two cases.
    bool isSettingsTag (const String& tag)
    {
        const auto text = tag.toStdString();
        const std::string_view settings ("settings");

        return std::equal (text.begin(), text.end(), settings.begin(), settings.end(),
                           [] (char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
    }
}

String AudioProcessorKelvane::getUserNameForState() const      { return PlatformInfo::getUserName(); }
String AudioProcessorKelvane::getHostPathForState() const      { return PlatformInfo::getHostApplicationPath(); }
std::time_t AudioProcessorKelvane::getTimeForState() const     { return PlatformInfo::now(); }

void AudioProcessorKelvane::getStateInformation (MemoryBlock& destData)
{
    XmlElement settings ("settings");

    // The settings every save writes.
    const std::pair<const char*, String> own[] = {
        { "plugin", JucePlugin_Name },
        { "pluginversion", String (QUORREL_BUILD_NUMBER) },
        { "date_modified", PlatformInfo::formatUtc (getTimeForState()) },
        { "daw", textFromSystem (hostProgramText (getHostPathForState())) },
        { "samplerate", sampleRateText (getSampleRate()) },
        { "username", textFromSystem (getUserNameForState()) },
    };

    for (const auto& [key, value] : own)
        setSetting (key, value);

    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<AudioProcessorParameterWithID*> (parameter))
        {
            settings.setAttribute (withId->paramID, formatValue (withId->getValue()));
            storedSettings.erase (withId->paramID);
        }
    }

    const auto isOwn = [&own] (const String& key)
    {
        return std::any_of (std::begin (own), std::end (own), [&key] (const auto& setting) { return key == setting.first; });
    };

    // The parameters, then every stored setting; whether each must be written.
    std::vector<bool> kept ((size_t) settings.getNumAttributes(), true);

    for (const auto& [key, value] : storedSettings)
    {
        settings.setAttribute (key, value);
        kept.push_back (isOwn (key));
    }

    // The saved document must be one that a restore accepts. A restored state near the
    // reader's limits can pass them once the save's own settings are added, or once the
    // characters it held as they are are written as references: the carried attributes are
    // written in their order as long as each fits, and those that do not are left out.
    const auto written = XmlBinaryReader::fitAttributes (settings, kept);

    for (auto i = (int) written.size(); --i >= 0;)
        if (! written[(size_t) i])
            settings.removeAttribute (settings.getAttributeName (i));

    copyXmlToBinary (settings, destData);

    if (XmlBinaryReader::accepts (static_cast<const char*> (destData.getData()) + 8, destData.getSize() - 9))
        return;

    // Should the count be wrong, the save's own settings still go out.
    for (const auto& [key, value] : storedSettings)
        if (! isOwn (key))
            settings.removeAttribute (key);

    copyXmlToBinary (settings, destData);
}

void AudioProcessorKelvane::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto settings = XmlBinaryReader::read (data, sizeInBytes))
        if (isSettingsTag (settings->getTagName()))
            applySettings (*settings);

    updateRequested = true;
}

void AudioProcessorKelvane::applySettings (XmlElement& settings)
{
    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<AudioProcessorParameterWithID*> (parameter))
        {
            const auto v = settings.hasAttribute (withId->paramID)
                               ? readNumber (settings.getStringAttribute (withId->paramID))
                               : (double) withId->getValue();

            // Clamped first and narrowed once: the same as narrowing first, without narrowing
            // a double beyond float's range. fmax first, so that NaN gives 0.
            withId->setValue ((float) std::fmin (1.0, std::fmax (0.0, v)));
        }
    }

    storedSettings.clear();

    // The attributes are taken off the front one by one, in document order: looking one up by
    // its index walks JUCE's list from the start each time. A parsed name is never empty.
    for (;;)
    {
        const auto name = settings.getAttributeName (0);

        if (name.isEmpty())
            break;

        const auto value = settings.getAttributeValue (0);
        settings.removeAttribute (name);

        if (value.isNotEmpty())
            setSetting (name, value);
    }
}

void AudioProcessorKelvane::setSetting (String key, String value)
{
    storedSettings[key] = value;
}

std::vector<std::string> AudioProcessorKelvane::splitPath (const std::string& path) const
{
    std::vector<std::string> parts;
    std::istringstream stream (path);
    std::string part;

    while (std::getline (stream, part, '/'))
        parts.push_back (part);

    return parts;
}

// The last half of the path's components, the odd one included, never the first.
String AudioProcessorKelvane::hostProgramText (const String& hostPath) const
{
    const auto parts = splitPath (hostPath.replaceCharacter ('\\', '/').toStdString());
    const auto n = (int) parts.size();
    const auto first = jmax (1, jmin (n / 2, n - 1));

    std::string text;

    for (int i = first; i < n; ++i)
    {
        if (i > first)
            text += '/';

        text += parts[(size_t) i];
    }

    return String::fromUTF8 (text.data(), (int) text.size());
}

void AudioProcessorKelvane::ensureDefaultProgram()
{
    if (programs.empty())
        programs.emplace_back ("Default", "");
}

int AudioProcessorKelvane::getNumPrograms()
{
    ensureDefaultProgram();
    return (int) programs.size();
}

int AudioProcessorKelvane::getCurrentProgram()
{
    return currentProgram;
}

void AudioProcessorKelvane::setCurrentProgram (int index)
{
    currentProgram = index;

    if (updateRequested.load() || getNumPrograms() <= 1 || currentProgram == lastAppliedProgram)
        return;

    // An index outside the list selects nothing to apply.
    if (currentProgram < 0 || currentProgram >= (int) programs.size())
        return;

    lastAppliedProgram = currentProgram;

    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings "
                      + programs[(size_t) currentProgram].second + " />";

    if (auto settings = XmlBinaryReader::parse (text))
    {
        copyXmlToBinary (*settings, stateBuffer);
        setStateInformation (stateBuffer.getData(), (int) stateBuffer.getSize());
    }
}

const String AudioProcessorKelvane::getProgramName (int index)
{
    ensureDefaultProgram();

    if (index < 0 || index >= (int) programs.size())
        return {};

    return programs[(size_t) index].first;
}

void AudioProcessorKelvane::changeProgramName (int, const String&)
{
    ensureDefaultProgram();
}

} // namespace juce
