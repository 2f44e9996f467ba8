#include "HostedEditorTest.h"

TEST_F (HostedEditorTest, KnobDraggedWithThePointerSetsTheParameterTheHostSees)
{
    ASSERT_FLOAT_EQ (plugin->getParameterValue (blockSizeParameter), 0.75f);
    ASSERT_FLOAT_EQ (plugin->getParameterValue (fadeOffsetParameter), 0.31f);

    // Down by 100 of the 250 pixels of the whole range: 0.75 - 0.4, on the knob's steps of 0.25.
    const auto blockSizeKnob = blockSizeKnobArea().getCentre();
    user.drag (onScreen (blockSizeKnob), onScreen (blockSizeKnob.translated (0, 100)), 10);

    EXPECT_TRUE (waitFor ([&] { return plugin->getParameterValue (blockSizeParameter) == 0.25f; }))
        << plugin->getParameterValue (blockSizeParameter);
    EXPECT_EQ (plugin->getParameterText (blockSizeParameter, plugin->getParameterValue (blockSizeParameter)), "half");

    // Up by 50: 0.31 + 0.2, with no steps.
    const auto fadeOffsetKnob = fadeOffsetKnobArea().getCentre();
    user.drag (onScreen (fadeOffsetKnob), onScreen (fadeOffsetKnob.translated (0, -50)), 10);

    EXPECT_TRUE (waitFor ([&] { return plugin->getParameterValue (fadeOffsetParameter) > 0.5f; }))
        << plugin->getParameterValue (fadeOffsetParameter);
    EXPECT_NEAR (plugin->getParameterValue (fadeOffsetParameter), 0.51f, 1.0e-5f);

    // The plug-in's processing has them too: blocks bring the host nothing different.
    processSeconds (0.1, constant (0.0f));
    TestHost::runMessageLoop (100);
    EXPECT_FLOAT_EQ (plugin->getParameterValue (blockSizeParameter), 0.25f);
    EXPECT_NEAR (plugin->getParameterValue (fadeOffsetParameter), 0.51f, 1.0e-5f);
}

TEST_F (HostedEditorTest, HostAutomationMovesTheKnob)
{
    const auto knob = [this] { return screenshot().getClippedImage (fadeOffsetKnobArea()).createCopy(); };
    const auto atDefault = knob();

    // The host automates the value; the plug-in gets it with the next block.
    const auto automate = [this] (float value)
    {
        plugin->setParameter (fadeOffsetParameter, value);
        processSeconds ((double) blockSize / sampleRate, constant (0.0f));
        return juce::Time::getMillisecondCounterHiRes();
    };

    const auto automated = automate (0.9f);

    // The editor's timer runs on the host's run loop: while the host serves nothing, nothing moves.
    juce::Thread::sleep (200);
    EXPECT_TRUE (sameImage (knob(), atDefault)) << "the knob moved without the host's run loop";

    ASSERT_TRUE (waitFor ([&] { return ! sameImage (knob(), atDefault); })) << "the knob did not move";
    const auto delay = juce::Time::getMillisecondCounterHiRes() - automated;
    RecordProperty ("knobFollowedAutomationAfterMilliseconds", juce::String (delay, 1).toStdString());

    // Each value has its own picture: back at the default the knob looks as it did.
    automate (0.31f);
    EXPECT_TRUE (waitFor ([&] { return sameImage (knob(), atDefault); })) << "the knob did not return";

    // Following the host, the editor tells it nothing back.
    TestHost::runMessageLoop (200);
    EXPECT_FLOAT_EQ (plugin->getParameterValue (fadeOffsetParameter), 0.31f);
}
