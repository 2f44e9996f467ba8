/*
 * Tests how the processor saves and restores its state. A saved block is the magic "VC2!", a
 * four-byte little-endian text length, the XML text and a closing zero byte. The XML text is an
 * XML declaration, one space and a single settings element. Each test saves with
 * getStateInformation, restores with setStateInformation, and checks the attributes, the
 * parameters read back and the carried settings in storedSettings. The helpers used here build
 * framed blocks and split saved text into ordered attributes. FixedSurroundingsProcessor gives
 * fixed surroundings, so two saves can be compared byte for byte. Together the tests cover
 * formatting, refusal of bad data, the reader's size limits and independence from the C locale.
 */
#include <gtest/gtest.h>

#include "PlatformInfo.h"
#include "XmlBinaryReader.h"
#include "helpers/FixedSurroundingsProcessor.h"
#include "helpers/StateRoundTrip.h"

#include <clocale>
#include <cstring>
#include <regex>

using namespace StateTesting;

namespace
{
    // Returns the processor's full state in a fresh block; test ReproducesTheExampleByteForByte
    // shows getStateInformation replaces a block's contents rather than appending to them.
    juce::MemoryBlock save (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Hands the block's bytes to the processor the way a host would, with the size narrowed to the
    // int the JUCE call takes.
    void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The host's view of a parameter: its normalised value.
    void setNormalised (juce::AudioProcessorParameter& parameter, float value) { parameter.setValue (value); }
    // Paired with setNormalised so the tests set and compare values in the 0 to 1 range the host
    // sees, not in parameter units.
    float normalised (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }

    // Reads the four bytes after the four-byte magic as a little-endian length, so the block must
    // hold at least eight bytes; the caller asserts a larger size before using it.
    uint32_t lengthField (const juce::MemoryBlock& block)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    }
}

// A processor that was never prepared writes exactly eight attributes. The two parameter ids come
// first and the rest follow in key order, which test CarriedAttributesTakeTheirPlaceByKeyOrder
// relies on.
TEST (StateDocument, NewInstanceWritesTheEightAttributesInOrder)
{
    QuorrelAudioProcessor processor;
    const auto block = save (processor);
    const auto attributes = attributesOf (block);

    const std::vector<juce::String> expectedNames { "bloksize", "xfade", "date_modified", "daw", "plugin",
                                                    "pluginversion", "samplerate", "username" };
    EXPECT_EQ (namesOf (attributes), expectedNames);
    // Parameter values go out as text with four decimals, here the defaults 0.75 and 0.31.
    EXPECT_EQ (attribute (attributes, "bloksize"), "0.7500");
    EXPECT_EQ (attribute (attributes, "xfade"), "0.3100");
    EXPECT_EQ (attribute (attributes, "plugin"), "Quorrel");
    EXPECT_EQ (attribute (attributes, "pluginversion"), "296");
    // With no sample rate set yet, the rate is written as a bare 0 with no decimals.
    EXPECT_EQ (attribute (attributes, "samplerate"), "0");
    EXPECT_EQ (attribute (attributes, "username"), juce::PlatformInfo::getUserName());

    // A UTC timestamp such as YYYY-MM-DDTHH:MM:SSZ: 10 date characters, the T, 8 time characters
    // and the Z make 20.
    const auto date = attribute (attributes, "date_modified");
    EXPECT_EQ (date.length(), 20) << date;
    EXPECT_TRUE (std::regex_match (date.toStdString(), std::regex ("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
        << date;

    // The frame adds 8 header bytes and 1 closing zero to the text, so the length field equals the
    // size minus 9 and the last byte is zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    EXPECT_EQ (lengthField (block), block.getSize() - 9);
    EXPECT_EQ (block[block.getSize() - 1], 0);
}

// The expected text holds a fixed date, host path and user name, so this output can only match
// when those surroundings are fixed by the helper processor.
TEST (StateDocument, ReproducesTheExampleByteForByte)
{
    FixedSurroundingsProcessor processor;
    // This rate is what produces samplerate="48000", written without decimals.
    processor.setRateAndBufferSizeDetails (48000.0, 512);

    const auto block = save (processor);

    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings bloksize=\"0.7500\" "
                             "xfade=\"0.3100\" date_modified=\"2025-03-14T09:26:53Z\" "
                             "daw=\"Audio Host/Host 12/Host.exe\" plugin=\"Quorrel\" pluginversion=\"296\" "
                             "samplerate=\"48000\" username=\"listener\"/>";
    ASSERT_EQ (text.size(), 230u);

    // After the magic comes the text length, 230, as four little-endian bytes; the zero byte
    // follows the text and is not counted.
    std::string expected ("VC2!\xe6\x00\x00\x00", 8);
    expected += text;
    expected += '\0';

    // 8 header bytes, 230 text bytes and 1 closing zero make 239.
    ASSERT_EQ (block.getSize(), 239u);
    EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), expected);

    // Saving writes over whatever the block held.
    juce::MemoryBlock reused (5000, true);
    // The block starts as 5000 zeroed bytes; equality with the 239-byte block shows it was resized
    // and overwritten, not appended to.
    processor.getStateInformation (reused);
    EXPECT_EQ (reused, block);
}

// The daw attribute keeps the trailing parts of the host path, with backslashes turned into '/'.
// For example, the six parts of C:\a\b\c\d\Host.exe keep their last three. An empty part left by a
// doubled slash stays as an empty name, which gives "/Host.exe". A bare file name or an empty path
// gives an empty value.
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
        // The same processor serves every case; only its host path changes before each save.
        processor.hostPath = path;
        EXPECT_EQ (attribute (attributesOf (save (processor)), "daw"), daw) << path;
    }
}

