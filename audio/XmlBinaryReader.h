#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace juce
{

// Reads an element back from the bytes that AudioProcessor::copyXmlToBinary writes, as
// AudioProcessor::getXmlFromBinary does, but safe for any bytes. JUCE's XML parser trusts its
// input, so the text is scanned first and refused unless it is plain markup of the kind a
// saved state holds:
//  - valid UTF-8 of at most maximumTextBytes;
//  - an XML declaration at the very start, and no other "<?" (processing instruction) or
//    "<!" (document type declaration, comment, CDATA) anywhere;
//  - at most maximumElements "<" that do not open an end tag, so no more elements, and no
//    deeper nesting, than that;
//  - at most maximumAttributes attributes ("=" inside a tag, outside quoted values), and no
//    "<" inside a quoted value;
//  - every "&" starts a reference "&name;", "&#digits;" or "&#xhex;", the last two naming a
//    code point from 1 to U+10FFFF that is not a surrogate.
// Only then is the text handed to the parser.
struct XmlBinaryReader
{
    // The first four bytes of the frame, "VC2!" read little-endian.
    static constexpr uint32_t magicNumber = 0x21324356;

    // The parser recurses once per level of nesting; its work grows with the square of the
    // text's length and of the number of distinct attribute names. Within these limits a
    // restore and the next save take a fraction of a second; saved states are a few hundred
    // bytes and one element.
    static constexpr int maximumElements = 256;
    static constexpr int maximumAttributes = 4096;
    static constexpr size_t maximumTextBytes = 1 << 20;

    // The framed element, or none when the frame, the text or the XML is refused.
    static std::unique_ptr<XmlElement> read (const void* data, int sizeInBytes);

    // The text parsed with juce::parseXML, or none when it is refused before or by the parser.
    static std::unique_ptr<XmlElement> parse (const String& text);

    // True when parse would hand the text to the parser.
    static bool accepts (const String& text);

    // True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
    // above U+10FFFF).
    static bool isValidUtf8 (const char* text, size_t numBytes) noexcept;
};

} // namespace juce
