#include "helpers/JuceTestEnvironment.h"

int main (int argc, char** argv)
{
    // Everything here draws into images: no display is needed.
    useNoDisplay();

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    return RUN_ALL_TESTS();
}
