#include "helpers/JuceTestEnvironment.h"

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
                useNoDisplay();  // never a desktop's own display
        }

        // Runs after JUCE (and the plug-in with it) has shut down and let go of the display.
        void TearDown() override { display.stop(); }
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new VirtualDisplayEnvironment());
    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    return RUN_ALL_TESTS();
}
