/*
 * Checks what a host sees of the loaded plug-in: its class and factory description, its parameters
 * and their texts, which bus layouts it accepts, and its audio on stereo and mono buses. Together
 * with the bypass parameter, these tests pin down the limits, [-30, 20] on the left or only
 * channel and [-20, 20] on the right.
 */
#include "HostedQuorrelTest.h"

namespace
{
    using Set = juce::AudioChannelSet;
}

TEST_F (HostedQuorrelTest, FactoryDescribesOneEffectClass)
{
    const auto info = plugin->getClassInfo();
    EXPECT_EQ (info.name, "Quorrel");
    EXPECT_EQ (info.vendor, "Kelvane");
    EXPECT_EQ (info.version, "1.0.0");
    EXPECT_TRUE (info.category.contains ("Fx")) << info.category;

    // The bundle must describe exactly one class: two channels in, two out, not an instrument.
    const auto descriptions = host.describe (bundle());
    ASSERT_EQ (descriptions.size(), 1u);
    EXPECT_EQ (descriptions[0].numInputChannels, 2);
    EXPECT_EQ (descriptions[0].numOutputChannels, 2);
    EXPECT_FALSE (descriptions[0].isInstrument);

    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_F (HostedQuorrelTest, ListsBlockSizeFadeOffsetThenBypass)
{
    // Exactly three parameters, with bypass last at index 2.
    const auto parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 3u);

    EXPECT_EQ (parameters[0].name, "Block Size");
    EXPECT_FLOAT_EQ (parameters[0].defaultValue, 0.75f);
    EXPECT_FLOAT_EQ (parameters[0].value, 0.75f);
    EXPECT_EQ (parameters[0].text, "8th");

    EXPECT_EQ (parameters[1].name, "Fade Offset");
    EXPECT_FLOAT_EQ (parameters[1].defaultValue, 0.31f);
    EXPECT_FLOAT_EQ (parameters[1].value, 0.31f);
    EXPECT_EQ (parameters[1].text, "1 ms");

    // The two real parameters have no unit label and can be automated; neither is the bypass.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (parameters[(size_t) i].label, "") << i;
        EXPECT_TRUE (parameters[(size_t) i].automatable) << i;
        EXPECT_FALSE (parameters[(size_t) i].isBypass) << i;
    }

    EXPECT_TRUE (parameters[2].isBypass);
    EXPECT_EQ (plugin->getBypassParameterIndex(), 2);
}

TEST_F (HostedQuorrelTest, HostShowsTheParameterTexts)
{
    // Each boundary sits where 4 times the value ends in .5, and the boundary value already gets
    // the upper text: 0.125 gives "half", while 0.1249 still gives "bar".
    const std::pair<float, const char*> blockSize[] = {
        { 0.0f, "bar" }, { 0.1249f, "bar" }, { 0.125f, "half" }, { 0.375f, "4th" }, { 0.5f, "4th" },
        { 0.625f, "8th" }, { 0.75f, "8th" }, { 0.875f, "16th" }, { 1.0f, "16th" },
    };

    for (auto [value, text] : blockSize)
        EXPECT_EQ (plugin->getParameterText (0, value), text) << value;

    // The expected texts fit a logarithmic scale from 100 microseconds at 0 to 200 ms at 1, with
    // whole units and microseconds below 1 ms. At 0.5 the geometric middle, about 4.5 ms, shows as
    // "4 ms".
    const std::pair<float, const char*> fadeOffset[] = {
        { 0.0f, "100 micros" }, { 0.3f, "978 micros" }, { 0.31f, "1 ms" },
        { 0.5f, "4 ms" }, { 0.75f, "29 ms" }, { 1.0f, "200 ms" },
    };

    for (auto [value, text] : fadeOffset)
        EXPECT_EQ (plugin->getParameterText (1, value), text) << value;
}

