#include "HostedEditorTest.h"

namespace
{
    // "Block Size" "half": a cycle of two quarter notes in 4/4, one second at 120 bpm.
    constexpr float halfNoteBlocks = 0.25f;

    // Positions of the sharp troughs in a slowed steady input's level: the cross-fade's ends,
    // where one grain plays alone, twice per cycle. Each is the lowest sample of its neighbourhood.
    std::vector<int> levelTroughs (const std::vector<float>& signal, int from)
    {
        float lowest = signal[(size_t) from], highest = lowest;

        for (size_t i = (size_t) from; i < signal.size(); ++i)
        {
            lowest = juce::jmin (lowest, signal[i]);
            highest = juce::jmax (highest, signal[i]);
        }

        const float threshold = lowest + 0.1f * (highest - lowest);
        constexpr int neighbourhood = 1000;
        std::vector<int> troughs;

        for (int i = from + neighbourhood; i < (int) signal.size() - neighbourhood; ++i)
        {
            if (signal[(size_t) i] > threshold)
                continue;

            bool lowestAround = true;

            for (int j = i - neighbourhood; j <= i + neighbourhood && lowestAround; ++j)
                lowestAround = signal[(size_t) j] > signal[(size_t) i] || (signal[(size_t) j] == signal[(size_t) i] && j >= i);

            if (lowestAround)
                troughs.push_back (i);
        }

        return troughs;
    }

    ::testing::AssertionResult spacedBy (const std::vector<int>& positions, int spacing)
    {
        if (positions.size() < 3)
            return ::testing::AssertionFailure() << "only " << positions.size() << " troughs";

        for (size_t i = 1; i < positions.size(); ++i)
            if (positions[i] - positions[i - 1] != spacing)
                return ::testing::AssertionFailure() << "troughs at " << positions[i - 1] << " and " << positions[i]
                                                     << ", expected " << spacing << " apart";

        return ::testing::AssertionSuccess();
    }
}

TEST_F (HostedEditorTest, ModeButtonsClickedWithThePointerChangeTheSound)
{
    plugin->setParameter (blockSizeParameter, halfNoteBlocks);

    const auto input = sine (1000.0);
    EXPECT_EQ (spectralPeak (processSeconds (1.0, input), 100.0, 1500.0), 1000.0);

    ASSERT_TRUE (clickButtonAndWait (halfSpeed));
    EXPECT_TRUE (showsModes (screenshot(), false, true, false));
    EXPECT_NEAR (spectralPeak (processSeconds (4.0, input), 100.0, 1500.0), 500.0, 2.0);

    ASSERT_TRUE (clickButtonAndWait (quarterSpeed));
    EXPECT_TRUE (showsModes (screenshot(), false, false, true));
    EXPECT_NEAR (spectralPeak (processSeconds (4.0, input), 100.0, 1500.0), 250.0, 2.0);

    // Off again: the sine passes unchanged.
    ASSERT_TRUE (clickButtonAndWait (quarterSpeed));
    EXPECT_TRUE (showsModes (screenshot(), false, false, false));
    const auto through = processSeconds (0.5, input);

    for (size_t i = 0; i < through.size(); ++i)
        ASSERT_EQ (through[i], input ((int) i)) << "sample " << i;

    // Noise & Clicks: a constant input leaves a click in its first frame and then silence.
    ASSERT_TRUE (clickButtonAndWait (noiseAndClicks));
    EXPECT_TRUE (showsModes (screenshot(), true, false, false));
    const auto noise = processSeconds (0.5, constant (0.3f));

    EXPECT_FLOAT_EQ (noise[0], 0.5f * std::sin (25.0f * 0.3f));

    for (size_t i = 1; i < noise.size(); ++i)
        ASSERT_EQ (noise[i], 0.0f) << "sample " << i;
}

TEST_F (HostedEditorTest, SlowModesOnAMonoBusSoundAsTheStereoLeftChannel)
{
    // A fresh instance on the layout, its mode switched on with the pointer, slowing a 1 kHz tone.
    // The host's buffer has two channels; on a mono bus only the first reaches the plug-in.
    auto slowedTone = [this] (const juce::AudioChannelSet& layout, int mode) -> std::vector<float>
    {
        closeEditor();
        plugin = loadAndPrepare (bundle());

        if (plugin == nullptr || ! plugin->setLayout (layout, layout)
            || plugin->getNumOutputChannels() != layout.size())
        {
            ADD_FAILURE() << "no " << layout.getDescription() << " bus";
            return {};
        }

        prepare (*plugin);
        plugin->setParameter (blockSizeParameter, halfNoteBlocks);

        if (! openEditor() || ! clickButtonAndWait (mode))
        {
            ADD_FAILURE() << "mode " << mode << " not switched on";
            return {};
        }

        return processSeconds (4.0, sine (1000.0));
    };

    for (const int mode : { halfSpeed, quarterSpeed })
    {
        SCOPED_TRACE (mode == halfSpeed ? "half speed" : "quarter speed");

        const auto stereo = slowedTone (juce::AudioChannelSet::stereo(), mode);
        const auto mono = slowedTone (juce::AudioChannelSet::mono(), mode);
        ASSERT_FALSE (mono.empty() || stereo.empty());
        ASSERT_EQ (mono.size(), stereo.size());

        EXPECT_NEAR (spectralPeak (mono, 100.0, 1500.0), mode == halfSpeed ? 500.0 : 250.0, 2.0);

        for (size_t i = 0; i < mono.size(); ++i)
            ASSERT_EQ (mono[i], stereo[i]) << "sample " << i;
    }
}

TEST_F (HostedEditorTest, TempoChangeInTheHostChangesTheCycleLength)
{
    plugin->setParameter (blockSizeParameter, halfNoteBlocks);
    ASSERT_TRUE (clickButtonAndWait (halfSpeed));

    // At 120 bpm a cycle is 48000 samples; a steady input's level dips twice per cycle.
    const auto at120 = processSeconds (6.0, constant (0.25f));
    EXPECT_TRUE (spacedBy (levelTroughs (at120, 3 * 48000), 24000));

    // At 80 bpm it is 72000 samples.
    auto transport = plugin->getPlayHead().getTransport();
    transport.bpm = 80.0;
    plugin->setTransport (transport);

    const auto at80 = processSeconds (9.0, constant (0.25f));
    EXPECT_TRUE (spacedBy (levelTroughs (at80, 5 * 48000), 36000));
}
