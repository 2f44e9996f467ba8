#include "AudioProcessorKelvane.h"

// The "settings" state document and the program list.

namespace juce
{

void AudioProcessorKelvane::getStateInformation (MemoryBlock& destData)
{
    destData.reset();
}

void AudioProcessorKelvane::setStateInformation (const void*, int)
{
    updateRequested = true;
}

void AudioProcessorKelvane::setSetting (String key, String value)
{
    storedSettings[key] = value;
}

std::vector<std::string> AudioProcessorKelvane::splitPath (const std::string&) const
{
    return {};
}

void AudioProcessorKelvane::ensureDefaultProgram()
{
    if (programs.empty())
        programs.emplace_back ("Default", "");
}

int AudioProcessorKelvane::getNumPrograms()
{
    ensureDefaultProgram();
    return (int) programs.size();
}

int AudioProcessorKelvane::getCurrentProgram() { return currentProgram; }

void AudioProcessorKelvane::setCurrentProgram (int index) { currentProgram = index; }

const String AudioProcessorKelvane::getProgramName (int index)
{
    ensureDefaultProgram();
    return programs[(size_t) index].first;
}

void AudioProcessorKelvane::changeProgramName (int, const String&)
{
    ensureDefaultProgram();
}

} // namespace juce
