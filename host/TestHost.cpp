/*
 * Loads plug-ins through a single JUCE VST3 format object: `describe` lists the classes in one
 * bundle, and `scanInstalled` runs `describe` over every bundle found in the default locations.
 * Loading by file picks the first class `describe` returns; loading by description creates the
 * instance and hands it to a `HostedPlugin`.
 */
#include "TestHost.h"

TestHost::TestHost() = default;
TestHost::~TestHost() = default;

std::vector<juce::PluginDescription> TestHost::describe (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // `found` owns the descriptions, so they are copied out before it deletes them.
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
        // Only this failure writes its own message; a failed creation leaves whatever text the
        // format put into `error`.
        error = "No VST3 plug-in class in " + bundle.getFullPathName();
        return nullptr;
    }

    // Only the first class is loaded; any further classes in the bundle are ignored.
    return load (descriptions.front(), error, initialSampleRate, initialBlockSize);
}

std::unique_ptr<HostedPlugin> TestHost::load (const juce::PluginDescription& description, juce::String& error,
                                              double initialSampleRate, int initialBlockSize)
{
    auto instance = format.createInstanceFromDescription (description, initialSampleRate, initialBlockSize, error);

    if (instance == nullptr)
        return nullptr;

    return std::make_unique<HostedPlugin> (std::move (instance), description);
}

std::vector<juce::PluginDescription> TestHost::scanInstalled()
{
    std::vector<juce::PluginDescription> result;

    // The search is recursive, so bundles in subfolders of the default locations are found as
    // well.
    for (const auto& path : format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false))
        for (const auto& d : describe (juce::File (path)))
            result.push_back (d);

    return result;
}

void TestHost::runMessageLoop (int milliseconds)
{
    // Runs the dispatch loop on the calling thread for that long, so it must be called from the
    // message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
