#include <gtest/gtest.h>

#include "PlatformInfo.h"
#include "XmlBinaryReader.h"
#include "helpers/FixedSurroundingsProcessor.h"

#include <clocale>
#include <cstring>
#include <regex>

using namespace StateTesting;

namespace
{
    juce::MemoryBlock save (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The host's view of a parameter: its normalised value.
    void setNormalised (juce::AudioProcessorParameter& parameter, float value) { parameter.setValue (value); }
    float normalised (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }

    uint32_t lengthField (const juce::MemoryBlock& block)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    }
}

TEST (StateDocument, NewInstanceWritesTheEightAttributesInOrder)
{
    QuorrelAudioProcessor processor;
    const auto block = save (processor);
    const auto attributes = attributesOf (block);

    const std::vector<juce::String> expectedNames { "bloksize", "xfade", "date_modified", "daw", "plugin",
                                                    "pluginversion", "samplerate", "username" };
    EXPECT_EQ (namesOf (attributes), expectedNames);
    EXPECT_EQ (attribute (attributes, "bloksize"), "0.7500");
    EXPECT_EQ (attribute (attributes, "xfade"), "0.3100");
    EXPECT_EQ (attribute (attributes, "plugin"), "Quorrel");
    EXPECT_EQ (attribute (attributes, "pluginversion"), "296");
    EXPECT_EQ (attribute (attributes, "samplerate"), "0");
    EXPECT_EQ (attribute (attributes, "username"), juce::PlatformInfo::getUserName());

    const auto date = attribute (attributes, "date_modified");
    EXPECT_EQ (date.length(), 20) << date;
    EXPECT_TRUE (std::regex_match (date.toStdString(), std::regex ("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
        << date;

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    EXPECT_EQ (lengthField (block), block.getSize() - 9);
    EXPECT_EQ (block[block.getSize() - 1], 0);
}

TEST (StateDocument, ReproducesTheExampleByteForByte)
{
    FixedSurroundingsProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);

    const auto block = save (processor);

    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings bloksize=\"0.7500\" "
                             "xfade=\"0.3100\" date_modified=\"2025-03-14T09:26:53Z\" "
                             "daw=\"Audio Host/Host 12/Host.exe\" plugin=\"Quorrel\" pluginversion=\"296\" "
                             "samplerate=\"48000\" username=\"listener\"/>";
    ASSERT_EQ (text.size(), 230u);

    std::string expected ("VC2!\xe6\x00\x00\x00", 8);
    expected += text;
    expected += '\0';

    ASSERT_EQ (block.getSize(), 239u);
    EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), expected);

    // Saving writes over whatever the block held.
    juce::MemoryBlock reused (5000, true);
    processor.getStateInformation (reused);
    EXPECT_EQ (reused, block);
}

TEST (StateDocument, HostProgramIsTheLastHalfOfThePath)
{
    const std::pair<const char*, const char*> cases[] = {
        { "", "" },
        { "Host.exe", "" },
        { "C:\\Host.exe", "Host.exe" },
        { "C:\\Apps\\Host.exe", "Apps/Host.exe" },
        { "C:\\Apps\\Host\\Host.exe", "Host/Host.exe" },
        { "C:\\Program Files\\Audio Host\\Host 12\\Host.exe", "Audio Host/Host 12/Host.exe" },
        { "C:\\a\\b\\c\\d\\Host.exe", "c/d/Host.exe" },
        { "\\\\server\\share\\Host.exe", "server/share/Host.exe" },
        { "/usr/bin/host", "bin/host" },
        { "C:/Apps//Host.exe", "/Host.exe" },
    };

    FixedSurroundingsProcessor processor;

    for (auto [path, daw] : cases)
    {
        processor.hostPath = path;
        EXPECT_EQ (attribute (attributesOf (save (processor)), "daw"), daw) << path;
    }
}

TEST (StateDocument, SplitPathCutsAtEverySlash)
{
    using Parts = std::vector<std::string>;
    const std::pair<const char*, Parts> cases[] = {
        { "", {} },
        { "a", { "a" } },
        { "a/", { "a" } },
        { "/a", { "", "a" } },
        { "a//b", { "a", "", "b" } },
        { "//server/share/x", { "", "", "server", "share", "x" } },
        { "/", { "" } },
        { "a/b//", { "a", "b", "" } },
    };

    QuorrelAudioProcessor processor;

    for (const auto& [path, parts] : cases)
        EXPECT_EQ (processor.splitPath (path), parts) << path;
}

