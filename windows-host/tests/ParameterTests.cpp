/*
 * Checks the parameter list as a host reads it: the ids, titles, step counts, defaults and flags
 * of the three parameters, the display text for chosen normalized values, and that values set by
 * the host read back unchanged. Ids for block size and fade offset come from juceParameterId, so a
 * change to their text ids changes the ids checked here.
 */
#include "HostTestSupport.h"

// The parameters as a host lists them, and the texts it shows for their values.

TEST_F (PluginWithInstance, ListsBlockSizeFadeOffsetAndBypass)
{
    auto* controller = instance->getController();
    ASSERT_EQ (controller->getParameterCount(), 3);

    struct Expected
    {
        Vst::ParamID id;
        const char16_t* title;
        Steinberg::int32 stepCount;
        double defaultValue;
        Steinberg::int32 flags;
    };

    const Expected expected[] = {
        { blockSizeId, u"Block Size", 0, 0.75, Vst::ParameterInfo::kCanAutomate },
        { fadeOffsetId, u"Fade Offset", 0, 0.31, Vst::ParameterInfo::kCanAutomate },
        { bypassId, u"Bypass", 1, 0.0, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass },
    };

    // The index order is checked as well: block size, fade offset, then bypass.
    for (Steinberg::int32 i = 0; i < 3; ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), Steinberg::kResultOk);
        SCOPED_TRACE (toAscii (info.title));

        EXPECT_EQ (info.id, expected[i].id);
        EXPECT_EQ (toU16 (info.title), expected[i].title);
        EXPECT_EQ (toU16 (info.units), u"");
        // A step count of 0 means a continuous parameter; bypass has 1 step, so two states.
        EXPECT_EQ (info.stepCount, expected[i].stepCount);
        EXPECT_NEAR (info.defaultNormalizedValue, expected[i].defaultValue, 1.0e-6);
        EXPECT_EQ (info.flags, expected[i].flags);
        // On a fresh instance the current value must equal the announced default.
        EXPECT_NEAR (controller->getParamNormalized (info.id), expected[i].defaultValue, 1.0e-6);
    }
}

TEST_F (PluginWithInstance, ShowsValueTextsForTheHost)
{
    struct Case
    {
        Vst::ParamID id;
        double value;
        const char16_t* text;
    };

    // 0.12 lies nearer 0 than 0.25 and shows "bar", so an in-between value is shown as the nearer
    // choice.
    const Case cases[] = {
        { blockSizeId, 0.0, u"bar" },   { blockSizeId, 0.25, u"half" }, { blockSizeId, 0.5, u"4th" },
        { blockSizeId, 0.75, u"8th" },  { blockSizeId, 1.0, u"16th" },  { blockSizeId, 0.12, u"bar" },
        { fadeOffsetId, 0.0, u"100 micros" }, { fadeOffsetId, 0.31, u"1 ms" }, { fadeOffsetId, 1.0, u"200 ms" },
    };

    for (const auto& c : cases)
    {
        Vst::String128 text {};
        ASSERT_EQ (instance->getController()->getParamStringByValue (c.id, c.value, text), Steinberg::kResultOk);
        EXPECT_EQ (toU16 (text), c.text) << c.value;
    }
}

TEST_F (PluginWithInstance, ControllerTakesValuesFromTheHost)
{
    auto* controller = instance->getController();

    ASSERT_EQ (controller->setParamNormalized (blockSizeId, 0.25), Steinberg::kResultOk);
    ASSERT_EQ (controller->setParamNormalized (fadeOffsetId, 1.0), Steinberg::kResultOk);

    EXPECT_DOUBLE_EQ (controller->getParamNormalized (blockSizeId), 0.25);
    EXPECT_DOUBLE_EQ (controller->getParamNormalized (fadeOffsetId), 1.0);
}
