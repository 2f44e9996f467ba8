/*
 * Tests the Kelvane processor base's program list through a small two-parameter subclass, and
 * checks that the Quorrel processor keeps a single program. A program is a name with an attribute
 * string; selecting one writes the parameters it names, puts XML text into stateBuffer and raises
 * updateRequested, but only while no update is pending, so processOneFrame, which runs
 * processBlock, must come between selections. The cases cover the built-in "Default" entry,
 * reselecting the last applied program, empty or malformed attribute strings and indexes outside
 * the list.
 */
#include <gtest/gtest.h>

#include "AudioProcessorKelvane.h"
#include "QuorrelAudioProcessor.h"

#include <cstring>

namespace
{
    // A product that keeps the base's program list and fills it with two programs.
    class TwoProgramProcessor : public juce::AudioProcessorKelvane
    {
    public:
        // Passing false leaves programs empty, so the list shows only the base's "Default" entry.
        explicit TwoProgramProcessor (bool fillPrograms = true)
            : AudioProcessorKelvane (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
            // Both parameters start at 0.5, so a program that omits one leaves it at 0.5, which
            // the mix check after selecting "Loud" relies on.
            addParameter (gain = new juce::AudioParameterFloat ("gain", "Gain", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
            addParameter (mix = new juce::AudioParameterFloat ("mix", "Mix", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));

            if (fillPrograms)
            {
                // Attributes are keyed by parameter ID: "Soft" sets both parameters, "Loud" only
                // gain.
                programs.emplace_back ("Soft", "gain=\"0.25\" mix=\"0.125\"");
                programs.emplace_back ("Loud", "gain=\"0.75\"");
            }
        }

        const juce::String getName() const override { return "Two"; }
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        // Empty updates and pass-through samples keep processBlock free of effects, so only
        // program handling is observed.
        void updateParameters() override {}
        StereoSample processStereoSample (StereoSample input) override { return input; }

        // Serves a pending update request, as the audio thread does at its next frame.
        void processOneFrame()
        {
            // A single stereo frame is enough; after processBlock returns, updateRequested is
            // false, as the first assert of the selection test shows.
            juce::AudioBuffer<float> buffer (2, 1);
            buffer.clear();
            juce::MidiBuffer midi;
            processBlock (buffer, midi);
        }

        // The normalised value equals the plain one here, since both ranges are 0 to 1.
        float gainValue() const { return static_cast<const juce::AudioProcessorParameter*> (gain)->getValue(); }
        float mixValue() const { return static_cast<const juce::AudioProcessorParameter*> (mix)->getValue(); }
        void setGain (float v) { static_cast<juce::AudioProcessorParameter*> (gain)->setValue (v); }

        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterFloat* mix = nullptr;
    };
}

TEST (ProgramList, DefaultListHoldsOneProgramThatIsNeverApplied)
{
    TwoProgramProcessor processor (false);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    // Cleared first, so a request seen afterwards could only come from selecting.
    processor.updateRequested = false;
    // Filling the buffer with a byte pattern and keeping a copy lets the test detect any write to
    // its 65536 bytes.
    std::memset (processor.stateBuffer.getData(), 0x5a, processor.stateBuffer.getSize());
    const auto bufferBefore = processor.stateBuffer;

    processor.setCurrentProgram (0);

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.updateRequested.load());
    EXPECT_EQ (processor.stateBuffer.getSize(), 65536u);
    EXPECT_EQ (processor.stateBuffer, bufferBefore);