TEST (StateDocument, ValuesAreWrittenWithFourDecimalsAndRestoredFromThem)
{
    const std::tuple<float, const char*, float> cases[] = {
        { 0.123456f, "0.1235", 0.1235f },
        { 0.00004f, "0.0000", 0.0f },
        { 0.99996f, "1.0000", 1.0f },
        { 0.0f, "0.0000", 0.0f },
        { 1.0f, "1.0000", 1.0f },
    };

    for (auto [value, text, restored] : cases)
    {
        QuorrelAudioProcessor processor;
        setNormalised (*processor.blockSizeParameter, value);
        const auto block = save (processor);
        EXPECT_EQ (attribute (attributesOf (block), "bloksize"), text) << value;

        QuorrelAudioProcessor other;
        restore (other, block);
        EXPECT_FLOAT_EQ (normalised (*other.blockSizeParameter), restored) << value;
    }
}

TEST (StateDocument, ValuesIgnoreTheProcessLocale)
{
    const char* const commaLocales[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" };
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    bool found = false;

    for (auto* name : commaLocales)
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
        {
            found = true;
            break;
        }

    if (! found)
        GTEST_SKIP() << "no locale with a decimal comma installed (scripts/setup.sh generates de_DE.UTF-8)";

    QuorrelAudioProcessor processor;
    setNormalised (*processor.blockSizeParameter, 0.25f);
    const auto block = save (processor);

    QuorrelAudioProcessor other;
    restore (other, block);
    std::setlocale (LC_NUMERIC, previous.c_str());

    EXPECT_EQ (attribute (attributesOf (block), "bloksize"), "0.2500");
    EXPECT_FLOAT_EQ (normalised (*other.blockSizeParameter), 0.25f);
}

TEST (StateDocument, RestoreClampsValues)
{
    const std::pair<const char*, float> cases[] = {
        { "1.5", 1.0f },          { "-0.2", 0.0f },           { "garbage", 0.0f },      { "", 0.0f },
        { "nan", 0.0f },          { "-nan", 0.0f },           { "inf", 1.0f },          { "-inf", 0.0f },
        { "1e400", 1.0f },        { "0.5e-400", 0.0f },       { "1e99999999999", 1.0f },
        { "1e-99999999999", 0.0f }, { "-1e99999999999", 0.0f }, { "0.25", 0.25f },      { " 0.5abc", 0.5f },
        { "0.99999999", 1.0f },   { "&#48;.5", 0.5f },
    };

    for (auto [text, expected] : cases)
    {
        QuorrelAudioProcessor processor;
        setNormalised (*processor.fadeOffsetParameter, 0.9f);
        restore (processor, frameDocument (juce::String ("<settings bloksize=\"") + text + "\"/>"));

        EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), expected) << text;
        EXPECT_FLOAT_EQ (normalised (*processor.fadeOffsetParameter), 0.9f) << "without its attribute";
    }
}

TEST (StateDocument, TagIgnoresCaseButIdsMatchExactly)
{
    FixedSurroundingsProcessor processor;
    setNormalised (*processor.blockSizeParameter, 0.5f);
    processor.updateRequested = false;

    restore (processor, frameDocument ("<SETTINGS BlokSize=\"0.25\" xfade=\"0.125\"/>"));

    EXPECT_TRUE (processor.updateRequested.load());
    EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), 0.5f);
    EXPECT_FLOAT_EQ (normalised (*processor.fadeOffsetParameter), 0.125f);

    const auto names = namesOf (attributesOf (save (processor)));
    const std::vector<juce::String> expected { "bloksize", "xfade", "BlokSize", "date_modified", "daw", "plugin",
                                               "pluginversion", "samplerate", "username" };
    EXPECT_EQ (names, expected);
}

TEST (StateDocument, CarriedAttributesTakeTheirPlaceByKeyOrder)
{
    FixedSurroundingsProcessor processor;
    restore (processor, frameDocument ("<settings zoom=\"2\" plugin=\"Other\" mode=\"a &amp; b\" empty=\"\" "
                                       "xfade=\"0.5\"/>"));

    const auto attributes = attributesOf (save (processor));
    const std::vector<juce::String> expected { "bloksize", "xfade", "date_modified", "daw", "mode", "plugin",
                                               "pluginversion", "samplerate", "username", "zoom" };
    EXPECT_EQ (namesOf (attributes), expected);
    EXPECT_EQ (attribute (attributes, "plugin"), "Quorrel");
    EXPECT_EQ (attribute (attributes, "mode"), "a & b");
    EXPECT_EQ (attribute (attributes, "zoom"), "2");
    EXPECT_EQ (attribute (attributes, "xfade"), "0.5000");

    // Stored until the next save removes the parameter ids again.
    EXPECT_EQ (processor.storedSettings.count ("xfade"), 0u);
}

