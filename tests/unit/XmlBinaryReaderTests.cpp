#include <gtest/gtest.h>

#include "XmlBinaryReader.h"

#include <string>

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

        // Refused by the parser.
        { "", false },
        { "just text", false },
        { "<a><b></a>", false },
        { "<a x=\"1/>", false },
        { "<a x=\"<b/>\"/>", false },
        { "<a x='<?pi?>'/>", false },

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
