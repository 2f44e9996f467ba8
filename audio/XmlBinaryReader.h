#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace juce
{

// Reads an element back from the bytes that AudioProcessor::copyXmlToBinary writes, as
// AudioProcessor::getXmlFromBinary does, but safe for any bytes. JUCE's reader and XML parser
// trust their input: they step past the end of text that is not UTF-8, recurse once per level
// of nesting, expand a document's own entities without limit and can loop for ever. So the
// text is checked before the parser sees it, and refused when it could lead the parser astray.
struct XmlBinaryReader
{
    // The first four bytes of the frame, "VC2!" read little-endian.
    static constexpr uint32_t magicNumber = 0x21324356;

    // Limits on what the parser gets. It recurses once per level of nesting; its work grows
    // with the square of the text's length (string appends that copy the whole value) and of
    // the number of distinct attribute names, and a save's with the square of the attributes
    // carried. Within these limits a restore and the next save take a fraction of a second;
    // saved states are a few hundred bytes.
    static constexpr int maximumDepth = 256;
    static constexpr int maximumAttributes = 4096;
    static constexpr size_t maximumTextBytes = 1 << 20;

    // The framed element, or none when the frame, the text or the XML is refused.
    static std::unique_ptr<XmlElement> read (const void* data, int sizeInBytes);

    // The text parsed with juce::parseXML, or none when it is refused before or by the parser.
    static std::unique_ptr<XmlElement> parse (const String& text);

    // The deepest element nesting that JUCE's parser reaches in this text (0 when it reads no
    // element), stopping once it passes maximumDepth; -1 when the text holds a document type
    // declaration, an entity reference that is not made of name characters and "#" closed by
    // a semicolon, more than maximumAttributes attributes, or anything on which the parser
    // would loop for ever.
    static int findParserDepth (const String& text);

    // True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
    // above U+10FFFF).
    static bool isValidUtf8 (const char* text, size_t numBytes) noexcept;
};

} // namespace juce
