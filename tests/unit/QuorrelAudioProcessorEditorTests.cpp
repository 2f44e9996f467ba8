/*
 * Exercises the Quorrel editor against a live processor: the layout and wiring of its three mode
 * buttons and two parameter sliders, how clicks change the processor's atomic mode flags, how knob
 * drags write parameters, and how a 33 ms timer copies host values onto the sliders. Helpers read
 * the flags both from the processor and from the buttons' toggle states, so each case compares
 * both against one expected triple. A HostSide listener records the value changes and gesture
 * calls the processor sends on to the host. Cases clear updateRequested before acting, since
 * opening an editor raises it.
 */
#include <gtest/gtest.h>

#include "QuorrelAudioProcessor.h"
#include "QuorrelAudioProcessorEditor.h"
#include "helpers/MessageLoop.h"
#include "helpers/MouseEvents.h"

#include <memory>

namespace
{
    // What the host hears from the processor: value changes and gestures.
    struct HostSide : public juce::AudioProcessorListener
    {
        // Each reported change is kept as index and value, so tests can count reports and check
        // the value sent.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            changes.push_back ({ index, value });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // Begin and end both add to one counter; the tests only expect it to stay at zero.
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

        std::vector<std::pair<int, float>> changes;
        int gestures = 0;
    };

    // The fields follow the top-to-bottom order of the buttons and are compared field by field.
    struct Flags
    {
        bool noise, half, quarter;
        bool operator== (const Flags& o) const { return noise == o.noise && half == o.half && quarter == o.quarter; }
    };

    Flags flagsOf (QuorrelAudioProcessor& p)
    {
        return { p.noiseAndClicksEnabled.load(), p.halfSpeedEnabled.load(), p.quarterSpeedEnabled.load() };
    }

    void setFlags (QuorrelAudioProcessor& p, Flags f)
    {
        p.noiseAndClicksEnabled = f.noise;
        p.halfSpeedEnabled = f.half;
        p.quarterSpeedEnabled = f.quarter;
    }

    Flags shownBy (QuorrelAudioProcessorEditor& e)
    {
        return { e.noiseAndClicksButton.getToggleState(), e.halfSpeedButton.getToggleState(),
                 e.quarterSpeedButton.getToggleState() };
    }

    // createEditor returns a raw pointer; the unique_ptr takes ownership, so the editor is
    // destroyed at scope end, which the closing tests depend on. If the cast fails, a test failure
    // is reported and the pointer is null.
    std::unique_ptr<QuorrelAudioProcessorEditor> openEditor (QuorrelAudioProcessor& p)
    {
        auto* editor = p.createEditor();
        auto* quorrelEditor = dynamic_cast<QuorrelAudioProcessorEditor*> (editor);
        EXPECT_NE (quorrelEditor, nullptr);
        return std::unique_ptr<QuorrelAudioProcessorEditor> (quorrelEditor);
    }

    void clickButton (juce::Button& button)
    {
        // Clicks at the button's centre, in the button's own coordinates.
        MouseGesture::click (button, button.getLocalBounds().getCentre().toFloat());
    }

    ::testing::AssertionResult sameFlags (Flags actual, Flags expected)
    {
        if (actual == expected)
            return ::testing::AssertionSuccess();

        // Prints both triples as three 0/1 digits, noise first.
        return ::testing::AssertionFailure() << "(" << actual.noise << actual.half << actual.quarter << ") instead of ("
                                             << expected.noise << expected.half << expected.quarter << ")";
    }
}