// splitPath cuts at each '/' and keeps the empty parts that a leading slash or doubled slashes
// make. The single empty part after a final slash is dropped: "a/" gives {a}, "a/b//" gives {a, b,
// ""}, "/" gives {""} and "" gives nothing.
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

// A restore reads back the rounded text, not the original value: 0.123456 is written as "0.1235"
// and restored as 0.1235, and 0.99996 rounds up to "1.0000".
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
        // The new processor's value comes only from the four-decimal text in the block.
        EXPECT_FLOAT_EQ (normalised (*other.blockSizeParameter), restored) << value;
    }
}

// Under a locale whose decimal separator is a comma, the save must still write '.' and the restore
// must still parse it.
TEST (StateDocument, ValuesIgnoreTheProcessLocale)
{
    const char* const commaLocales[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" };
    // The name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    bool found = false;

    for (auto* name : commaLocales)
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
        {
            found = true;
            break;
        }

    // When every setlocale call fails the numeric locale is unchanged, so skipping needs no
    // cleanup.
    if (! found)
        GTEST_SKIP() << "no locale with a decimal comma installed (scripts/setup.sh generates de_DE.UTF-8)";

    QuorrelAudioProcessor processor;
    setNormalised (*processor.blockSizeParameter, 0.25f);
    const auto block = save (processor);

    QuorrelAudioProcessor other;
    restore (other, block);
    // Both the save and the restore have run under the comma locale; the previous locale goes back
    // before the checks so later tests start where they expect.
    std::setlocale (LC_NUMERIC, previous.c_str());

    EXPECT_EQ (attribute (attributesOf (block), "bloksize"), "0.2500");
    EXPECT_FLOAT_EQ (normalised (*other.blockSizeParameter), 0.25f);
}

// A restore clamps to 0..1. Text with no number, an empty value and NaN give 0. Infinities and
// exponent overflow clamp to the nearer end. Leading white space and trailing junk are tolerated,
// so " 0.5abc" gives 0.5. A character reference is resolved before the number is parsed.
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
        // The document has no xfade attribute, so Fade Offset must keep this 0.9: a missing
        // attribute leaves its parameter alone.
        setNormalised (*processor.fadeOffsetParameter, 0.9f);
        restore (processor, frameDocument (juce::String ("<settings bloksize=\"") + text + "\"/>"));

        EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), expected) << text;
        EXPECT_FLOAT_EQ (normalised (*processor.fadeOffsetParameter), 0.9f) << "without its attribute";
    }
}