TEST (StateDocument, SecondRestoreReplacesTheCarriedAttributes)
{
    FixedSurroundingsProcessor processor;
    restore (processor, frameDocument ("<settings first=\"1\" shared=\"a\"/>"));
    restore (processor, frameDocument ("<settings second=\"2\" shared=\"b\"/>"));

    const std::map<juce::String, juce::String> expected { { "second", "2" }, { "shared", "b" } };
    EXPECT_EQ (processor.storedSettings, expected);

    // A document without attributes empties them.
    restore (processor, frameDocument ("<settings/>"));
    EXPECT_TRUE (processor.storedSettings.empty());
}

TEST (StateDocument, SaveAndRestoreRoundTrip)
{
    FixedSurroundingsProcessor processor;
    setNormalised (*processor.blockSizeParameter, 0.125f);
    setNormalised (*processor.fadeOffsetParameter, 0.6f);
    processor.userName = juce::String::fromUTF8 ("J\xc3\xbcrgen \"&<>\"");
    restore (processor, frameDocument ("<settings Extra=\"x&#10;y\"/>"));
    const auto first = save (processor);

    FixedSurroundingsProcessor other;
    other.userName = processor.userName;
    restore (other, first);

    EXPECT_FLOAT_EQ (normalised (*other.blockSizeParameter), 0.125f);
    EXPECT_FLOAT_EQ (normalised (*other.fadeOffsetParameter), 0.6f);
    EXPECT_EQ (other.storedSettings["username"], processor.userName);
    EXPECT_EQ (other.storedSettings["Extra"], "x\ny");
    EXPECT_EQ (save (other), first);
}

TEST (StateDocument, RefusedDataChangesNothingButRequestsAnUpdate)
{
    const auto good = frameDocument ("<settings bloksize=\"0.25\"/>");

    auto withLength = [&] (uint32_t length)
    {
        auto block = good;
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    };

    auto withByte = [&] (size_t index, char value)
    {
        auto block = good;
        block[index] = value;
        return block;
    };

    // The closing zero byte becomes the first byte of a three-byte character.
    auto truncated = withLength ((uint32_t) good.getSize() - 8);
    truncated[truncated.getSize() - 1] = '\xe2';

    const auto deep = juce::String::repeatedString ("<a>", 100000);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withByte (0, 'W') },
        { "length 0", withLength (0) },
        { "length top bit", withLength (0x80000000u) },
        { "length -1", withLength (0xffffffffu) },
        { "not XML", frame ("this is not XML") },
        { "unclosed element", frameDocument ("<settings bloksize=\"0.25\">") },
        { "unmatched quote", frameDocument ("<settings bloksize=\"0.25/>") },
        { "other tag", frameDocument ("<preset bloksize=\"0.25\"/>") },
        { "settings as a child", frameDocument ("<root><settings bloksize=\"0.25\"/></root>") },
        { "empty text", frame ("") },
        { "invalid UTF-8", frameDocument ("<settings bloksize=\"0.25\" n=\"\xff\"/>") },
        { "truncated UTF-8", truncated },
        { "surrogate in UTF-8", frameDocument ("<settings bloksize=\"0.25\" n=\"\xed\xa0\x80\"/>") },
        { "deep nesting", frameDocument ("<settings bloksize=\"0.25\">" + deep) },
        { "self-referring entity",
          frame ("<!DOCTYPE settings [<!ENTITY a \"&Xa;\">]><settings bloksize=\"0.25\" x=\"&a;\"/>") },
        { "entities in the document type",
          frame ("<!DOCTYPE s [<!ENTITY e \"<settings bloksize='0.25'/>\">]><settings>&e;</settings>") },
        { "reference at the end", frame ("<settings bloksize=\"0.25\" x=\"&#x") },
        { "reference with markup", frameDocument ("<settings bloksize=\"0.25\">&<a>&#x;</settings>") },
        { "instruction before text", frameDocument ("<settings bloksize=\"0.25\"><?pi?>x</settings>") },
        { "reference across a quote", frameDocument ("<settings bloksize=\"0.25\" x=\"&amp\" y=\";\"/>") },
    };

    for (const auto& [name, block] : cases)
    {
        FixedSurroundingsProcessor processor;
        restore (processor, frameDocument ("<settings bloksize=\"0.5\" xfade=\"0.75\" kept=\"yes\"/>"));
        processor.updateRequested = false;

        restore (processor, block);

        EXPECT_TRUE (processor.updateRequested.load()) << name;
        EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), 0.5f) << name;
        EXPECT_FLOAT_EQ (normalised (*processor.fadeOffsetParameter), 0.75f) << name;
        EXPECT_EQ (processor.storedSettings["kept"], "yes") << name;
    }

    // A null pointer, and sizes that do not match the data, read nothing.
    FixedSurroundingsProcessor processor;
    processor.updateRequested = false;

    for (int size : { 0, -1, -2147483647 - 1, 100 })
    {
        processor.setStateInformation (nullptr, size);
        EXPECT_TRUE (processor.updateRequested.load()) << size;
        processor.updateRequested = false;
    }

    processor.setStateInformation (good.getData(), -5);
    EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), 0.75f);
}

