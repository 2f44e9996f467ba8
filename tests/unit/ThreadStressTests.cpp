#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "PageMemory.h"
#include "QuorrelAudioProcessor.h"
#include "QuorrelAudioProcessorEditor.h"
#include "helpers/MessageLoop.h"
#include "helpers/TestPlayHead.h"

// The message thread does what a user and a host do with an open project (mode clicks, knob
// turns, state saves and restores, the editor opened and closed) while the audio thread
// processes with a moving transport and host automation. Built with ThreadSanitizer, this
// shows the two threads share nothing unsynchronised.

namespace
{
    // Long enough for thousands of interleavings under ThreadSanitizer's slowdown.
#if defined (__SANITIZE_THREAD__)
    constexpr juce::uint32 stressMilliseconds = 4000;
#else
    constexpr juce::uint32 stressMilliseconds = 1000;
#endif

    constexpr unsigned messageSeed = 31u, audioSeed = 47u;
    constexpr int announcedBlockSize = 512;

    // The host's audio thread: blocks of random size under JUCE's callback lock, as JUCE's
    // VST3 client calls them, a transport that plays, jumps and loops, and automation now and then.
    class AudioThread
    {
    public:
        explicit AudioThread (QuorrelAudioProcessor& p) : processor (p)
        {
            processor.setPlayHead (&playHead);
            playHead.bpm = 140.0;
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

        std::atomic<long long> blocks { 0 };
        std::atomic<long long> nonFiniteSamples { 0 };

    private:
        void run()
        {
            std::minstd_rand random (audioSeed);
            std::uniform_real_distribution<double> unit (0.0, 1.0);
            juce::AudioBuffer<float> buffer (2, announcedBlockSize);
            juce::MidiBuffer midi;
            long long played = 0;

            while (running)
            {
                const int numSamples = 1 + (int) (unit (random) * (announcedBlockSize - 1));
                buffer.setSize (2, numSamples, false, false, true);

                for (int i = 0; i < numSamples; ++i, ++played)
                {
                    buffer.setSample (0, i, 0.5f * std::sin ((float) (played % 48000) * 0.05f));
                    buffer.setSample (1, i, 0.5f * std::sin ((float) (played % 48000) * 0.07f));
                }

                {
                    const juce::ScopedLock callbackLock (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < numSamples; ++i)
                        if (! std::isfinite (buffer.getSample (c, i)))
                            ++nonFiniteSamples;

                playHead.advance (numSamples, 48000.0);

                const double event = unit (random);

                if (event < 0.01)
                    playHead.ppq = unit (random) * 64.0;
                else if (event < 0.02)
                    playHead.bpm = 60.0 + unit (random) * 120.0;
                else if (event < 0.04)
                    processor.getParameters()[(int) (unit (random) * 2.0)]->setValueNotifyingHost ((float) unit (random));

                ++blocks;
            }
        }

        QuorrelAudioProcessor& processor;
        TestPlayHead playHead;
        std::atomic<bool> running { true };
        std::thread thread;
    };
}

TEST (ThreadStress, MessageThreadWorkWhileTheAudioThreadPlays)
{
    QuorrelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, announcedBlockSize);
    processor.prepareToPlay (48000.0, announcedBlockSize);
    processor.halfSpeedEnabled = true;

    // Saved states to restore: the processor's own and one with other values.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    juce::MemoryBlock other;
    {
        QuorrelAudioProcessor elsewhere;
        static_cast<juce::AudioProcessorParameter*> (elsewhere.blockSizeParameter)->setValue (1.0f);
        static_cast<juce::AudioProcessorParameter*> (elsewhere.fadeOffsetParameter)->setValue (0.9f);
        elsewhere.getStateInformation (other);
    }

    std::minstd_rand random (messageSeed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    long long actions = 0, editorsOpened = 0;

    AudioThread audio (processor);
    const auto end = juce::Time::getMillisecondCounter() + stressMilliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        auto* quorrelEditor = dynamic_cast<QuorrelAudioProcessorEditor*> (editor.get());
        const int action = (int) (unit (random) * 8.0);
        ++actions;

        if (action == 0)
        {
            if (editor != nullptr)
            {
                editor.reset();
            }
            else
            {
                editor.reset (processor.createEditorIfNeeded());
                ++editorsOpened;
            }
        }
        else if (action == 1 && quorrelEditor != nullptr)
        {
            quorrelEditor->buttonClicked (quorrelEditor->modeButtons[(size_t) (unit (random) * 3.0)]);
        }
        else if (action == 2 && quorrelEditor != nullptr)
        {
            auto& knob = unit (random) < 0.5 ? quorrelEditor->blockSizeSlider : quorrelEditor->fadeOffsetSlider;
            knob.setValue (unit (random) * knob.getMaximum(), juce::sendNotificationSync);
        }
        else if (action == 3)
        {
            auto& state = unit (random) < 0.5 ? saved : other;
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        else if (action == 4)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
        }
        else if (action == 5 && editor != nullptr && unit (random) < 0.05)
        {
            editor->createComponentSnapshot (editor->getLocalBounds());
        }
        else
        {
            // The editor's timer and anything else queued for the message thread.
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }
    }

