#include "HostedEditorTest.h"

namespace
{
    // Every file of one bundle is in the other with the same content, and no more.
    ::testing::AssertionResult sameBundle (const juce::File& a, const juce::File& b)
    {
        const auto filesA = a.findChildFiles (juce::File::findFiles, true);
        const auto filesB = b.findChildFiles (juce::File::findFiles, true);

        if (filesA.isEmpty() || filesA.size() != filesB.size())
            return ::testing::AssertionFailure() << filesA.size() << " files against " << filesB.size();

        for (const auto& f : filesA)
        {
            const auto other = b.getChildFile (f.getRelativePathFrom (a));

            if (! f.hasIdenticalContentTo (other))
                return ::testing::AssertionFailure() << other.getFullPathName() << " differs";
        }

        return ::testing::AssertionSuccess();
    }
}

TEST_F (HostedEditorTest, BundleInstalledByTheInstallScriptIsFoundAndLoadedFromTheUserFolder)
{
    closeEditor();
    plugin.reset();

    // The folders a DAW scans, ~/.vst3 among them, hold the class "Quorrel" by "Kelvane".
    const auto installed = juce::File ("~/.vst3/Quorrel.vst3");
    const auto found = host.scanInstalled();
    const auto quorrel = std::find_if (found.begin(), found.end(), [] (const juce::PluginDescription& d)
    {
        return d.name == "Quorrel" && d.manufacturerName == "Kelvane";
    });

    ASSERT_NE (quorrel, found.end()) << "No Quorrel among the installed VST3 plug-ins: run bash scripts/install.sh";
    EXPECT_EQ (juce::File (quorrel->fileOrIdentifier), installed);
    ASSERT_TRUE (sameBundle (bundle(), installed))
        << "The installed bundle is not this build's: run bash scripts/install.sh";

    // Loaded from there, it opens its editor and slows the sound when "Half Speed" is clicked.
    juce::String error;
    plugin = host.load (*quorrel, error, sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr) << error;
    prepare (*plugin);
    plugin->setParameter (blockSizeParameter, 0.25f);

    ASSERT_TRUE (openEditor());
    ASSERT_TRUE (clickButtonAndWait (halfSpeed));
    EXPECT_NEAR (spectralPeak (processSeconds (4.0, sine (1000.0)), 100.0, 1500.0), 500.0, 2.0);
}