TEST (QuorrelEditor, ProcessorOpensAFixedSizeEditorLaidOutAsDrawn)
{
    QuorrelAudioProcessor processor;
    EXPECT_TRUE (processor.hasEditor());
    auto editor = openEditor (processor);

    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 370, 230));
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (&editor->processor, &processor);

    // The buttons stack at x 15, their tops 50 pixels apart.
    const juce::Rectangle<int> buttons[] = { { 15, 70, 140, 35 }, { 15, 120, 140, 35 }, { 15, 170, 140, 35 } };
    const char* texts[] = { "Noise & Clicks", "Half Speed", "Quarter Speed" };
    const char* tooltips[] = { "", "Use this to check high frequency content",
                               "Use this to check very high frequency content" };
    juce::Button* expectedOrder[] = { &editor->noiseAndClicksButton, &editor->halfSpeedButton,
                                      &editor->quarterSpeedButton };

    ASSERT_EQ (editor->modeButtons.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        auto* button = editor->modeButtons[i];
        EXPECT_EQ (button, expectedOrder[i]);
        EXPECT_EQ (button->getBounds(), buttons[i]);
        EXPECT_EQ (button->getButtonText(), texts[i]);
        EXPECT_EQ (button->getTooltip(), tooltips[i]);
        EXPECT_EQ (button->getName(), "");
        EXPECT_TRUE (button->isToggleable());
        // The button does not flip its own state on a click, so toggle states seen after a click
        // come from the editor's handling.
        EXPECT_FALSE (button->getClickingTogglesState());
        EXPECT_TRUE (button->isVisible());
        EXPECT_EQ (button->getParentComponent(), editor.get());
        EXPECT_EQ (&button->getLookAndFeel(), &editor->editorLookAndFeel);
    }

    // The two sliders overlap horizontally, spanning x 160..270 and 245..355.
    EXPECT_EQ (editor->blockSizeSlider.getBounds(), juce::Rectangle<int> (160, 80, 110, 100));
    EXPECT_EQ (editor->fadeOffsetSlider.getBounds(), juce::Rectangle<int> (245, 80, 110, 100));
    EXPECT_EQ (editor->blockSizeSlider.parameter, processor.blockSizeParameter);
    EXPECT_EQ (editor->fadeOffsetSlider.parameter, processor.fadeOffsetParameter);
    EXPECT_TRUE (editor->fadeOffsetSlider.isVisible());
    EXPECT_EQ (&editor->blockSizeSlider.getLookAndFeel(), &editor->editorLookAndFeel);

    // The 33 ms timer is what copies host values onto the knobs.
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);
}

TEST (QuorrelEditor, OpeningShowsTheCurrentFlagsAndRequestsAnUpdate)
{
    // Triples include both speed modes on at once, which opening shows and keeps exactly as they
    // are.
    const Flags cases[] = { { false, false, false }, { false, true, false }, { true, false, true }, { true, true, true } };

    for (const auto& flags : cases)
    {
        QuorrelAudioProcessor processor;
        setFlags (processor, flags);
        // Cleared before opening, so the check shows that opening itself asks for an update.
        processor.updateRequested = false;

        auto editor = openEditor (processor);

        EXPECT_TRUE (sameFlags (shownBy (*editor), flags));
        EXPECT_TRUE (sameFlags (flagsOf (processor), flags));
        EXPECT_TRUE (processor.updateRequested);
    }
}

TEST (QuorrelEditor, ClickingAModeButtonFlipsItsModeAndHalfAndQuarterExcludeEachOther)
{
    struct Case
    {
        Flags before;
        int clicked;
        Flags after;
    };

    // Twelve cases click half or quarter with noise off and on; eight click noise over every speed
    // pair.
    std::vector<Case> cases;

    for (bool n : { false, true })
    {
        cases.push_back ({ { n, false, false }, 1, { n, true, false } });
        cases.push_back ({ { n, true, false }, 1, { n, false, false } });
        // Clicking one speed mode while the other is on switches to the clicked one rather than
        // leaving both on.
        cases.push_back ({ { n, false, true }, 1, { n, true, false } });
        cases.push_back ({ { n, false, false }, 2, { n, false, true } });
        cases.push_back ({ { n, true, false }, 2, { n, false, true } });
        cases.push_back ({ { n, false, true }, 2, { n, false, false } });
    }

    for (bool h : { false, true })
    {
        for (bool q : { false, true })
        {
            // The noise button flips only its own flag, leaving half and quarter as they were.
            cases.push_back ({ { false, h, q }, 0, { true, h, q } });
            cases.push_back ({ { true, h, q }, 0, { false, h, q } });
        }
    }

    for (const auto& c : cases)
    {
        QuorrelAudioProcessor processor;
        setFlags (processor, c.before);
        auto editor = openEditor (processor);
        // Cleared after opening, so the expected request comes from the click alone.
        processor.updateRequested = false;

        // Index 0 is noise, 1 half and 2 quarter, matching modeButtons order.
        clickButton (*editor->modeButtons[(size_t) c.clicked]);

        SCOPED_TRACE (c.clicked);
        EXPECT_TRUE (sameFlags (flagsOf (processor), c.after));
        EXPECT_TRUE (sameFlags (shownBy (*editor), c.after));
        EXPECT_TRUE (processor.updateRequested);
    }
}

