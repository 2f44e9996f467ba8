#include "helpers/JuceTestEnvironment.h"

int main (int argc, char** argv)
{
    // The host tests open no window: no display is needed.
    useNoDisplay();

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    return RUN_ALL_TESTS();
}