TEST_F (HostedQuorrelTest, HostSetsParameters)
{
    plugin->prepare (48000.0, 256);

    plugin->setParameter (0, 0.25f);
    plugin->setParameter (1, 1.0f);

    auto block = sineBlock (2, 256);
    // Read back after a processed block, so a value written by the host survives processing.
    ASSERT_TRUE (plugin->process (block));

    EXPECT_FLOAT_EQ (plugin->getParameterValue (0), 0.25f);
    EXPECT_EQ (plugin->getParameterText (0, plugin->getParameterValue (0)), "half");
    EXPECT_FLOAT_EQ (plugin->getParameterValue (1), 1.0f);
    EXPECT_EQ (plugin->getParameterText (1, plugin->getParameterValue (1)), "200 ms");

    // The host's bypass leaves the signal as it came, not limited.
    plugin->setParameter (plugin->getBypassParameterIndex(), 1.0f);
    auto loud = constantBlock (2, 256, 25.0f, -25.0f);
    ASSERT_TRUE (plugin->process (loud));
    EXPECT_TRUE (holdsFrame (loud, 25.0f, -25.0f));

    plugin->setParameter (plugin->getBypassParameterIndex(), 0.0f);
    // The same buffer still holds 25 and -25, because bypass left it untouched; with bypass off it
    // is limited.
    ASSERT_TRUE (plugin->process (loud));
    EXPECT_TRUE (holdsFrame (loud, 20.0f, -20.0f));
}

TEST_F (HostedQuorrelTest, AcceptsEqualMonoOrStereoBusesOnly)
{
    // Only equal mono or stereo pairs are accepted.
    EXPECT_TRUE (plugin->supportsLayout (Set::mono(), Set::mono()));
    EXPECT_TRUE (plugin->supportsLayout (Set::stereo(), Set::stereo()));
    EXPECT_FALSE (plugin->supportsLayout (Set::mono(), Set::stereo()));
    EXPECT_FALSE (plugin->supportsLayout (Set::stereo(), Set::mono()));

    // A rejected layout leaves the stereo output in place.
    EXPECT_FALSE (plugin->setLayout (Set::mono(), Set::stereo()));
    EXPECT_EQ (plugin->getNumOutputChannels(), 2);
}

TEST_F (HostedQuorrelTest, LimitsTheInputOnAStereoBus)
{
    plugin->prepare (48000.0, 512);

    auto high = constantBlock (2, 512, 25.0f, 25.0f);
    ASSERT_TRUE (plugin->process (high));
    EXPECT_TRUE (holdsFrame (high, 20.0f, 20.0f));

    // On the left, -25 lies above that channel's lower floor and passes; the right channel clamps
    // it to -20.
    auto low = constantBlock (2, 512, -25.0f, -25.0f);
    ASSERT_TRUE (plugin->process (low));
    EXPECT_TRUE (holdsFrame (low, -25.0f, -20.0f));
}

TEST_F (HostedQuorrelTest, PassesAStereoSineUnchanged)
{
    plugin->prepare (44100.0, 512);

    for (int block = 0; block < 8; ++block)
    {
        // The sample offset of block * 512 continues the sine across blocks, so all eight form one
        // unbroken signal.
        auto audio = sineBlock (2, 512, block * 512);
        const auto original = sineBlock (2, 512, block * 512);
        ASSERT_TRUE (plugin->process (audio));
        ASSERT_TRUE (sameAudio (audio, original)) << "block " << block;
    }
}

TEST_F (HostedQuorrelTest, ProcessesAMonoBus)
{
    ASSERT_TRUE (plugin->setLayout (Set::mono(), Set::mono()));
    EXPECT_EQ (plugin->getNumInputChannels(), 1);
    EXPECT_EQ (plugin->getNumOutputChannels(), 1);

    plugin->prepare (48000.0, 256);

    // The single channel behaves like the stereo left channel: -25 passes and 25 becomes 20.
    auto low = constantBlock (1, 256, -25.0f, 0.0f);
    ASSERT_TRUE (plugin->process (low));
    EXPECT_TRUE (holdsFrame (low, -25.0f, 0.0f));

    auto high = constantBlock (1, 256, 25.0f, 0.0f);
    ASSERT_TRUE (plugin->process (high));
    EXPECT_TRUE (holdsFrame (high, 20.0f, 0.0f));

    auto audio = sineBlock (1, 256);
    ASSERT_TRUE (plugin->process (audio));
    EXPECT_TRUE (sameAudio (audio, sineBlock (1, 256)));
}