// The tag matches regardless of case, so xfade is taken from <SETTINGS>. Attribute ids match
// exactly, so BlokSize leaves Block Size at 0.5 and is carried as an unknown attribute. In the
// save it sorts after xfade and before date_modified, because uppercase 'B' orders before
// lowercase letters.
TEST (StateDocument, TagIgnoresCaseButIdsMatchExactly)
{
    FixedSurroundingsProcessor processor;
    setNormalised (*processor.blockSizeParameter, 0.5f);
    // Cleared so the check below sees only what this restore set.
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

// Unknown attributes from a restore are written back in key order among the own ones; "mode" lands
// between "daw" and "plugin". A carried "plugin" is overwritten by the processor's own value,
// entities are decoded ("a &amp; b" becomes "a & b") and the empty-valued "empty" is not written.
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

// Each restore replaces the whole carried map rather than merging it: "first" disappears and
// "shared" takes the second value.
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

// Covers escaping in both directions. A user name with non-ASCII letters, quotes and markup
// characters survives a save, and a carried value holding a newline reference comes back as a real
// newline. A second save of the reopened state is byte-identical.
TEST (StateDocument, SaveAndRestoreRoundTrip)
{
    FixedSurroundingsProcessor processor;
    setNormalised (*processor.blockSizeParameter, 0.125f);
    setNormalised (*processor.fadeOffsetParameter, 0.6f);
    processor.userName = juce::String::fromUTF8 ("J\xc3\xbcrgen \"&<>\"");
    restore (processor, frameDocument ("<settings Extra=\"x&#10;y\"/>"));
    const auto first = save (processor);

    FixedSurroundingsProcessor other;
    // The second processor needs the same user name; otherwise its save would write a different
    // username and the byte comparison at the end would fail.
    other.userName = processor.userName;
    restore (other, first);

    EXPECT_FLOAT_EQ (normalised (*other.blockSizeParameter), 0.125f);
    EXPECT_FLOAT_EQ (normalised (*other.fadeOffsetParameter), 0.6f);
    // Own attributes are stored by a restore too, so the saved user name appears in
    // storedSettings.
    EXPECT_EQ (other.storedSettings["username"], processor.userName);
    EXPECT_EQ (other.storedSettings["Extra"], "x\ny");
    EXPECT_EQ (save (other), first);
}

// Every refused block leaves Block Size, Fade Offset and carried attributes as they were, yet
// still sets updateRequested.
TEST (StateDocument, RefusedDataChangesNothingButRequestsAnUpdate)
{
    const auto good = frameDocument ("<settings bloksize=\"0.25\"/>");

    // Copies the given value over the four length bytes that follow the magic.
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
    // The length is one more than the text, so it now counts the last byte as text, and that byte
    // is a lead byte with none of its continuation bytes.
    truncated[truncated.getSize() - 1] = '\xe2';

    // 100000 nested "<a>" elements that are never closed.
    const auto deep = juce::String::repeatedString ("<a>", 100000);

    // The refused cases cover the frame (too short, wrong magic, a length of 0 or with the top bit
    // set) and malformed XML. They also cover a root other than settings, invalid or truncated
    // UTF-8, too deep nesting and entity declarations in a document type.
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
        // Seeds known values and a carried "kept" so the checks can tell whether the refused block
        // changed anything.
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

    // Null data reads nothing whatever the size, including zero, negatives, the most negative int
    // and a positive size, but each call still requests an update.
    for (int size : { 0, -1, -2147483647 - 1, 100 })
    {
        processor.setStateInformation (nullptr, size);
        EXPECT_TRUE (processor.updateRequested.load()) << size;
        processor.updateRequested = false;
    }

    // A negative size with real data is also refused, so Block Size keeps its default 0.75 instead
    // of taking the block's 0.25.
    processor.setStateInformation (good.getData(), -5);
    EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), 0.75f);
}

// A length past the end of the data is cut at the data's end, even with no closing zero byte;
// 0x7fffffff is accepted here, unlike lengths with the top bit set.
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

// The text ends at the first zero byte inside the length; the invalid bytes after it are never
// parsed.
TEST (StateDocument, TextEndsAtAZeroByte)
{
    auto block = frameDocument ("<settings bloksize=\"0.25\"/>\xff\xfe garbage");
    const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings bloksize=\"0.25\"/>");
    // Offset 8 skips the header, and the text's byte count reaches just past "/>", so the zero
    // lands before the trailing garbage.
    block[8 + text.getNumBytesAsUTF8()] = 0;

    QuorrelAudioProcessor processor;
    restore (processor, block);
    EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), 0.25f);
}

