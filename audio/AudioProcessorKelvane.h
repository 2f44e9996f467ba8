#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StereoSample.h"

namespace juce
{

// The maker's base processor: turns JUCE's block call into one virtual call per frame,
// keeps the "settings" state document and a program list.
class AudioProcessorKelvane : public AudioProcessor
{
public:
    // Frames in one block at the processing rate are never more than this.
    static constexpr int maximumFramesPerBlock = 524288;

    explicit AudioProcessorKelvane (const BusesProperties& ioLayouts);
    ~AudioProcessorKelvane() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (AudioBuffer<float>& buffer, MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const String getProgramName (int index) override;
    void changeProgramName (int index, const String& newName) override;

    void getStateInformation (MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    virtual void updateParameters() = 0;
    virtual StereoSample processStereoSample (StereoSample input) = 0;
    virtual void beginBlock (AudioBuffer<float>& buffer, int numFrames);

    void setSetting (String key, String value);
    std::vector<std::string> splitPath (const std::string& path) const;
    void ensureDefaultProgram();

    double lastSampleRate = 96000.0;
    int32_t updateCounter = 0;
    std::atomic<bool> updateRequested { true };
    std::map<String, String> storedSettings;
    std::vector<std::pair<String, String>> programs;
    int32_t currentProgram = 0;
    int32_t lastAppliedProgram = -1;
    MemoryBlock stateBuffer;
    float activeOversamplingFactor = 1.0f;
    int64_t maximumBlockSize = 32768;
    dsp::Oversampling<float>* oversampler = nullptr;
    int32_t oversamplingFactor = 1;

protected:
    // What a save records from the operating system. Tests replace these to fix the record.
    virtual String getUserNameForState() const;
    virtual String getHostPathForState() const;
    virtual std::time_t getTimeForState() const;

private:
    void rebuildOversampler (int numChannels);
    String hostProgramText (const String& hostPath) const;
    void applySettings (XmlElement& settings);

    // The host block size the current oversampler was prepared for.
    int64_t oversamplerBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorKelvane)
};

} // namespace juce
