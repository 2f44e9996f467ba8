#pragma once

#include "AudioParameterFloatKelvane.h"
#include "AudioProcessorKelvane.h"
#include "GrainBuilder.h"
#include "MemoryReleaseThread.h"

#include <atomic>
#include <limits>
#include <string>
#include <vector>

using juce::AudioParameterFloatKelvane;
using juce::AudioProcessorKelvane;

// Quorrel: slow listening at half or quarter speed in tempo-synchronised
// cycles, and the Noise & Clicks stage.
class QuorrelAudioProcessor : public AudioProcessorKelvane
{
public:
    QuorrelAudioProcessor();
    ~QuorrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void updateParameters() override;
    StereoSample processStereoSample (StereoSample input) override;
    void beginBlock (juce::AudioBuffer<float>& buffer, int numFrames) override;

    StereoSample applyNoiseAndClicks (StereoSample input);
    int getBlockLengthInSamples();
    StereoSample processSlowSample (StereoSample input);

    // Longest cycle the engine sizes its rings for (about 21.8 s at 48 kHz); a longer
    // one counts as no usable length.
    static constexpr int maximumBlockLength = 1 << 20;

    // One of the four grain oversamplers: numStages 2x stages, two channels.
    static juce::dsp::Oversampling<float>* createGrainOversampler (size_t numStages);

    // How the grains are rendered: progressively, spread over the cycle (the engine), or
    // each from its whole ring at once on the four oversamplers, the plain way that the
    // tests and the benchmark compare it with. Both give the same output, bit for bit.
    // A change takes effect when the rings are next sized.
    enum class GrainRendering { progressive, wholeRing };
    GrainRendering grainRendering = GrainRendering::progressive;

    AudioParameterFloatKelvane* blockSizeParameter = nullptr;
    AudioParameterFloatKelvane* fadeOffsetParameter = nullptr;
    std::vector<std::string> blockSizeChoices;
    std::atomic<bool> noiseAndClicksEnabled { false };
    std::atomic<bool> halfSpeedEnabled { false };
    std::atomic<bool> quarterSpeedEnabled { false };
    StereoSample previousInput { 0.0f, 0.0f };
    juce::dsp::Oversampling<float>* oversampler2xA = nullptr;
    juce::dsp::Oversampling<float>* oversampler2xB = nullptr;
    juce::dsp::Oversampling<float>* oversampler4xA = nullptr;
    juce::dsp::Oversampling<float>* oversampler4xB = nullptr;

    // Tempo grid and grain engine.
    int cyclePosition = 0;
    float fadeOffsetSeconds = 0.0f;
    double samplesPerBeat = 40000.0;
    double samplesPerSubdivision = 10000.0;
    bool phaseWrapped = false;
    std::atomic<bool> cycleSynced { false };
    double beatPhase = 0.0;
    double previousBeatPhase = 0.0;
    bool grainBReady = false;
    int lastBlockLength = 0;
    juce::AudioBuffer<float> recordBufferA;
    juce::AudioBuffer<float> recordBufferB;
    juce::dsp::AudioBlock<float> slowBlockA;
    juce::dsp::AudioBlock<float> slowBlockB;

    // The samples of each grain from here on are zeros, whatever the block's memory holds,
    // but for those still read from the other slot after an early render.
    int slowBlockAHeld = 0;
    int slowBlockBHeld = 0;
    const GrainBuilder::Overlay* slowBlockAOverlay = nullptr;
    const GrainBuilder::Overlay* slowBlockBOverlay = nullptr;

    // The progressive renders: ring A with grain A, ring B with grain B.
    GrainBuilder grainBuilderA { true };
    GrainBuilder grainBuilderB { false };

    // Gives back the memory the builders retire, from the first prepareToPlay on.
    MemoryReleaseThread memoryReleaseThread;

    // The rings' memory was refused at the last sizing: without rings, the engine passes the
    // input through and tries again a cycle's length of samples (lastBlockLength) later.
    bool sizingRefused = false;
    int samplesSinceSizingTry = 0;

private:
    // The host's transport, as one query of the play head gives it.
    struct Transport
    {
        bool given = false;
        double bpm = 120.0;
        int numerator = 4;
        double ppq = 0.0;
    };

    Transport readTransport() const;
    int getBlockLength (const Transport& transport, bool reuseFadeOffset);
    StereoSample runSlowEngine (StereoSample input, bool transportOfBlock);
    bool sizeRings (int length);
    void dropRings();
    bool renderGrain (bool grainA, bool quarter);

    // How fast memory the engine let go of is given back: 512 kB of resident pages in a
    // 64-frame block, or 64 times as much never made resident.
    static constexpr size_t retiredBytesPerFrame = 8192;

    // The rendering the rings were last sized for.
    GrainRendering ringsRendering = GrainRendering::progressive;

    // The play head reports one transport per host block: it is read once per block.
    int framesLeftInBlock = 0;
    bool blockTransportRead = false;
    Transport blockTransport;

    // The Fade Offset time for the parameter value it was last computed from.
    float fadeOffsetValueUsed = std::numeric_limits<float>::quiet_NaN();
    float fadeOffsetSecondsForValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorrelAudioProcessor)
};