// Builds states at and just past the XmlBinaryReader limits on attribute count, text bytes,
// references and value bytes. States at a limit are accepted, and their saves read back keeping
// the carried attributes that still fit. States past a limit are refused.
TEST (StateDocument, StatesNearTheLimitsSaveIntoOnesThatReadBack)
{
    using Reader = juce::XmlBinaryReader;

    // A state with Block Size at 0.25 and carried attributes, framed as a host keeps it.
    auto withCarried = [] (const std::vector<std::string>& carried, const std::string& text = {})
    {
        std::string element = "<settings bloksize=\"0.25\"";

        for (const auto& attribute : carried)
            element += " " + attribute;

        // Without text the element closes itself; with text the text sits between an opening and a
        // closing tag.
        return frameDocument (element + (text.empty() ? "/>" : ">" + text + "</settings>"));
    };

    // Starting the numbering at 1000 keeps the names a1000, a1001 and so on the same length while
    // count stays below 9000, so key order matches numbering order.
    auto numbered = [] (int count, const std::string& value)
    {
        std::vector<std::string> attributes;

        for (int i = 0; i < count; ++i)
            attributes.push_back ("a" + std::to_string (1000 + i) + "=\"" + value + "\"");

        return attributes;
    };

    // Pads with 'x' so the framed text (header, opening element, padding and closing tag) totals
    // exactly size bytes.
    auto withTextBytes = [&withCarried] (size_t size)
    {
        const auto head = xmlHeader.size() + std::string ("<settings bloksize=\"0.25\" a=\"1\">").size();
        return withCarried ({ "a=\"1\"" }, std::string (size - head - std::strlen ("</settings>"), 'x'));
    };

    const std::string umlaut = "\xc3\xbc";
    std::string umlauts;

    // Three thousand two-byte characters.
    for (int i = 0; i < 3000; ++i)
        umlauts += umlaut;   // 6000 bytes as they are; 18000 written as references

    // One state near a limit, with what a restore and a later save should make of it.
    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        bool accepted;
        size_t carriedReadBack;   // of the carried attributes, how many a save keeps
    };

    // At the attribute limit, bloksize plus maximumAttributes - 1 carried attributes fill it. The
    // save writes its eight own attributes first, so only maximumAttributes - 8 carried ones fit.
    // In the last case "u" grows past the value limit when written, so only "b" and "z" are kept.
    const Case cases[] = {
        { "attributes at the limit", withCarried (numbered (Reader::maximumAttributes - 1, "1")), true,
          (size_t) Reader::maximumAttributes - 8 },
        { "attributes beyond it", withCarried (numbered (Reader::maximumAttributes, "1")), false, 0 },
        { "text at the limit", withTextBytes (Reader::maximumTextBytes), true, 1 },
        { "text beyond it", withTextBytes (Reader::maximumTextBytes + 1), false, 0 },
        { "references at the limit", withCarried (numbered (16, juce::String::repeatedString ("&#252;", Reader::maximumReferences / 16).toStdString())),
          true, 16 },
        { "references beyond it", withCarried (numbered (16, "&#252;" + juce::String::repeatedString ("&#252;", Reader::maximumReferences / 16).toStdString())),
          false, 0 },
        { "a value that grows past its limit once written", withCarried ({ "b=\"1\"", "u=\"" + umlauts + "\"", "z=\"1\"" }), true, 2 },
    };

    for (const auto& c : cases)
    {
        FixedSurroundingsProcessor processor;
        restore (processor, c.state);
        // A refused state leaves the default 0.75, and the check after it shows nothing was
        // stored.
        EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), c.accepted ? 0.25f : 0.75f) << c.name;
        EXPECT_EQ (processor.storedSettings.empty(), ! c.accepted) << c.name;

        if (! c.accepted)
            continue;

        // Saved back, it is accepted in turn, with what fits of its carried attributes.
        const auto saved = save (processor);
        FixedSurroundingsProcessor reopened;
        restore (reopened, saved);
        EXPECT_FLOAT_EQ (normalised (*reopened.blockSizeParameter), 0.25f) << c.name;
        EXPECT_EQ (StateRoundTrip::whatWasLost (processor.storedSettings, saved, reopened.storedSettings), "") << c.name;
        EXPECT_EQ (reopened.storedSettings.size(), c.carriedReadBack + 6 + 2) << c.name;   // six own, the parameter ids
        // Once a state has been through one save, saving again changes no byte.
        EXPECT_EQ (save (reopened), saved) << c.name;
    }
}

