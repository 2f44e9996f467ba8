#pragma once

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

// JUCE's message manager for the whole test run, on the main thread, as a host's user-interface thread.
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juceInit.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

// Keeps JUCE off every X server. With DISPLAY empty it falls back to ":0", which may be
// another test's virtual display that goes away in the middle of the run.
inline void useNoDisplay()
{
    setenv ("DISPLAY", ":4095", 1);
}
