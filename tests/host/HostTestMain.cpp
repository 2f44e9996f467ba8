#include <gtest/gtest.h>

#include <cstdlib>

#include <juce_events/juce_events.h>

// JUCE's message manager for the whole run, on the main thread, as a host's user-interface thread.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juceInit.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

int main (int argc, char** argv)
{
    // Nothing here needs a display: keep JUCE off every X server, even the ":0" it falls back to
    // when DISPLAY is empty, which may belong to another test's virtual display.
    setenv ("DISPLAY", ":4095", 1);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
