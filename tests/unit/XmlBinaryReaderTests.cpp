#include <gtest/gtest.h>

#include "XmlBinaryReader.h"

#include <string>
#include <vector>

using juce::XmlBinaryReader;

TEST (XmlBinaryReader, OnlyPlainMarkupReachesTheParser)
{
    // Text, and whether an element comes back.
    const std::pair<const char*, bool> cases[] = {
        { "<a/>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings x=\"1\" y='2'/>", true },
        { "<a><b><c/></b><d>text</d></a>", true },
        { "<a x=\"/>\" y='1 = 2'><b/></a>", true },
        { "<a x=\"a=b\" y='\"=\"'>c = d</a>", true },
        { "<a x=\"&amp;&lt;&gt;&quot;&apos;&#252;&#x20ac;&#1;&#x10FFFF;&unknown;&a-b.c:d;\"/>", true },
        { "<a>one &amp; two<b>&#60;</b></a>", true },

        // White space is what the parser skips in every locale: space, tab, LF, VT, FF, CR.
        { "\n <a\tx\v=\f\"1\"\r\ny = '2'\v/>\f", true },
        { "<a x=\"1\"y=\"2\"/>", true },

        // Not well-formed: refused, whatever the parser would make of it.
        { "", false },
        { "just text", false },
        { "text<a/>", false },
        { "<a x=\"1/>", false },
        { "<a x=\"<b/>\"/>", false },
        { "<a x='<?pi?>'/>", false },
        { "<a x=1/>", false },
        { "<a x/>", false },
        { "<a x=/>", false },
        { "<a\"x\"/>", false },
        { "< a/>", false },
        { "<a / >", false },
        { "<a/><b/>", false },
        { "<a/>text", false },

        // Elements must nest: every start tag ended by "/>" or by its own end tag, every end
        // tag closed by ">".
        { "<a><b></b ></a\t\n>", true },
        { "<a><b></a>", false },
        { "<a><b></a></b>", false },
        { "<a></b>", false },
        { "<a/></a>", false },
        { "<a><b></b>", false },
        { "<a><b></b></a", false },
        { "<a><b></b", false },
        { "<a><b></b x>", false },
        { "<a><b></b/></a>", false },
        { "<a></ a>", false },

        // Markup other than elements, which the parser would read.
        { "<!DOCTYPE a><a/>", false },
        { "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", false },
        { "<!-- c --><a/>", false },
        { "<a><!-- c --></a>", false },
        { "<a><![CDATA[x]]></a>", false },
        { "<?pi?><a/>", false },
        { "<a><?pi?>x</a>", false }, // the parser loops for ever on this
        { "<a/><?pi?>", false },
        { " <?xml version=\"1.0\"?><a/>", false },
        { "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false },
        { "<?xml version=\"1.0\"<a/>", false },

        // References that are not well formed, or name no character.
        { "<a>&bad</a>", false },
        { "<a>& amp;</a>", false },
        { "<a>&<b>;</a>", false },
        { "<a x=\"&amp\" y=\";\"/>", false },
        { "<a x='&1a;'/>", false },
        { "<a x='&#;'/>", false },
        { "<a x='&#x;'/>", false },
        { "<a x='&#X41;'/>", false },
        { "<a x='&#12a;'/>", false },
        { "<a x='&#x'/>", false },
        { "<a x=\"&#x", false }, // the parser reads past the end on this
        { "<a x='&#0;'/>", false },
        { "<a x='&#xd800;'/>", false },
        { "<a x='&#x110000;'/>", false },
        { "<a x='&#xFFFFFFFF;'/>", false },
        { "<a x='&#99999999999999999999;'/>", false },

        // The parser reads at most 12 decimal or 8 hexadecimal digits.
        { "<a x='&#000000000065;'/>", true },
        { "<a x='&#0000000000065;'/>", false },
        { "<a x='&#0000000552960;'/>", false }, // the parser reads U+D800 and a ";"
        { "<a x='&#x00000041;'/>", true },
        { "<a x='&#x000000041;'/>", false },
        { "<a x='&#x0000D8001;'/>", false },    // the parser reads U+D800 here too
    };

    for (auto [text, parsed] : cases)
        EXPECT_EQ (XmlBinaryReader::parse (text) != nullptr, parsed) << text;
}

TEST (XmlBinaryReader, ElementsAreReadUpToTheLimit)
{
    const auto limit = XmlBinaryReader::maximumElements;

    auto nested = [] (int count)
    {
        return juce::String::repeatedString ("<a>", count) + juce::String::repeatedString ("</a>", count);
    };

    auto siblings = [] (int count)
    {
        return "<a>" + juce::String::repeatedString ("<b/>", count - 1) + "</a>";
    };

    EXPECT_NE (XmlBinaryReader::parse (nested (limit)), nullptr);
    EXPECT_EQ (XmlBinaryReader::parse (nested (limit + 1)), nullptr);
    EXPECT_NE (XmlBinaryReader::parse (siblings (limit)), nullptr);
    EXPECT_EQ (XmlBinaryReader::parse (siblings (limit + 1)), nullptr);

    // Deep enough to run the parser's recursion out of stack, within the size limit.
    EXPECT_EQ (XmlBinaryReader::parse (juce::String::repeatedString ("<a>", 300000)), nullptr);
}

TEST (XmlBinaryReader, AttributesAreCountedNotEqualsSigns)
{
    // Values and text may hold "=" as often as they like.
    auto withAttributes = [] (int count)
    {
        juce::String text ("<a");

        for (int i = 0; i < count; ++i)
            text << " k" << i << "=\"x=y==\"";

        return text + ">p=q</a>";
    };

    EXPECT_NE (XmlBinaryReader::parse (withAttributes (XmlBinaryReader::maximumAttributes)), nullptr);
    EXPECT_EQ (XmlBinaryReader::parse (withAttributes (XmlBinaryReader::maximumAttributes + 1)), nullptr);
}

// A reference the reader accepts is read by the parser as the character it names, so that
// JUCE writes it back as text that reads the same.
TEST (XmlBinaryReader, ReferencesAreReadAsTheCharactersTheyName)
{
    const std::pair<const char*, juce::String> cases[] = {
        { "&#65;", "A" },
        { "&#000000000065;", "A" },
        { "&#x00000041;", "A" },
        { "&#x41;&#X41;", "" },                       // refused: an upper-case X
        { "&#55295;", juce::String::charToString (0xd7ff) },
        { "&#57344;", juce::String::charToString (0xe000) },
        { "&#1114111;", juce::String::charToString (0x10ffff) },
        { "&#x10FFFF;", juce::String::charToString (0x10ffff) },
        { "&#252;&#x20AC;&#127925;", juce::String (juce::CharPointer_UTF8 ("\xc3\xbc\xe2\x82\xac\xf0\x9f\x8e\xb5")) },
        { "&amp;&AMP;&lt;&gt;&quot;&apos;", "&&<>\"'" },
        { "&abcd;&a-b.c:d;", "abcda-b.c:d" },
        { "&#1;&#9;&#10;&#13;", juce::String::charToString (1) + "\t\n\r" },
    };

    for (const auto& [references, expected] : cases)
    {
        const auto text = juce::String ("<a x=\"") + references + "\"/>";
        const auto parsed = XmlBinaryReader::parse (text);

        if (expected.isEmpty())
        {
            EXPECT_EQ (parsed, nullptr) << references;
            continue;
        }

        ASSERT_NE (parsed, nullptr) << references;
        EXPECT_EQ (parsed->getStringAttribute ("x"), expected) << references;

        const auto written = parsed->toString (juce::XmlElement::TextFormat().singleLine());
        const auto reread = XmlBinaryReader::parse (written);
        ASSERT_NE (reread, nullptr) << written;
        EXPECT_EQ (reread->getStringAttribute ("x"), expected) << written;
    }
}

TEST (XmlBinaryReader, NamesValuesAndReferencesAreReadUpToTheirLimits)
{
    using Verdict = XmlBinaryReader::Verdict;

    const auto name = [] (int bytes) { return juce::String::repeatedString ("n", bytes); };
    const auto value = [] (int bytes) { return juce::String::repeatedString ("v", bytes); };

    const auto references = [] (int count, bool inText)
    {
        const auto refs = juce::String::repeatedString ("&a;", count);
        return inText ? "<a>" + refs + "</a>" : "<a x=\"" + refs + "\"/>";
    };

    const int nameLimit = XmlBinaryReader::maximumNameBytes;
    const int valueLimit = XmlBinaryReader::maximumValueBytes;
    const int referenceLimit = XmlBinaryReader::maximumReferences;

    const std::pair<juce::String, Verdict> cases[] = {
        { "<" + name (nameLimit) + "/>", Verdict::accepted },
        { "<" + name (nameLimit + 1) + "/>", Verdict::overLimits },
        { "<" + name (nameLimit + 1) + "></" + name (nameLimit + 1) + ">", Verdict::overLimits },
        { "<a " + name (nameLimit) + "=\"1\"/>", Verdict::accepted },
        { "<a " + name (nameLimit + 1) + "=\"1\"/>", Verdict::overLimits },
        { "<a x=\"" + value (valueLimit) + "\" y='" + value (valueLimit) + "'/>", Verdict::accepted },
        { "<a x=\"" + value (valueLimit + 1) + "\"/>", Verdict::overLimits },
        { "<a x='" + value (valueLimit - 4) + "&lt;'/>", Verdict::accepted },
        { "<a x='" + value (valueLimit - 3) + "&lt;'/>", Verdict::overLimits },
        { "<a>" + value (3 * valueLimit) + "</a>", Verdict::accepted },   // text is not a value
        { references (referenceLimit, false), Verdict::accepted },
        { references (referenceLimit + 1, false), Verdict::overLimits },
        { references (referenceLimit + 1, true), Verdict::overLimits },

        // What is not plain markup is refused, beyond a limit or not.
        { "<a x=\"" + value (valueLimit + 1) + "&#0;\"/>", Verdict::refused },
        { "<a></" + name (nameLimit + 1) + ">", Verdict::refused },
        { "<a x=" + value (nameLimit + 1) + "/>", Verdict::refused },             // a value without quotes
        { "<a " + name (nameLimit / 2) + "\v" + name (nameLimit / 2) + "=\"1\"/>", Verdict::refused },
        { references (referenceLimit + 1, true) + "<!-- -->", Verdict::refused },
    };

    for (const auto& [text, verdict] : cases)
    {
        EXPECT_EQ (XmlBinaryReader::check (text), verdict) << text.substring (0, 200);
        EXPECT_EQ (XmlBinaryReader::parse (text) != nullptr, verdict == Verdict::accepted) << text.substring (0, 200);
    }
}

// Texts from the system can hold what a restore refuses: bytes that are not UTF-8, lone
// surrogates (a Linux path's bytes, a Windows name's unpaired UTF-16 unit).
TEST (XmlBinaryReader, ReplacementCharactersStandForWhatARestoreRefuses)
{
    const juce::String replacement = juce::String::charToString (0xfffd);
    const int16_t utf16[] = { 'x', (int16_t) 0xd800, 'y', 0 };  // as GetUserNameW can give it
    const juce::String unpairedSurrogate (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (utf16)));

    const std::pair<juce::String, juce::String> cases[] = {
        { "plain", "plain" },
        { juce::CharPointer_UTF8 ("J\xc3\xbcrgen \xf0\x9f\x8e\xb5"), juce::CharPointer_UTF8 ("J\xc3\xbcrgen \xf0\x9f\x8e\xb5") },
        { juce::CharPointer_UTF8 ("/a\xed\xa0\x80/b"), "/a" + replacement + replacement + replacement + "/b" },
        { unpairedSurrogate, "x" + replacement + replacement + replacement + "y" },
        { juce::String::charToString (0xdc00), replacement + replacement + replacement },
    };

    for (const auto& [text, expected] : cases)
    {
        const auto written = XmlBinaryReader::withReplacementCharacters (text);
        EXPECT_EQ (written, expected) << text;
        EXPECT_TRUE (XmlBinaryReader::isValidUtf8 (written.toRawUTF8(), written.getNumBytesAsUTF8())) << text;
    }
}

TEST (XmlBinaryReader, Utf8MustBeWellFormed)
{
    const std::pair<std::string, bool> cases[] = {
        { "", true },
        { "plain", true },
        { "\xc3\xbc", true },
        { "\xe2\x82\xac", true },
        { "\xf0\x9f\x8e\xb5", true },
        { "\xf4\x8f\xbf\xbf", true },
        { "\xef\xbb\xbf<a/>", true },
        { "\x80", false },
        { "\xc0\xaf", false },
        { "\xc1\xbf", false },
        { "\xe0\x80\xaf", false },
        { "\xed\xa0\x80", false },
        { "\xf0\x80\x80\xaf", false },
        { "\xf4\x90\x80\x80", false },
        { "\xf8\x88\x80\x80\x80", false },
        { "\xff", false },
        { "a\xc3", false },
        { "a\xe2\x82", false },
        { "a\xf0\x9f\x8e", false },
        { "\xc3\x28", false },
    };

    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ (XmlBinaryReader::isValidUtf8 (bytes.data(), bytes.size()), valid)
            << juce::String::toHexString (bytes.data(), (int) bytes.size());
}