// Whatever text the reader accepts, a restore, a save and a restore give the same parameters
// and carried attributes; what the parser would read otherwise than the reader does is refused.
TEST (StateDocument, AcceptedStatesReadBackTheSameAfterASave)
{
    // The three refused states use character references padded with many leading zeros. The
    // accepted ones include padded references, entity names in unusual case, an unknown entity,
    // non-ASCII text and a child element with text.
    const std::pair<const char*, bool> cases[] = {
        { "<settings a=\"&#0000000552960;\" b=\"x\"/>", false },
        { "<settings a=\"&#x0000D8001;\" b=\"x\"/>", false },
        { "<settings a=\"&#000000055296;\" b=\"x\"/>", false },
        { "<settings bloksize=\"0.25\" a=\"&#000000000065;&#x00000042;\" b=\"x\"/>", true },
        { "<settings bloksize=\"0.25\" a=\"&#1114111;&#65533;&#1;&#9;&#10;&#13;&#127;\" b=\"x\"/>", true },
        { "<settings bloksize=\"0.25\" a=\"\xc3\xbc \xe2\x82\xac \xf0\x9f\x8e\xb5 \t\"/>", true },
        { "<settings bloksize=\"0.25\" a='&AMP;&Lt;&gt;&quot;\"&apos;&abcd;'/>", true },
        { "<Settings bloksize=\"0.25\" a=\"1\"><child c=\"2\">text &#252;</child></Settings>", true },
    };

    for (const auto& [text, accepted] : cases)
    {
        FixedSurroundingsProcessor processor;
        // The seed "kept" is gone after an accepted restore and still there after a refused one.
        restore (processor, frameDocument ("<settings kept=\"yes\"/>"));
        restore (processor, frameDocument (text));

        EXPECT_FLOAT_EQ (normalised (*processor.blockSizeParameter), accepted ? 0.25f : 0.75f) << text;
        EXPECT_EQ (processor.storedSettings.count ("kept"), accepted ? 0u : 1u) << text;

        // This save also removes the parameter ids from processor.storedSettings, which is why the
        // reopened map holds two more entries.
        const auto saved = save (processor);
        FixedSurroundingsProcessor reopened;
        restore (reopened, saved);
        EXPECT_FLOAT_EQ (normalised (*reopened.blockSizeParameter), normalised (*processor.blockSizeParameter)) << text;
        EXPECT_EQ (reopened.storedSettings.size(), processor.storedSettings.size() + 2) << text;   // with the parameter ids
        EXPECT_EQ (StateRoundTrip::whatWasLost (processor.storedSettings, saved, reopened.storedSettings), "") << text;
    }
}

