#include "HostedQuorrelTest.h"

#include "helpers/FreshProcess.h"

#include <filesystem>
#include <stdlib.h>

// The host saves and restores the plug-in's state as a DAW does with a project.

namespace
{
    juce::MemoryBlock framedDocument (const juce::String& element)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (element), block);
        return block;
    }

    juce::String savedAttribute (const juce::MemoryBlock& state, const juce::String& name)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml != nullptr ? xml->getStringAttribute (name, "(missing)") : "(no document)";
    }
}

// A host installed in a folder whose name is not text (the bytes ED A0 80, a lone surrogate,
// in a Linux path): its saves still read back, the folder's name written with U+FFFD.
TEST_F (HostedQuorrelTest, SavesReadBackFromAHostInAFolderWhoseNameIsNotText)
{
    const std::string folderName = "h\xed\xa0\x80st";

    if (! FreshProcess::isThisTestsOwn())
    {
        // This test program, copied into such a folder, is the host.
        char base[] = "/tmp/quorrel-host-XXXXXX";
        ASSERT_NE (mkdtemp (base), nullptr);
        const auto folder = std::filesystem::path (base) / folderName;
        std::filesystem::create_directory (folder);
        const auto copy = folder / "QuorrelHostTests";
        std::filesystem::copy_file (FreshProcess::thisProgram(), copy);

        const auto name = FreshProcess::currentTestName();
        const auto outcome = FreshProcess::runAlone (name, copy.string());
        std::filesystem::remove_all (base);

        const auto verdict = FreshProcess::judge (outcome, name);
        EXPECT_EQ (verdict.result, FreshProcess::Verdict::passed) << verdict.reason << "\n" << outcome.output;
        return;
    }

    ASSERT_NE (FreshProcess::thisProgram().find (folderName), std::string::npos);

    plugin->setState (framedDocument ("<settings bloksize=\"0.25\" mode=\"carried\"/>"));
    ASSERT_FLOAT_EQ (plugin->getParameterValue (0), 0.25f);
    const auto saved = plugin->getState();

    const auto replacement = juce::String::charToString (0xfffd);
    EXPECT_TRUE (savedAttribute (saved, "daw").contains ("h" + replacement + replacement + replacement + "st"))
        << savedAttribute (saved, "daw");

    // The project opened again in a fresh instance.
    juce::String error;
    auto reopened = host.load (bundle(), error);
    ASSERT_NE (reopened, nullptr) << error;
    reopened->setState (saved);

    EXPECT_FLOAT_EQ (reopened->getParameterValue (0), 0.25f);
    EXPECT_EQ (savedAttribute (reopened->getState(), "mode"), "carried");
}