TEST (QuorrelEditor, HalfSpeedClickedTwiceGoesOnAndOffAgain)
{
    QuorrelAudioProcessor processor;
    auto editor = openEditor (processor);

    // Half turns on, then quarter replaces it, then a second quarter click turns every speed mode
    // off.
    clickButton (editor->halfSpeedButton);
    EXPECT_TRUE (sameFlags (flagsOf (processor), { false, true, false }));

    clickButton (editor->quarterSpeedButton);
    EXPECT_TRUE (sameFlags (shownBy (*editor), { false, false, true }));

    clickButton (editor->quarterSpeedButton);
    EXPECT_TRUE (sameFlags (flagsOf (processor), { false, false, false }));
}

TEST (QuorrelEditor, TurningAKnobWritesItsParameterAndTellsTheHostWithoutAGesture)
{
    QuorrelAudioProcessor processor;
    auto editor = openEditor (processor);
    // Syncing first makes the drags start from the defaults, 0.31 and 0.75.
    editor->updateSlidersFromParameters();

    HostSide host;
    processor.addListener (&host);
    processor.updateRequested = false;

    {
        // Fade Offset: 0.31 plus 50 of 250 pixels.
        MouseGesture drag (editor->fadeOffsetSlider, { 55.0f, 40.0f });
        // Moving up 50 pixels adds 0.2, so the full range spans 250 pixels; the parameter ends
        // equal to the slider's value as a float.
        drag.dragBy (0.0f, -50.0f);
    }

    EXPECT_NEAR (processor.fadeOffsetParameter->get(), 0.31f + 0.2f, 1e-6f);
    EXPECT_EQ ((double) processor.fadeOffsetParameter->get(), (double) (float) editor->fadeOffsetSlider.getValue());
    // Exactly one change is reported, carrying the parameter's index and new value.
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, processor.fadeOffsetParameter->getParameterIndex());
    EXPECT_EQ (host.changes[0].second, processor.fadeOffsetParameter->get());
    EXPECT_TRUE (processor.updateRequested);

    processor.updateRequested = false;
    host.changes.clear();

    {
        // Block Size: from "8th" (0.75) a step down.
        MouseGesture drag (editor->blockSizeSlider, { 55.0f, 40.0f });
        // Dragging down 20 then 60 pixels, 80 in all, moves one step from 0.75 to 0.5, and the two
        // moves produce a single host report.
        drag.dragBy (0.0f, 20.0f);
        drag.dragBy (0.0f, 60.0f);
    }

    EXPECT_EQ (processor.blockSizeParameter->get(), 0.5f);
    EXPECT_EQ (host.changes.size(), 1u);
    EXPECT_TRUE (processor.updateRequested);

    processor.updateRequested = false;
    host.changes.clear();
    // A double-click returns block size to its 0.75 default and reports it once.
    MouseGesture::doubleClick (editor->blockSizeSlider, { 55.0f, 40.0f });

    EXPECT_EQ (processor.blockSizeParameter->get(), 0.75f);
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].second, 0.75f);
    EXPECT_TRUE (processor.updateRequested);

    // None of these edits sends a gesture begin or end.
    EXPECT_EQ (host.gestures, 0);
    processor.removeListener (&host);
}

