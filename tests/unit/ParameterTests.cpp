/*
 * Checks the texts that Kelvane float parameters produce for values, both through valueToText and
 * through the host-facing getText of the JUCE base class, which the tests expect to agree. The
 * cases cover the processor's block-size and fade-offset parameters, every numbered display mode
 * of a free-standing parameter, mode parameters built from a name list and a separate count, the
 * static durationToText helper, byte limits on units and whole texts, and non-finite or huge
 * values. Each table pairs an input with its exact expected string, so a change to rounding, sign,
 * spacing or unit choice fails on a named value.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "AudioParameterFloatKelvane.h"
#include "QuorrelAudioProcessor.h"

TEST (ParameterText, BlockSizeModeNames)
{
    QuorrelAudioProcessor processor;
    auto& p = *processor.blockSizeParameter;

    // Values both on and between steps are listed: 0.1249 against 0.125 pins the edge where "bar"
    // gives way to "half", and pairs such as 0.375 and 0.5 show two values sharing one name.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "bar" }, { 0.1249f, "bar" }, { 0.125f, "half" }, { 0.375f, "4th" }, { 0.5f, "4th" },
        { 0.625f, "8th" }, { 0.75f, "8th" }, { 0.875f, "16th" }, { 1.0f, "16th" },
    };

    for (auto [value, text] : cases)
    {
        EXPECT_EQ (p.valueToText (value), text) << value;
        // The host path is called with a limit of 2 characters, yet the full name is still
        // expected, matching the later check that a host limit never shortens a text.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (p).getText (value, 2), juce::String (text)) << value;
    }
}

namespace
{
    using juce::AudioParameterFloatKelvane;

    // A continuous parameter shown in any display mode.
    std::unique_ptr<AudioParameterFloatKelvane> displayParameter (int mode, float minimum, float maximum,
                                                                  const std::string& unit)
    {
        auto p = std::make_unique<AudioParameterFloatKelvane> ("p", "P", minimum, maximum, 0.5f, unit);
        // displayMode is a public field set after construction, so one helper serves every mode,
        // including unknown numbers such as -1 and 14.
        p->displayMode = mode;
        return p;
    }

    // The names and the mode count are passed separately, so the tests can give more or fewer
    // names than modes.
    std::unique_ptr<AudioParameterFloatKelvane> modeParameter (std::vector<std::string> names, int count)
    {
        return std::make_unique<AudioParameterFloatKelvane> ("m", "M", 0.0f, 1.0f, names, count);
    }

    // Going through the JUCE base class exercises the host-side getText path; the default limit of
    // 1024 is large enough that it never affects a text.
    juce::String hostText (AudioParameterFloatKelvane& p, float value, int maximumLength = 1024)
    {
        return static_cast<juce::AudioProcessorParameter&> (p).getText (value, maximumLength);
    }
}

TEST (ParameterText, FadeOffsetDurations)
{
    QuorrelAudioProcessor processor;
    auto& p = *processor.fadeOffsetParameter;

    // 0.3 shows 978 micros and 0.31 shows 1 ms, so the switch from micros to ms lies between them;
    // the top of the range, 1.0, reaches 200 ms.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "100 micros" }, { 0.3f, "978 micros" }, { 0.31f, "1 ms" },
        { 0.5f, "4 ms" }, { 0.75f, "29 ms" }, { 1.0f, "200 ms" },
    };

    for (auto [value, text] : cases)
    {
        EXPECT_EQ (p.valueToText (value), text) << value;
        EXPECT_EQ (hostText (p, value), juce::String (text)) << value;
    }

    // Sweeping 101 evenly spaced values checks that no text of the whole range ends in the seconds
    // unit.
    for (int i = 0; i <= 100; ++i)
        EXPECT_FALSE (juce::String (p.valueToText ((float) i / 100.0f)).endsWith (" s")) << i;
}

TEST (ParameterText, EveryDisplayMode)
{
    // Each case builds a fresh parameter, so range and unit can differ per row; value is
    // normalised and text is the exact expected output.
    struct Case { int mode; float minimum, maximum; const char* unit; float value; const char* text; };

    // Worked rows: over -10..10, 0.75 maps to 5 and shows "+5.0"; 1.7 lies past 0..1 yet shows
    // "1.0", the top; mode 1 over 0..10 turns 0.55 into 5.5, shown as "6". Percent 0.125 shows
    // "13". Mode 7 over 1..100 gives 10 at 0.5, the geometric midpoint; mode 8 gives 0.5 × 15 =
    // 7.5; mode 9 gives 0.1 + 4.9 × 0.25 = 1.325, shown "1.3". Mode 11 prints zero with two
    // leading spaces, and 0.505 over -5..5 is 0.05, still "0.0".
    const Case cases[] = {
        // Linear, the default for modes 0, 1 and any unknown mode.
        { 0, 0.0f, 1.0f, "u", 0.3f, "0.3 u" },
        { 0, 0.0f, 1.0f, "u", 1.7f, "1.0 u" },
        { 0, -10.0f, 10.0f, "u", 0.75f, "+5.0 u" },
        { 0, 0.0f, 100.0f, "u", 0.5f, "50 u" },
        { 0, 0.0f, 2.0f, "u", 0.5f, "1.00 u" },
        { 0, -1.0f, 1.0f, "u", 0.25f, "-0.50 u" },
        { 1, 0.0f, 10.0f, "u", 0.55f, "6 u" },
        { -1, -100.0f, 100.0f, "u", 1.0f, "+100 u" },
        { 14, 0.0f, 3.0f, "u", 0.5f, "1.5 u" },
        // Percent.
        { 2, 0.0f, 1.0f, "", 0.5f, "50 " },
        { 2, 0.0f, 1.0f, "%", 0.125f, "13 %" },
        // Cubic scale and the cubic gains.
        { 3, 0.0f, 8.0f, "u", 0.0f, "OFF" },
        { 3, 0.0f, 8.0f, "u", 0.5f, "+1.0 u" },
        { 4, 0.0f, 1.0f, "dB", 0.0f, "OFF" },
        { 4, 0.0f, 1.0f, "dB", 1.0f, "+10.0 dB" },
        { 4, 0.0f, 1.0f, "dB", 0.5f, "-8.1 dB" },
        { 5, 0.0f, 1.0f, "dB", 1.0f, "+18.1 dB" },
        { 5, 0.0f, 1.0f, "dB", 0.5f, "+0.0 dB" },
        // Exponential frequency, by the mapped value: below 0.3 the period.
        { 6, 0.25f, 0.5f, "Hz", 0.0f, "4 sec" },
        { 6, 0.299999982f, 1.0f, "Hz", 0.0f, "3 sec" },
        { 6, 0.300000042f, 1.0f, "Hz", 0.0f, "0.30 Hz" },
        { 6, 5.0f, 10.0f, "Hz", 0.0f, "5.0 Hz" },
        { 6, 440.0f, 880.0f, "Hz", 0.0f, "440 Hz" },
        { 6, 999.99939f, 2000.0f, "Hz", 0.0f, "1000 Hz" },
        { 6, 999.999878f, 2000.0f, "Hz", 0.0f, "1.0 kHz" },
        { 6, 2500.0f, 5000.0f, "Hz", 0.0f, "2.5 kHz" },
        { 6, 18999.9844f, 20000.0f, "Hz", 0.0f, "19.0 kHz" },
        { 6, 19001.0f, 20000.0f, "Hz", 0.0f, "19 kHz" },
        // Exponential value.
        { 7, 1.0f, 100.0f, "u", 0.0f, "1.00 u" },
        { 7, 1.0f, 100.0f, "u", 0.5f, "10.0 u" },
        { 7, 1.0f, 100.0f, "u", 1.0f, "100 u" },
        // Signed to 15, and squared 0.1 to 5.0.
        { 8, 0.0f, 1.0f, "u", 0.5f, "+7.5 u" },
        { 8, 0.0f, 1.0f, "u", 0.0f, "+0.0 u" },
        { 9, 0.0f, 1.0f, "u", 0.0f, "0.1 u" },
        { 9, 0.0f, 1.0f, "u", 0.5f, "1.3 u" },
        { 9, 0.0f, 1.0f, "u", 1.0f, "5.0 u" },
        // Signed linear: one decimal below a range of 11, whole numbers from it.
        { 11, -5.0f, 5.0f, "u", 0.5f, "  0.0 u" },
        { 11, -5.0f, 5.0f, "u", 0.505f, "  0.0 u" },
        { 11, -5.0f, 5.0f, "u", 0.75f, "+2.5 u" },
        { 11, -5.0f, 5.0f, "u", 0.25f, "-2.5 u" },
        { 11, -12.0f, 12.0f, "u", 0.5f, "  0 u" },
        { 11, -12.0f, 12.0f, "u", 0.51f, "  0 u" },
        { 11, -12.0f, 12.0f, "u", 0.75f, "+6 u" },
        { 11, -12.0f, 12.0f, "u", 0.25f, "-6 u" },
        // Reciprocal, with no space before the unit.
        { 12, 2.0f, 100.0f, "u", 0.0f, "2.0u" },
        { 12, 2.0f, 100.0f, "u", 0.25f, "3.9u" },
        { 12, 2.0f, 100.0f, "u", 1.0f, "100u" },
        { 12, 0.0f, 100.0f, "u", 0.0f, "0.0u" },
        // Exponential duration.
        { 13, 0.5f, 150.0f, "s", 0.0f, "500 ms" },
        { 13, 0.5f, 150.0f, "s", 1.0f, "2 minutes" },
    };

    // The frequency rows all use value 0, so each shows its minimum: 0.25 Hz becomes a 4 sec
    // period, and a float just under 0.3 gives 3 sec, while one just over shows Hz; the pairs
    // around 1000 and 19000 pin the switch to kHz and the drop of the decimal. Mode 13 at 150 s
    // shows "2 minutes", since durations keep only the largest whole unit.
    for (auto& c : cases)
    {
        auto p = displayParameter (c.mode, c.minimum, c.maximum, c.unit);
        // The failure message names both mode and value, as many rows share one of them.
        EXPECT_EQ (p->valueToText (c.value), c.text) << "mode " << c.mode << " value " << c.value;
    }
}

TEST (ParameterText, ModeNamesFollowTheCountNotTheList)
{
    // With no names at all, every value gives the fallback text regardless of the count.
    auto empty = modeParameter ({}, 5);
    for (float v : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (empty->valueToText (v), "Modes not set!") << v;

    // Three names for five modes: the last two modes have no text.
    auto shortList = modeParameter ({ "a", "b", "c" }, 5);
    // Five modes over 0..1 sit a quarter apart, so 0.5 is the third mode, "c"; 0.75 and 1.0 are
    // the fourth and fifth, which have no name and give an empty string.
    EXPECT_EQ (shortList->valueToText (0.5f), "c");
    EXPECT_EQ (shortList->valueToText (0.75f), "");
    EXPECT_EQ (shortList->valueToText (1.0f), "");

    // Names beyond the count are never shown.
    auto longList = modeParameter ({ "a", "b", "c", "d" }, 2);
    // With a count of 2 only the first two names can appear; "c" and "d" are never reached.
    for (float v = 0.0f; v <= 1.0f; v += 0.05f)
        EXPECT_TRUE (longList->valueToText (v) == "a" || longList->valueToText (v) == "b") << v;

    // Out-of-range and non-numbers give no mode.
    EXPECT_EQ (shortList->valueToText (-1.0f), "");
    // Negative and NaN values give an empty text rather than a clamped mode.
    EXPECT_EQ (shortList->valueToText (std::numeric_limits<float>::quiet_NaN()), "");
}

TEST (ParameterText, ModeDefaultIsTheFourthMode)
{
    struct Case { int count; float defaultValue; float hostDefault; };
    // The normalised default is the fourth mode's position, 3/(count-1): 5 modes give 0.75, 4 give
    // 1.0, 3 give 1.5 and 2 give 3.0. The host-facing default and starting value are capped at
    // 1.0, and one or no mode gives 0.
    const Case cases[] = {
        { 5, 0.75f, 0.75f }, { 4, 1.0f, 1.0f }, { 3, 1.5f, 1.0f }, { 2, 3.0f, 1.0f }, { 1, 0.0f, 0.0f }, { 0, 0.0f, 0.0f },
    };

    for (auto& c : cases)
    {
        auto p = modeParameter ({ "a", "b", "c", "d", "e" }, c.count);
        EXPECT_EQ (p->getDefaultNormalisedValue(), c.defaultValue) << c.count;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*p).getDefaultValue(), c.hostDefault) << c.count;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*p).getValue(), c.hostDefault) << c.count;
    }

    // Block size starts at index 3, 0.75, which the first test shows as "8th"; fade offset starts
    // at 0.31, shown as 1 ms.
    QuorrelAudioProcessor processor;
    EXPECT_EQ (processor.blockSizeParameter->getDefaultNormalisedValue(), 0.75f);
    EXPECT_EQ (processor.blockSizeParameter->getModeIndex(), 3);
    EXPECT_EQ (processor.fadeOffsetParameter->getDefaultNormalisedValue(), 0.31f);
}

TEST (ParameterText, DurationShowsOnlyTheLargestWholeUnit)
{
    // Each value is cut down to the largest unit that fits at least once: 90 s is 1 minute, 59.9 s
    // is 59 sec and 0.0019 s is 1 ms. The month and year rows equal 30 × 86400 and 365 × 86400
    // seconds.
    const std::pair<double, const char*> cases[] = {
        { 1.0, "1 sec" }, { 2.0, "2 sec" }, { 59.9, "59 sec" }, { 60.0, "1 minute" }, { 90.0, "1 minute" },
        { 120.0, "2 minutes" }, { 3600.0, "1 hour" }, { 7200.0, "2 hours" }, { 86400.0, "1 day" },
        { 172800.0, "2 days" }, { 2592000.0, "1 month" }, { 5184000.0, "2 months" }, { 31536000.0, "1 year" },
        { 63072000.0, "2 years" }, { 0.5, "500 ms" }, { 0.0019, "1 ms" }, { 0.00015, "150 micros" },
        { 0.000001, "1 micros" },
        // Below a microsecond, and no number at all.
        { 0.0000001, "0 micros" }, { 0.0, "0 micros" }, { std::numeric_limits<double>::quiet_NaN(), "0 micros" },
    };

    for (auto [seconds, text] : cases)
        EXPECT_EQ (AudioParameterFloatKelvane::durationToText (seconds), text) << seconds;
}

TEST (ParameterText, FixedBuffersCutTextsAtWholeCharacters)
{
    // The unit keeps at most 19 bytes, and never half a character.
    auto longUnit = displayParameter (8, 0.0f, 1.0f, "abcdefghijklmnopqrstuvwxyz");
    // The 26-letter unit keeps its first 19 bytes, "a" to "s".
    EXPECT_EQ (longUnit->valueToText (0.0f), "+0.0 abcdefghijklmnopqrs");

    // The unit is ten two-byte characters, 20 bytes; keeping 19 would split the tenth, so nine
    // characters, 18 bytes, remain.
    auto wideUnit = displayParameter (8, 0.0f, 1.0f, "\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5");
    EXPECT_EQ (wideUnit->valueToText (0.0f), "+0.0 \xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5\xc2\xb5");

    // A whole text keeps at most 49 bytes.
    auto longName = modeParameter ({ std::string (80, 'x') }, 1);
    // An 80-character name is cut to 49 bytes.
    EXPECT_EQ (longName->valueToText (0.0f), std::string (49, 'x'));

    // The host's length limit does not shorten a text.
    QuorrelAudioProcessor processor;
    // A host limit of 3 still returns the full six-character "200 ms".
    EXPECT_EQ (hostText (*processor.fadeOffsetParameter, 1.0f, 3), "200 ms");
}

TEST (ParameterText, AwkwardValuesGiveTextsNotFaults)
{
    const float awkward[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    // Modes -1 to 14 cover every listed mode plus unknown numbers on both sides, each met with
    // NaN, both infinities and ±1e30; every result must still be a text of at most 49 bytes.
    for (int mode = -1; mode <= 14; ++mode)
    {
        auto p = displayParameter (mode, 0.001f, 20.0f, "u");

        for (float v : awkward)
            EXPECT_LE (p->valueToText (v).size(), 49u) << mode << " " << v;
    }
}
