#include "HostedEditorTest.h"

TEST_F (HostedEditorTest, SavedProjectRestoresTheParametersInAFreshInstanceWithTheModesOff)
{
    // The user sets "Block Size" with its knob and switches modes on; the host automates "Fade Offset".
    const auto blockSizeKnob = blockSizeKnobArea().getCentre();
    user.drag (onScreen (blockSizeKnob), onScreen (blockSizeKnob.translated (0, 100)), 10);
    ASSERT_TRUE (waitFor ([&] { return plugin->getParameterValue (blockSizeParameter) == 0.25f; }));

    plugin->setParameter (fadeOffsetParameter, 0.6f);
    processSeconds (0.1, constant (0.0f));

    ASSERT_TRUE (clickButtonAndWait (noiseAndClicks));
    ASSERT_TRUE (clickButtonAndWait (halfSpeed));
    ASSERT_TRUE (waitFor ([&] { return showsModes (screenshot(), true, true, false); }));
    const auto knobs = screenshot().getClippedImage (blockSizeKnobArea().getUnion (fadeOffsetKnobArea())).createCopy();

    // The host saves the project, closes the plug-in and opens the project in a fresh instance.
    const auto state = plugin->getState();
    ASSERT_GT (state.getSize(), 0u);

    closeEditor();
    plugin.reset();

    juce::String error;
    plugin = host.load (bundle(), error, sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->setState (state);
    prepare (*plugin);

    EXPECT_FLOAT_EQ (plugin->getParameterValue (blockSizeParameter), 0.25f);
    EXPECT_NEAR (plugin->getParameterValue (fadeOffsetParameter), 0.6f, 1.0e-4f);

    // Every mode is off: a sine passes unchanged, and the editor shows the buttons off
    // and the knobs as they were.
    const auto input = sine (1000.0);
    const auto output = processSeconds (0.5, input);

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output[i], input ((int) i)) << "sample " << i;

    ASSERT_TRUE (openEditor());
    const auto image = screenshot();
    EXPECT_TRUE (showsModes (image, false, false, false));
    EXPECT_TRUE (sameImage (image.getClippedImage (blockSizeKnobArea().getUnion (fadeOffsetKnobArea())), knobs));
}