// A user name or host path that cannot be written as it is (a lone surrogate: bytes ED A0 80
// in a Linux path, an unpaired UTF-16 unit in a Windows name) goes out with replacement
// characters, and a host path too long for the reader keeps its end: the save still reads back.
TEST (StateDocument, OwnSettingsThatCannotBeWrittenAsTheyAreStillReadBack)
{
    // U+FFFD, the replacement character; each bad sequence below becomes three of them.
    const juce::String replacement = juce::String::charToString (0xfffd);
    // Zero-terminated UTF-16 with a low surrogate that has no high surrogate before it.
    const int16_t unpaired[] = { 'm', (int16_t) 0xdc00, 'e', 0 };

    // The host path and user name to save with, and the daw and username the reopened processor
    // should read.
    struct Case
    {
        juce::String hostPath, userName, daw, username;
    };

    // In the long case, the path has the parts "", opt, the 3000 x's and host, so daw keeps the
    // last two. The x part is cut to its last 1019 characters, giving 1019 + 5 = 1024 characters
    // in all.
    const Case cases[] = {
        { "/opt/hosts/host", juce::CharPointer_UTF8 ("l\xed\xa0\x80"), "hosts/host", "l" + replacement + replacement + replacement },
        { juce::CharPointer_UTF8 ("/opt/h\xed\xa0\x80st/host"), "listener", "h" + replacement + replacement + replacement + "st/host", "listener" },
        { "C:\\Hosts\\Host.exe", juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (unpaired))),
          "Hosts/Host.exe", "m" + replacement + replacement + replacement + "e" },
        { "/opt/" + juce::String::repeatedString ("x", 3000) + "/host", "listener",
          juce::String::repeatedString ("x", 1019) + "/host", "listener" },
    };

    for (const auto& c : cases)
    {
        FixedSurroundingsProcessor processor;
        processor.hostPath = c.hostPath;
        processor.userName = c.userName;
        // The carried "mode" shows that carried attributes are still written next to the replaced
        // own values.
        restore (processor, frameDocument ("<settings bloksize=\"0.25\" mode=\"carried\"/>"));

        const auto saved = save (processor);
        FixedSurroundingsProcessor reopened;
        restore (reopened, saved);

        EXPECT_FLOAT_EQ (normalised (*reopened.blockSizeParameter), 0.25f) << c.daw;
        EXPECT_EQ (reopened.storedSettings["mode"], "carried") << c.daw;
        EXPECT_EQ (reopened.storedSettings["daw"], c.daw);
        EXPECT_EQ (reopened.storedSettings["username"], c.username);
    }
}

// nested(depth) puts depth - 1 child levels, each with an attribute and text, inside settings, so
// depth counts elements including settings itself. maximumElements is accepted and one more is
// refused.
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

// A save writes a carried value as long as it fits once written, each character as it is, as
// an entity or as a character reference: a value at the limit is written, one character
// longer is left out.
TEST (StateDocument, CarriedValuesAreWrittenUpToTheValueLimitAsTheyAreWritten)
{
    // A character, and its bytes as written.
    const std::pair<juce::juce_wchar, int> characters[] = {
        { 'x', 1 },  { '\'', 1 }, { '\\', 1 }, { '&', 5 },    { '"', 6 },     { '<', 4 },     { '>', 4 },
        { '\t', 4 }, { '\n', 5 }, { '\r', 5 }, { 1, 4 },      { '^', 5 },     { '`', 5 },     { 0x7f, 6 },
        { 0xfc, 6 }, { 0x7ff, 7 }, { 0x20ac, 7 }, { 0xfffd, 8 }, { 0x1f3b5, 9 }, { 0x10ffff, 10 },
    };

    for (const auto& [character, writtenBytes] : characters)
    {
        // Integer division: count characters written at writtenBytes each stay within
        // maximumValueBytes, and one more character goes past it. For '&', written as 5 bytes, the
        // limit count fits and the next does not.
        const auto atTheLimit = juce::XmlBinaryReader::maximumValueBytes / writtenBytes;

        for (const auto count : { atTheLimit, atTheLimit + 1 })
        {
            FixedSurroundingsProcessor processor;
            // setSetting stores a carried value directly, without a restore.
            processor.setSetting ("carried", juce::String::repeatedString (juce::String::charToString (character), count));
            const auto saved = save (processor);

            FixedSurroundingsProcessor reopened;
            restore (reopened, saved);

            const auto what = "U+" + juce::String::toHexString ((int) character) + " x " + juce::String (count);
            EXPECT_EQ (reopened.storedSettings.count ("carried"), count == atTheLimit ? 1u : 0u) << what;
            EXPECT_EQ (StateRoundTrip::whatWasLost (processor.storedSettings, saved, reopened.storedSettings), "") << what;
        }
    }
}

