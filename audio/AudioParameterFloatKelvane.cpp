/*
 * Turns a parameter's 0..1 value into the text a host shows, according to a numeric display mode
 * chosen by the constructors. The public constructors delegate to a private one that installs
 * valueToText as the parameter's string function. They then set the mode, range, unit or mode
 * names, and call finishConstruction to push the default out. valueToText maps the value through a
 * curve chosen by the mode and prints it into a fixed buffer through format, which cuts a
 * truncated text back to a whole UTF-8 character; durations go through durationToText.
 */
#include "AudioParameterFloatKelvane.h"

#include <cmath>
#include <math.h>
#include <cstdio>
#include <cstring>

namespace juce
{

namespace
{
    // The unit label is copied into this many bytes, so it keeps at most 19 bytes of text plus the
    // terminator.
    constexpr size_t unitBufferSize = 20;
    constexpr size_t textBufferSize = 50;

    // Cuts a text that was truncated to fit a buffer back to a whole UTF-8 character.
    void trimToCharacterBoundary (char* text)
    {
        auto length = std::strlen (text);

        if (length == 0)
            return;

        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character;
        // stopping at index 0 keeps the walk inside the buffer.
        size_t start = length - 1;
        while (start > 0 && (((unsigned char) text[start]) & 0xc0) == 0x80)
            --start;

        const auto lead = (unsigned char) text[start];
        // The lead byte gives the sequence length: below 0x80 one byte, 0xc0..0xdf two, 0xe0..0xef
        // three, 0xf0 and above four; a stray continuation byte left at index 0 counts as one.
        const size_t needed = lead < 0x80 ? 1 : (lead >= 0xf0 ? 4 : (lead >= 0xe0 ? 3 : (lead >= 0xc0 ? 2 : 1)));

        // Example: a text ending in the bytes E2 82 has start at E2 with needed 3, and start + 3
        // exceeds length, so the text is cut at E2; a complete last character is left alone.
        if (start + needed > length)
            text[start] = 0;
    }

    template <typename... Args>
    void format (char (&buffer)[textBufferSize], const char* fmt, Args... args)
    {
        // snprintf returns the length the whole text would have had, so a result of 50 or more
        // means it was cut to 49 bytes, possibly inside a character.
        if (std::snprintf (buffer, textBufferSize, fmt, args...) >= (int) textBufferSize)
            trimToCharacterBoundary (buffer);
    }

    double cube (float v) { return std::pow ((double) v, 3.0); }

    struct DurationUnit
    {
        double seconds;
        const char* single;
        const char* plural;
    };

