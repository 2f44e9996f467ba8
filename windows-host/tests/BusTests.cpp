/*
 * Checks what a host queries through the component and processor before playing: one stereo main
 * audio bus in each direction and no event buses, which input and output layouts
 * setBusArrangements accepts, and the sample sizes, latency and tail. Each test gets a fresh
 * instance from the PluginWithInstance fixture, so no test sees another's bus setup.
 */
#include "HostTestSupport.h"

// The audio buses and processing capabilities that a host negotiates before playing.

TEST_F (PluginWithInstance, HasOneStereoInputAndOutputAndNoEventBuses)
{
    auto* component = instance->getComponent();

    ASSERT_EQ (component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    ASSERT_EQ (component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kOutput), 0);

    // Names are compared as UTF-16, because BusInfo::name is a fixed char16 array that toU16 reads
    // up to its terminator.
    const std::pair<Vst::BusDirection, const char16_t*> buses[] = { { Vst::kInput, u"Input" },
                                                                    { Vst::kOutput, u"Output" } };

    for (const auto& [direction, name] : buses)
    {
        Vst::BusInfo info {};
        // ASSERT rather than EXPECT: if getBusInfo fails, info stays zeroed and the checks below
        // would only add noise.
        ASSERT_EQ (component->getBusInfo (Vst::kAudio, direction, 0, info), Steinberg::kResultOk);

        EXPECT_EQ (toU16 (info.name), name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        // The cast is needed because flags is a uint32 while kDefaultActive is an enumerator.
        EXPECT_EQ (info.flags, (Steinberg::uint32) Vst::BusInfo::kDefaultActive);

        Vst::SpeakerArrangement arrangement = 0;
        ASSERT_EQ (instance->getProcessor()->getBusArrangement (direction, 0, arrangement), Steinberg::kResultOk);
        EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
    }
}

TEST_F (PluginWithInstance, AcceptsMonoOrStereoWithTheSameLayoutOnBothSides)
{
    struct Case
    {
        Vst::SpeakerArrangement input, output;
        bool accepted;
    };

    const Case cases[] = {
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
        { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, true },
        { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, false },
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false },
        { Vst::SpeakerArr::k51, Vst::SpeakerArr::k51, false },
    };

    // Each case is copied because setBusArrangements takes non-const pointers to the arrangements,
    // and cases is const.
    for (auto c : cases)
    {
        // Only kResultTrue counts as accepted, so kResultFalse and any error both count as a
        // refusal.
        const bool accepted = instance->getProcessor()->setBusArrangements (&c.input, 1, &c.output, 1)
                              == Steinberg::kResultTrue;
        // Arrangements are bit masks of speakers, so a failing pair is printed in hex.
        EXPECT_EQ (accepted, c.accepted) << std::hex << c.input << " -> " << c.output;
    }
}

TEST_F (PluginWithInstance, ProcessesFloatsOnlyWithNoLatencyOrTail)
{
    auto* processor = instance->getProcessor();

    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), Steinberg::kResultTrue);
    EXPECT_NE (processor->canProcessSampleSize (Vst::kSample64), Steinberg::kResultTrue);

    // Latency and tail are read only after a successful prepare at 48 kHz, with 512-sample blocks
    // and 2 channels.
    ASSERT_TRUE (instance->prepare (48000.0, 512, 2));
    EXPECT_EQ (processor->getLatencySamples(), 0u);
    EXPECT_EQ (processor->getTailSamples(), Vst::kNoTail);
}