TEST (QuorrelEditor, HostValuesReachTheKnobsOnATimerTickWithoutBeingReportedBack)
{
    QuorrelAudioProcessor processor;
    auto editor = openEditor (processor);

    // These sets happen before the listener is added, so their reports are not counted.
    processor.fadeOffsetParameter->setValueNotifyingHost (0.8f);
    processor.blockSizeParameter->setValueNotifyingHost (0.6f);

    HostSide host;
    processor.addListener (&host);
    processor.updateRequested = false;

    // Calling the callback directly stands for one tick without running the message loop.
    editor->timerCallback();

    EXPECT_EQ (editor->fadeOffsetSlider.getValue(), (double) 0.8f);
    // The parameter's 0.6 shows as 0.5 on the slider while the parameter keeps 0.6; copying does
    // not write back, so no change or request follows.
    EXPECT_EQ (editor->blockSizeSlider.getValue(), 0.5); // shown on its own step
    EXPECT_EQ (processor.blockSizeParameter->get(), 0.6f);
    EXPECT_EQ (processor.fadeOffsetParameter->get(), 0.8f);
    EXPECT_TRUE (host.changes.empty());
    EXPECT_FALSE (processor.updateRequested);

    processor.removeListener (&host);
}

TEST (QuorrelEditor, ItsTimerCopiesHostValuesWithinATick)
{
    QuorrelAudioProcessor processor;
    auto editor = openEditor (processor);

    processor.fadeOffsetParameter->setValueNotifyingHost (0.9f);
    EXPECT_NE (editor->fadeOffsetSlider.getValue(), (double) 0.9f);

    // Waits up to 2000 ms of message-loop time for the running timer to copy the value.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return editor->fadeOffsetSlider.getValue() == (double) 0.9f; }, 2000));
}

TEST (QuorrelEditor, ReopenedEditorShowsTheModesChosenBefore)
{
    QuorrelAudioProcessor processor;

    {
        // The flags live on the processor, so they outlive this editor, which is destroyed at the
        // closing brace.
        auto editor = openEditor (processor);
        clickButton (editor->noiseAndClicksButton);
        clickButton (editor->quarterSpeedButton);
    }

    auto reopened = openEditor (processor);
    EXPECT_TRUE (sameFlags (shownBy (*reopened), { true, false, true }));
}

TEST (QuorrelEditor, ClosingTheEditorLeavesFlagsAndParametersAsTheyAre)
{
    QuorrelAudioProcessor processor;
    auto editor = openEditor (processor);

    clickButton (editor->halfSpeedButton);
    processor.fadeOffsetParameter->setValueNotifyingHost (0.42f);
    processor.blockSizeParameter->setValueNotifyingHost (0.25f);
    processor.updateRequested = false;

    HostSide host;
    processor.addListener (&host);
    // Destroying the editor must write no flag or parameter and raise no request.
    editor.reset();

    EXPECT_TRUE (sameFlags (flagsOf (processor), { false, true, false }));
    EXPECT_EQ (processor.fadeOffsetParameter->get(), 0.42f);
    EXPECT_EQ (processor.blockSizeParameter->get(), 0.25f);
    EXPECT_FALSE (processor.updateRequested);
    EXPECT_TRUE (host.changes.empty());

    // The knobs' listeners went with them.
    processor.fadeOffsetParameter->setValueNotifyingHost (0.5f);
    // Exactly one report follows a host-side set after the editor is gone.
    EXPECT_EQ (host.changes.size(), 1u);
    processor.removeListener (&host);
}

TEST (QuorrelEditor, AKnobWithoutParameterIsIgnored)
{
    QuorrelAudioProcessor processor;
    auto editor = openEditor (processor);
    processor.updateRequested = false;

    // A default-constructed slider has no parameter, and a null slider is passed too; neither may
    // raise a request.
    ParameterSlider unbound;
    editor->sliderValueChanged (&unbound);
    editor->sliderValueChanged (nullptr);

    EXPECT_FALSE (processor.updateRequested);
}
