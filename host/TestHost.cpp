#include "TestHost.h"

TestHost::TestHost() = default;
TestHost::~TestHost() = default;

std::vector<juce::PluginDescription> TestHost::describe (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    std::vector<juce::PluginDescription> result;

    for (auto* d : found)
        result.push_back (*d);

    return result;
}

std::unique_ptr<HostedPlugin> TestHost::load (const juce::File& bundle, juce::String& error,
                                              double initialSampleRate, int initialBlockSize)
{
    const auto descriptions = describe (bundle);

    if (descriptions.empty())
    {
        error = "No VST3 plug-in class in " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (descriptions.front(), initialSampleRate,
                                                          initialBlockSize, error);

    if (instance == nullptr)
        return nullptr;

    return std::make_unique<HostedPlugin> (std::move (instance), descriptions.front());
}

void TestHost::runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