// JUCE's parser takes characters outside ASCII for white space or letters as the C library's
// locale says, and compares tags ignoring case as it says. A state reads alike in every
// locale, and so does every save: the same in each.
TEST (StateDocument, StatesAndTheirSavesReadAlikeInEveryLocale)
{
    // Copied as a string because later setlocale calls may overwrite the returned text.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    std::vector<const char*> locales;

    // Keeps only the locales that are installed; "C" always is.
    for (auto* name : { "C", "C.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8" })
        if (std::setlocale (LC_ALL, name) != nullptr)
            locales.push_back (name);

    // The previous locale is restored before the cases run; restoreIn switches locale only around
    // each restore.
    std::setlocale (LC_ALL, previous.c_str());

    // The "C" locale alone gives nothing to compare against.
    if (locales.size() < 2)
        GTEST_SKIP() << "no UTF-8 locale installed";

    struct Case
    {
        const char* text;
        float blockSize;                                  // 0.75 where refused
        std::map<juce::String, juce::String> settings;    // what the restore carries
    };

    // The expected values are checked only against the "C" restore; every other locale must then
    // reproduce that outcome exactly.
    const Case cases[] = {
        // A name with a letter outside ASCII: such an attribute is left out.
        { "<settings bloksize=\"0.25\" \xc3\xa9t\xc3\xa9=\"1\" mode=\"x\"/>", 0.25f, { { "bloksize", "0.25" }, { "mode", "x" } } },
        { "<settings bloksize=\"0.25\"\xe2\x80\x83x=\"1\"/>", 0.25f, { { "bloksize", "0.25" } } },
        { "<settings bloksize=\"0.25\"><e \xc3\xa9t\xc3\xa9=\"1\">\xe2\x80\x83</e></settings>", 0.25f, { { "bloksize", "0.25" } } },

        // A tag or reference whose name holds one is refused, as is white space outside ASCII.
        { "<settings bloksize=\"0.25\"><\xc3\xa9t\xc3\xa9/></settings>", 0.75f, {} },
        { "<settings\xe3\x80\x80" "bloksize=\"0.25\"/>", 0.75f, {} },
        { "<settings bloksize=\"0.25\" a=\"&apo\xc5\xbf;\"/>", 0.75f, {} },
        { "\xe2\x80\x83<settings bloksize=\"0.25\"/>", 0.75f, {} },

        // The tag in capitals, which has an "I".
        { "<SETTINGS bloksize=\"0.25\"/>", 0.25f, { { "bloksize", "0.25" } } },

        // White space outside ASCII before a number: read as in the "C" locale.
        { "<settings bloksize=\"\xe2\x80\x83" "0.25\"/>", 0.0f, { { "bloksize", juce::CharPointer_UTF8 ("\xe2\x80\x83" "0.25") } } },
    };

    // What a restore makes of the bytes in a locale: Block Size, the carried settings, the save.
    struct Outcome
    {
        float blockSize;
        std::map<juce::String, juce::String> settings;
        juce::MemoryBlock saved;
    };

    // Restores into a fresh processor under the given locale, records Block Size, the carried map
    // and a save, then puts the previous locale back before returning.
    auto restoreIn = [&previous] (const char* locale, const juce::MemoryBlock& state)
    {
        std::setlocale (LC_ALL, locale);
        FixedSurroundingsProcessor processor;
        restore (processor, state);
        Outcome outcome { normalised (*processor.blockSizeParameter), processor.storedSettings, {} };
        outcome.saved = save (processor);
        std::setlocale (LC_ALL, previous.c_str());
        return outcome;
    };

    for (const auto& c : cases)
    {
        const auto state = frameDocument (c.text);
        const auto expected = restoreIn ("C", state);
        EXPECT_FLOAT_EQ (expected.blockSize, c.blockSize) << c.text;
        EXPECT_EQ (expected.settings, c.settings) << c.text;

        for (auto* locale : locales)
        {
            const auto outcome = restoreIn (locale, state);
            EXPECT_EQ (outcome.blockSize, expected.blockSize) << c.text << " in " << locale;
            EXPECT_EQ (outcome.settings, expected.settings) << c.text << " in " << locale;
            // Saves from different locales must match byte for byte, which the fixed surroundings
            // make possible.
            EXPECT_EQ (outcome.saved, expected.saved) << c.text << " in " << locale;

            // The save made in this locale, restored in each.
            for (auto* other : locales)
            {
                // Each locale's save, reopened in every locale, must give the same Block Size and
                // save to the same bytes again.
                const auto reopened = restoreIn (other, outcome.saved);
                EXPECT_FLOAT_EQ (reopened.blockSize, expected.blockSize) << c.text << " saved in " << locale << ", restored in " << other;
                EXPECT_EQ (reopened.saved, outcome.saved) << c.text << " saved in " << locale << ", restored in " << other;
            }
        }
    }
}