    // Renaming the default entry has no effect.
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (ProgramList, SelectingAProgramAppliesItOnlyWhenNoUpdateIsPending)
{
    TwoProgramProcessor processor;
    processor.processOneFrame();
    ASSERT_FALSE (processor.updateRequested.load());

    // Program 1 is "Loud": gain changes at once, mix is untouched and a request is raised.
    processor.setCurrentProgram (1);
    EXPECT_FLOAT_EQ (processor.gainValue(), 0.75f);
    EXPECT_FLOAT_EQ (processor.mixValue(), 0.5f) << "not named by the program";
    EXPECT_TRUE (processor.updateRequested.load());
    // From byte 8, stateBuffer holds the start of an XML declaration.
    EXPECT_EQ (juce::String ((const char*) processor.stateBuffer.getData() + 8, 20), "<?xml version=\"1.0\" ");

    // Before any frame only the index is recorded.
    processor.setCurrentProgram (0);
    // The index changes although the program is not applied, because the request from program 1 is
    // still pending.
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (processor.gainValue(), 0.75f);

    // Once the frame has served the pending request, selecting 0 applies "Soft" to both
    // parameters.
    processor.processOneFrame();
    processor.setCurrentProgram (0);
    EXPECT_FLOAT_EQ (processor.gainValue(), 0.25f);
    EXPECT_FLOAT_EQ (processor.mixValue(), 0.125f);
}

TEST (ProgramList, TheLastAppliedProgramIsNotAppliedAgain)
{
    TwoProgramProcessor processor;
    processor.processOneFrame();
    processor.setCurrentProgram (1);
    processor.processOneFrame();

    // With program 1 applied and served, moving gain and reselecting 1 leaves gain at 0.1 and
    // raises nothing.
    processor.setGain (0.1f);
    processor.setCurrentProgram (1);
    EXPECT_FLOAT_EQ (processor.gainValue(), 0.1f);
    EXPECT_FALSE (processor.updateRequested.load());

    // A host restore does not forget it either.
    juce::MemoryBlock state;
    // Saving and then restoring state keeps the record of the last applied program, so the
    // reselect below is still skipped.
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.processOneFrame();
    processor.setCurrentProgram (1);
    EXPECT_FALSE (processor.updateRequested.load());
}

TEST (ProgramList, EmptyAndBrokenProgramsChangeNoParameter)
{
    TwoProgramProcessor processor;
    // These become indexes 2, 3 and 4: an empty string, one with an unclosed quote, and one
    // followed by 1000 opening tags.
    processor.programs.emplace_back ("Empty", "");
    processor.programs.emplace_back ("Broken", "gain=\"0.9");
    processor.programs.emplace_back ("Nested", juce::String ("gain=\"0.9\">") + juce::String::repeatedString ("<a>", 1000));
    processor.processOneFrame();

    // The empty program is applied, raising a request while changing no value.
    processor.setCurrentProgram (2);
    EXPECT_FLOAT_EQ (processor.gainValue(), 0.5f);
    EXPECT_TRUE (processor.updateRequested.load()) << "applied through the state reader";
    processor.processOneFrame();

    // The broken and nested programs change no value and raise no request, even when selected
    // twice, while the index is still recorded.
    for (int index : { 3, 4 })
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            processor.setCurrentProgram (index);
            EXPECT_EQ (processor.getCurrentProgram(), index);
            EXPECT_FLOAT_EQ (processor.gainValue(), 0.5f) << index;
            EXPECT_FALSE (processor.updateRequested.load()) << index;
        }
    }
}

TEST (ProgramList, IndexesOutsideTheListApplyNothing)
{
    TwoProgramProcessor processor;
    processor.processOneFrame();

    // -1, 2 and 1000 lie outside the two programs: the index is stored, nothing is requested and
    // the name is empty.
    for (int index : { -1, 2, 1000 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_FALSE (processor.updateRequested.load());
        EXPECT_EQ (processor.getProgramName (index), "");
    }

    // A valid selection afterwards still applies, so out-of-range indexes leave nothing behind
    // that blocks it.
    processor.setCurrentProgram (1);
    EXPECT_FLOAT_EQ (processor.gainValue(), 0.75f);
}

TEST (ProgramList, TheProductKeepsItsSingleProgram)
{
    QuorrelAudioProcessor processor;
    // Entries pushed onto programs are ignored here: the count stays 1 and selecting index 1
    // leaves the current program at 0 with no request.
    processor.programs.emplace_back ("Unused", "bloksize=\"0\"");
    processor.programs.emplace_back ("Unused too", "bloksize=\"1\"");
    processor.updateRequested = false;

    processor.setCurrentProgram (1);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.updateRequested.load());
}
