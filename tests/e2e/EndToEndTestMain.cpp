#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

#include "DesktopUser.h"
#include "VirtualDisplay.h"

namespace
{
    VirtualDisplay display;
    juce::String displayProblem = "not started";
}

// Why the tests have no display to open windows on; empty when they have one.
juce::String virtualDisplayProblem()
{
    return displayProblem;
}

namespace
{
    // A virtual X display of the run's own, named in DISPLAY before JUCE or the plug-in connect to one.
    class VirtualDisplayEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            juce::String error;
            displayProblem = display.start (error) ? juce::String() : error;

            if (display.isRunning())
                DesktopUser::prepareProcess();
            else
                unsetenv ("DISPLAY");  // never a desktop's own display
        }

        // Runs after JUCE (and the plug-in with it) has shut down and let go of the display.
        void TearDown() override { display.stop(); }
    };

    // JUCE's message manager for the whole run, on the main thread, as a host's user-interface thread.
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juceInit.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new VirtualDisplayEnvironment());
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