    // Ordered from largest to smallest, because durationToText takes the first unit whose whole
    // count is not zero; a month counts as 30 days and a year as 365.
    constexpr DurationUnit durationUnits[] = {
        { 31536000.0, " year",   " years" },
        { 2592000.0,  " month",  " months" },
        { 86400.0,    " day",    " days" },
        { 3600.0,     " hour",   " hours" },
        { 60.0,       " minute", " minutes" },
        { 1.0,        " sec",    " sec" },
        { 0.001,      " ms",     " ms" },
        { 0.000001,   " micros", " micros" },
    };
}

// Every public constructor delegates here. It sets a plain 0..1 range and a string function that
// captures this. Host text therefore comes from valueToText, using whatever display settings the
// delegating constructor sets afterwards.
AudioParameterFloatKelvane::AudioParameterFloatKelvane (const String& parameterID, const String& parameterName,
                                                        float defaultNormalisedValue)
    : AudioParameterFloat (ParameterID (parameterID, 0), parameterName, NormalisableRange<float> (0.0f, 1.0f),
                           defaultNormalisedValue,
                           AudioParameterFloatAttributes().withStringFromValueFunction (
                               [this] (float v, int) { return String::fromUTF8 (valueToText (v).c_str()); }))
{
}

AudioParameterFloatKelvane::AudioParameterFloatKelvane (const String& parameterID, const String& parameterName,
                                                        float minimum, float maximum, float defaultNormalisedValue,
                                                        const std::string& unit)
    : AudioParameterFloatKelvane (parameterID, parameterName, defaultNormalisedValue)
{
    // The fields are set after delegation and before finishConstruction announces the default.
    displayMode = 13;
    minimumValue = minimum;
    maximumValue = maximum;
    setUnitLabel (unit);
    finishConstruction (defaultNormalisedValue);
}

AudioParameterFloatKelvane::AudioParameterFloatKelvane (const String& parameterID, const String& parameterName,
                                                        float minimum, float maximum,
                                                        const std::vector<std::string>& names, int count)
    : AudioParameterFloatKelvane (parameterID, parameterName, modeDefault (count))
{
    displayMode = 10;
    minimumValue = minimum;
    maximumValue = maximum;
    numModes = count;
    modeNames = names;
    // modeDefault gives both the delegated default and this final one, so the stored default
    // matches the value set.
    finishConstruction (modeDefault (count));
}

AudioParameterFloatKelvane::~AudioParameterFloatKelvane() = default;

float AudioParameterFloatKelvane::modeDefault (int count)
{
    // Example: with 7 modes this is 3 / 6 = 0.5, which modeIndexForValue rounds to index 3 (6 ×
    // 0.5); one mode or none gives 0.
    return count > 1 ? 3.0f / (float) (count - 1) : 0.0f;
}

void AudioParameterFloatKelvane::finishConstruction (float defaultNormalisedValue)
{
    // setValue is called through the AudioProcessorParameter interface; listeners are told of the
    // value afterwards, and defaultValue keeps it for getDefaultNormalisedValue.
    static_cast<AudioProcessorParameter&> (*this).setValue (defaultNormalisedValue);
    sendValueChangedMessageToListeners (defaultNormalisedValue);
    defaultValue = defaultNormalisedValue;
}

void AudioParameterFloatKelvane::setUnitLabel (const std::string& newLabel)
{
    unitLabel = String::fromUTF8 (newLabel.data(), (int) newLabel.size());
}

int AudioParameterFloatKelvane::modeIndexForValue (float v) const
{
    if (displayMode == 10 && numModes > 1)
    {
        // Spreads 0..1 evenly over the modes and rounds to the nearest: with 5 modes, 0.6 gives
        // round(2.4) = 2.
        const float index = ::roundf ((float) (numModes - 1) * v);

        // A NaN or an index beyond int's range is no mode at all.
        if (! (index > -2147483648.0f && index < 2147483648.0f))
            return -1;

        return (int) index;
    }

    // Any other display mode, or a parameter with one mode or none, is mode 0.
    return 0;
}

int AudioParameterFloatKelvane::getModeIndex() const
{
    return modeIndexForValue (get());
}

std::string AudioParameterFloatKelvane::durationToText (double seconds)
{
    for (const auto& unit : durationUnits)
    {
        // The whole number of this unit in the duration. With 90 seconds, years through hours give
        // 0, then minutes give floor(1.5) = 1, printed as "1 minute". With 7200 seconds the result
        // is "2 hours".
        const double count = std::floor (seconds / unit.seconds);

        // NaN never equals 0, so it is tested on its own; it and any duration below one
        // microsecond fall through every unit.
        if (count != 0.0 && ! std::isnan (count))
        {
            char buffer[textBufferSize];
            format (buffer, "%.0f%s", count, count == 1.0 ? unit.single : unit.plural);
            return buffer;
        }
    }

    // Below one microsecond, or not a number.
    return "0 micros";
}

std::string AudioParameterFloatKelvane::valueToText (float v) const
{
    // Copied into a zeroed buffer, at most 19 bytes, then trimmed so that a cut multi-byte
    // character is dropped.
    char unit[unitBufferSize] = {};
    std::strncpy (unit, unitLabel.toRawUTF8(), unitBufferSize - 1);
    trimToCharacterBoundary (unit);

    char text[textBufferSize] = {};

    // lin maps 0..1 linearly onto minimum..maximum. expo maps it geometrically and needs both
    // limits above zero for its logarithms. For example, v = 0.5 over 20..20000 gives the
    // geometric mean, about 632.5.
    auto lin = [this] (float x) { return minimumValue + (maximumValue - minimumValue) * x; };
    auto expo = [this] (float x)
    {
        return ::expf (::logf (minimumValue) + x * (::logf (maximumValue) - ::logf (minimumValue)));
    };

    switch (displayMode)
    {
        case 2:
        {
            // Percent of the 0..1 value: 0.256 gives 26.
            const double percent = std::round ((double) v * 100.0);

            // A value far outside 0..1, or NaN, has no int to print.
            if (percent > -2147483648.0 && percent < 2147483648.0)
                format (text, "%d %s", (int) percent, unit);
            else
                format (text, "%.0f %s", percent, unit);
            break;
        }

        case 3:
            // Zero or below prints OFF. Above zero the value is cubed before it is scaled onto
            // minimum..maximum, so v = 0.5 covers one eighth of the range.
            if (v <= 0.0f)
                format (text, "OFF");
            else
                format (text, "%+.1f %s",
                        (double) minimumValue + cube (v) * (double) (maximumValue - minimumValue), unit);
            break;

        case 4:
            // Same OFF cutoff; otherwise the cube, times the given factor, is printed in decibels
            // as 20·log10.
            if (v <= 0.0f)
                format (text, "OFF");
            else
                format (text, "%+.1f %s", 20.0 * std::log10 (cube (v) * 3.162278), unit);
            break;

        case 5:
            if (v <= 0.0f)
                format (text, "OFF");
            else
                format (text, "%+.1f %s", 20.0 * std::log10 (cube (v) * 8.0), unit);
            break;

        case 6:
        {
            const float x = expo (v);

            // Example: x = 0.1 is below 0.3 and goes out as the duration 1 / 0.1 = 10 seconds, "10
            // sec", without the unit label. x = 2500 prints "2.5 k" before the unit, and x = 25000
            // prints "25 k".
            if (x == 0.0f)
                format (text, "0 %s", unit);
            else if (x < 0.3f)
                return durationToText (1.0 / (double) x);
            else if (x < 3.0f)
                format (text, "%.2f %s", (double) x, unit);
            else if (x < 30.0f)
                format (text, "%.1f %s", (double) x, unit);
            else if (x <= 1000.0f)
                format (text, "%.0f %s", (double) x, unit);
            else if (x <= 19000.0f)
                format (text, "%.1f k%s", (double) x / 1000.0, unit);
            else
                format (text, "%.0f k%s", (double) x / 1000.0, unit);
            break;
        }

        case 7:
        {
            const float x = expo (v);

            // Decimals shrink as x grows: 2.5 prints two, 12 prints one and 300 none.
            if (x == 0.0f)
                format (text, "0 %s", unit);
            else if (x < 3.0f)
                format (text, "%.2f %s", (double) x, unit);
            else if (x < 30.0f)
                format (text, "%.1f %s", (double) x, unit);
            else
                format (text, "%.0f %s", (double) x, unit);
            break;
        }

        case 8:
            // The 0..1 value spans 0 to +15.0, always printed with a sign.
            format (text, "%+.01f %s", (double) v * 15.0, unit);
            break;

        case 9:
            // Quadratic from 0.1 at v = 0 to 5.0 at v = 1.
            format (text, "%.01f %s", (double) (v * v) * 4.9 + 0.1, unit);
            break;

        case 10:
        {
            if (modeNames.empty())
            {
                format (text, "Modes not set!");
                break;
            }

            // An index of -1, or one past the names, leaves the text empty.
            const int k = modeIndexForValue (v);

            if (k >= 0 && k < (int) modeNames.size())
                format (text, "%s", modeNames[(size_t) k].c_str());
            break;
        }

        case 11:
        {
            const float x = lin (v);

            // Ranges narrower than 11 print one decimal, and |x| below 0.1 prints as an unsigned
            // 0.0. Wider ranges print whole numbers, and an x beyond int's range shows as 0.
            if (maximumValue - minimumValue < 11.0f)
            {
                if (std::abs (x) < 0.1f)
                    format (text, "  0.0 %s", unit);
                else
                    format (text, "%+.1f %s", (double) x, unit);
            }
            else
            {
                const float rounded = ::roundf (x);
                const int r = (rounded > -2147483648.0f && rounded < 2147483648.0f) ? (int) rounded : 0;

                if (r == 0)
                    format (text, "  0 %s", unit);
                else
                    format (text, "%+d %s", r, unit);
            }
            break;
        }

        case 12:
        {
            // Interpolates between the reciprocals of the limits along the square root of v, then
            // inverts, so v = 0 gives minimum and v = 1 gives maximum; a zero limit or a zero
            // result is taken as 0 rather than divided by.
            const double a = minimumValue == 0.0f ? 0.0 : 1.0 / (double) minimumValue;
            const double b = maximumValue == 0.0f ? 0.0 : 1.0 / (double) maximumValue;
            const double y = (double) std::sqrt (v) * (b - a) + a;
            const double x = y == 0.0 ? 0.0 : 1.0 / y;

            if (x < 10.0)
                format (text, "%.1f%s", x, unit);
            else
                format (text, "%.0f%s", x, unit);
            break;
        }

        case 13:
        {
            // Zero or below prints 0 with the unit; a positive value is returned as a duration
            // without the unit label, so 3600 gives "1 hour".
            const float x = expo (v);

            if (x <= 0.0f)
                format (text, "0 %s", unit);
            else
                return durationToText ((double) x);
            break;
        }

        default:
        {
            // With limits 0 and 1 the value goes through the parameter's own 0..1 range and is
            // printed to one decimal.
            if (minimumValue == 0.0f && maximumValue == 1.0f)
            {
                format (text, "%.01f %s", (double) convertFrom0to1 (v), unit);
                break;
            }

            const double x = (double) lin (v);
            const bool sign = minimumValue < 0.0f;

            // Decimals follow the maximum: none above 29 or in mode 1, one above 2.9, otherwise
            // two. A negative minimum adds a sign. Example: minimum -12, maximum 12 and v = 0.75
            // print "+6.0" and the unit.
            if (displayMode == 1 || maximumValue > 29.0f)
                format (text, sign ? "%+.0f %s" : "%.0f %s", x, unit);
            else if (maximumValue > 2.9f)
                format (text, sign ? "%+.01f %s" : "%.01f %s", x, unit);
            else
                format (text, sign ? "%+.02f %s" : "%.02f %s", x, unit);
            break;
        }
    }

    return text;
}

} // namespace juce
