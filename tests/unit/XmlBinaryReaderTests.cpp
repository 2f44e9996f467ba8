#include <gtest/gtest.h>

#include "XmlBinaryReader.h"
#include "helpers/XmlDepth.h"

#include <string>

using juce::XmlBinaryReader;

TEST (XmlBinaryReader, WalkFindsTheParsersNesting)
{
    // Text, the depth the walk finds (-1: refused), whether JUCE's parser gives an element.
    const std::tuple<const char*, int, bool> cases[] = {
        { "", 0, false },
        { "just text", 0, false },
        { "<a/>", 1, true },
        { "<?xml version=\"1.0\"?> <a x=\"1\" y='2'/>", 1, true },
        { "<a><b/></a>", 2, true },
        { "<a><b><c/></b><d>text</d></a>", 3, true },
        { "<a><!-- <b><c> --><d/></a>", 2, true },
        { "<a><![CDATA[<b><c>]]></a>", 1, true },
        { "<a x='<b>'><c/></a>", 2, true },
        { "<a x=\"/>\"><b/></a>", 2, true },
        { "<a>one &amp; two<b>&#60;&#x3c;&lt;&unknown;</b></a>", 2, true },
        { "<!-- c --><?pi x?><a><?pi y?><b/></a>", 2, true },
        { "<a><!-- & --><![CDATA[ & ]]></a>", 1, true },
        { "<a><b></a>", 2, false },
        { "<a>< b/></a>", 2, true },
        { "<a><b x=\"1\"", 2, false },
        { "<a x=\"&#65;\"/>", 1, true },
        { "<!DOCTYPE a><a/>", -1, false },
        { "<a>&bad</a>", -1, false },
        { "<a x='&#x'/>", -1, false },
        { "<a x=\"&#x", -1, false },
        { "<a>&<b>;</a>", -1, false },
        { "<a x=\"&amp\" y=\";\"/>", -1, false },
        { "<a><?pi?> <b/><?pi?></a>", 2, true },
        { "<a><?pi?>x</a>", -1, false },
    };

    for (auto [text, depth, parses] : cases)
    {
        EXPECT_EQ (XmlBinaryReader::findParserDepth (text), depth) << text;

        if (depth >= 0)
        {
            auto xml = juce::parseXML (text);
            EXPECT_EQ (xml != nullptr, parses) << text;

            if (xml != nullptr)
                EXPECT_EQ (elementDepth (*xml), depth) << text;
        }
    }
}

TEST (XmlBinaryReader, WalkStopsPastTheLimit)
{
    const auto deep = juce::String::repeatedString ("<a>", 1000000);
    EXPECT_EQ (XmlBinaryReader::findParserDepth (deep), XmlBinaryReader::maximumDepth + 1);
    EXPECT_EQ (XmlBinaryReader::parse (deep), nullptr);

    const auto limit = juce::String::repeatedString ("<a>", XmlBinaryReader::maximumDepth)
                     + juce::String::repeatedString ("</a>", XmlBinaryReader::maximumDepth);
    EXPECT_NE (XmlBinaryReader::parse (limit), nullptr);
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