TEST (StateDocument, LengthBeyondTheDataIsCutAtTheDataEnd)
{
    for (uint32_t length : { 1000u, 0x7fffffffu })
    {
        const juce::String text ("<settings bloksize=\"0.25\"/>");
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        block.append (&length, 4);
        block.append (text.toRawUTF8(), text.getNumBytesAsUTF8()); // no closing zero byte

        QuorrelAudioProcessor processor;
        restore (processor, block);
        EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), 0.25f) << length;
    }
}

TEST (StateDocument, TextEndsAtAZeroByte)
{
    auto block = frameDocument ("<settings bloksize=\"0.25\"/>\xff\xfe garbage");
    const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings bloksize=\"0.25\"/>");
    block[8 + text.getNumBytesAsUTF8()] = 0;

    QuorrelAudioProcessor processor;
    restore (processor, block);
    EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), 0.25f);
}

TEST (StateDocument, AttributesAndTextAreReadUpToTheirLimits)
{
    auto withAttributes = [] (int count)
    {
        std::string text = "<settings bloksize=\"0.25\"";

        for (int i = 1; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";

        return frameDocument (text + "/>");
    };

    auto withTextBytes = [] (size_t size)
    {
        const std::string head = xmlHeader + "<settings bloksize=\"0.25\" pad=\"";
        return frame (head + std::string (size - head.size() - 3, 'x') + "\"/>");
    };

    const std::tuple<const char*, juce::MemoryBlock, bool> cases[] = {
        { "attributes at the limit", withAttributes (juce::XmlBinaryReader::maximumAttributes), true },
        { "attributes beyond it", withAttributes (juce::XmlBinaryReader::maximumAttributes + 1), false },
        { "text at the limit", withTextBytes (juce::XmlBinaryReader::maximumTextBytes), true },
        { "text beyond it", withTextBytes (juce::XmlBinaryReader::maximumTextBytes + 1), false },
    };

    for (const auto& [name, block, accepted] : cases)
    {
        QuorrelAudioProcessor processor;
        restore (processor, block);
        EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), accepted ? 0.25f : 0.75f) << name;
        EXPECT_EQ (processor.storedSettings.empty(), ! accepted) << name;

        // What an accepted state is saved back as is accepted in turn, with what fits of its
        // carried attributes.
        if (accepted)
        {
            QuorrelAudioProcessor reopened;
            restore (reopened, save (processor));
            EXPECT_FLOAT_EQ (normalised (*reopened.blockSizeParameter), 0.25f) << name;
            EXPECT_GT (reopened.storedSettings.size(), 6u) << name;
            EXPECT_EQ (reopened.storedSettings.count ("username"), 1u) << name;
        }
    }
}

TEST (StateDocument, ChildElementsAreAcceptedUpToTheElementLimit)
{
    auto nested = [] (int depth)
    {
        juce::String open, close;

        for (int i = 1; i < depth; ++i)
        {
            open << "<child n=\"" << i << "\">text";
            close = "</child>" + close;
        }

        return frameDocument ("<settings bloksize=\"0.25\">" + open + close + "</settings>");
    };

    QuorrelAudioProcessor accepted;
    restore (accepted, nested (juce::XmlBinaryReader::maximumElements));
    EXPECT_FLOAT_EQ (normalised (*accepted.blockSizeParameter), 0.25f);

    QuorrelAudioProcessor refused;
    restore (refused, nested (juce::XmlBinaryReader::maximumElements + 1));
    EXPECT_FLOAT_EQ (normalised (*refused.blockSizeParameter), 0.75f);
}