    editor.reset();
    audio.stop();

    std::printf ("%lld message-thread actions (%lld editors opened), %lld audio blocks in %u ms\n", actions,
                 editorsOpened, audio.blocks.load(), stressMilliseconds);

    EXPECT_EQ (audio.nonFiniteSamples.load(), 0);
    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_GT (editorsOpened, 10);
}

TEST (ThreadStress, TheReleaseThreadGivesBackWhatTheAudioThreadRetires)
{
    // The audio thread sizes the rings again and again (a new tempo or Block Size every few
    // blocks) while the message thread prepares the processor again now and then, as a host
    // activating it again; the processor's release thread gives back what the sizings retire,
    // meanwhile. Afterwards it gives back the rest with no more blocks played, and every page
    // the processor took is given back once it is gone. Processors made, sized and destroyed at
    // once, their release thread still at work, leave nothing either.
    const auto pagesBefore = PageMemory::getBytesHeld();
    long long blocks = 0, sizings = 0;

    // Plays until told to stop or for so many blocks, with a new tempo and Block Size every 16
    // blocks: the given one or the next.
    auto playOn = [] (QuorrelAudioProcessor& processor, const std::atomic<bool>& playing, long long& blockCount,
                      long long& sizingCount, long long maxBlocks, float blockSize)
    {
        TestPlayHead playHead;
        processor.setPlayHead (&playHead);
        std::minstd_rand random (audioSeed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int length = processor.lastBlockLength;

        for (long long block = 0; playing && block < maxBlocks; ++block)
        {
            if (block % 16 == 0)
            {
                playHead.bpm = 60.0 + unit (random) * 180.0;
                processor.getParameters()[0]->setValueNotifyingHost (blockSize + (unit (random) < 0.5 ? 0.0f : 0.25f));
            }

            for (int i = 0; i < 256; ++i)
            {
                buffer.setSample (0, i, 0.5f * std::sin ((float) (block * 256 + i) * 0.05f));
                buffer.setSample (1, i, 0.5f * std::sin ((float) (block * 256 + i) * 0.07f));
            }

            {
                const juce::ScopedLock callbackLock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }

            playHead.advance (256, 48000.0);
            sizingCount += processor.lastBlockLength != length ? 1 : 0;
            length = processor.lastBlockLength;
            ++blockCount;
        }

        processor.setPlayHead (nullptr);
    };

    {
        QuorrelAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        processor.quarterSpeedEnabled = true;

        std::atomic<bool> playing { true };
        std::thread audio ([&] { playOn (processor, playing, blocks, sizings, std::numeric_limits<long long>::max(), 0.0f); });
        const auto end = juce::Time::getMillisecondCounter() + stressMilliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            processor.prepareToPlay (48000.0, 256);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        playing = false;
        audio.join();

        auto retiredBytes = [&] { return processor.grainBuilderA.getRetiredBytes() + processor.grainBuilderB.getRetiredBytes(); };

        for (int wait = 0; wait < 1000 && retiredBytes() > 0; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        EXPECT_EQ (retiredBytes(), 0u);
    }

    EXPECT_EQ (PageMemory::getBytesHeld(), pagesBefore);

    for (int round = 0; round < 20; ++round)
    {
        long long roundBlocks = 0, roundSizings = 0;

        // "8th" and "16th", a few cycles.

        {
            QuorrelAudioProcessor processor;
            processor.setRateAndBufferSizeDetails (48000.0, 256);
            processor.prepareToPlay (48000.0, 256);
            processor.halfSpeedEnabled = true;

            const std::atomic<bool> playing { true };
            std::thread audio ([&] { playOn (processor, playing, roundBlocks, roundSizings, 40 + round * 10, 0.75f); });
            audio.join();
        }

        EXPECT_GT (roundSizings, 1) << round;
        EXPECT_EQ (PageMemory::getBytesHeld(), pagesBefore) << round;
    }

    std::printf ("%lld audio blocks, %lld sizings in %u ms\n", blocks, sizings, stressMilliseconds);
    EXPECT_GT (sizings, 20);
}
