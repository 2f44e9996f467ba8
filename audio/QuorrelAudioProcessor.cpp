/*
 * Builds the Quorrel processor with its two parameters and four grain oversamplers, and runs each
 * stereo sample through the Noise & Clicks stage and then the slow engine when either speed is on.
 * prepareToPlay starts the release thread that gives back the grain builders' retired memory.
 */
#include "QuorrelAudioProcessor.h"
#include "QuorrelAudioProcessorEditor.h"

#include <cmath>

QuorrelAudioProcessor::QuorrelAudioProcessor()
    : AudioProcessorKelvane (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    blockSizeChoices = { "bar", "half", "4th", "8th", "16th" };

    blockSizeParameter = new AudioParameterFloatKelvane ("bloksize", "Block Size", 0.0f, 1.0f,
                                                         blockSizeChoices, (int) blockSizeChoices.size());
    addParameter (blockSizeParameter);

    // Its bounds are the two that getBlockLength maps the value between exponentially.
    fadeOffsetParameter = new AudioParameterFloatKelvane ("xfade", "Fade Offset", 0.00010001f, 0.20001f, 0.31f, "s");
    addParameter (fadeOffsetParameter);

    // One stage gives 2x, two give 4x; only the wholeRing rendering uses them.
    oversampler2xA = createGrainOversampler (1);
    oversampler2xB = createGrainOversampler (1);
    oversampler4xA = createGrainOversampler (2);
    oversampler4xB = createGrainOversampler (2);
}

// renderOnOversampler may have replaced any of these or left it null.
QuorrelAudioProcessor::~QuorrelAudioProcessor()
{
    delete oversampler2xA;
    delete oversampler2xB;
    delete oversampler4xA;
    delete oversampler4xB;
}

const juce::String QuorrelAudioProcessor::getName() const { return "Quorrel"; }

void QuorrelAudioProcessor::prepareToPlay (double, int)
{
    // Unsynced, the next beat-phase wrap sets the cycle back to its start. start's result is not
    // checked: without a thread, beginBlock gives the memory back itself.
    cycleSynced = false;

    // Here rather than in the constructor: a host may build a processor only to ask about it.
    memoryReleaseThread.start (grainBuilderA.getRetiredMemory(), grainBuilderB.getRetiredMemory());
}

void QuorrelAudioProcessor::releaseResources() {}

double QuorrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuorrelAudioProcessor::acceptsMidi() const { return false; }
bool QuorrelAudioProcessor::producesMidi() const { return false; }
bool QuorrelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuorrelAudioProcessor::createEditor() { return new QuorrelAudioProcessorEditor (*this); }
bool QuorrelAudioProcessor::hasEditor() const { return true; }

int QuorrelAudioProcessor::getNumPrograms() { return 1; }
int QuorrelAudioProcessor::getCurrentProgram() { return 0; }
void QuorrelAudioProcessor::setCurrentProgram (int) {}
const juce::String QuorrelAudioProcessor::getProgramName (int) { return {}; }
void QuorrelAudioProcessor::changeProgramName (int, const juce::String&) {}

bool QuorrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    // Mono or stereo, with the input matching the output: mono in and stereo out is refused.
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

void QuorrelAudioProcessor::updateParameters() {}

StereoSample QuorrelAudioProcessor::applyNoiseAndClicks (StereoSample input)
{
    const float dLeft = input.left - previousInput.left;
    const float dRight = input.right - previousInput.right;
    previousInput = input;

    // Only the change from the last sample counts, so steady input gives silence; a step of 0.1
    // gives sin(2.5) * 0.5, about 0.299.
    return { std::sin (dLeft * 25.0f) * 0.5f, std::sin (dRight * 25.0f) * 0.5f };
}

StereoSample QuorrelAudioProcessor::processStereoSample (StereoSample input)
{
    // Frames of the block that beginBlock announced share its transport.
    const bool frameOfBlock = framesLeftInBlock > 0;

    if (frameOfBlock)
        --framesLeftInBlock;

    StereoSample s = input;

    if (noiseAndClicksEnabled.load())
        s = applyNoiseAndClicks (input);

    // The slow engine hears the Noise & Clicks output when both are on.
    if (halfSpeedEnabled.load() || quarterSpeedEnabled.load())
        s = runSlowEngine (s, frameOfBlock);

    return s;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorrelAudioProcessor();
}
