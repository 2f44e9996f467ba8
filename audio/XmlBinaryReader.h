#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace juce
{

// Reads an element back from the bytes that AudioProcessor::copyXmlToBinary writes, as
// AudioProcessor::getXmlFromBinary does, but safe for any bytes and alike in every locale.
// JUCE's XML parser trusts its input, and reads a character outside ASCII as white space or
// as part of a name as the C library's locale says. So the text is scanned first and refused
// unless it is plain markup of the kind a saved state holds:
//  - valid UTF-8 of at most maximumTextBytes;
//  - an XML declaration at the very start or none, then one element with nothing but white
//    space before and after it; white space is space, tab, LF, VT, FF and CR, the only
//    characters the parser skips in every locale;
//  - properly nested elements: a start tag "<name", its attributes, then "/>", or ">" and
//    the element's content up to an end tag "</name>" of the same name (white space
//    allowed before its ">"); the content is text, references and elements, and no "<?"
//    or "<!" (processing instruction, document type declaration, comment, CDATA);
//  - attributes written name="value" or name='value', white space allowed around "=" and
//    before each name, and no "<" in a value;
//  - names made of the characters that the parser takes for a name in every locale: ASCII
//    letters and digits, "_", ":", "." and "-". An attribute whose name holds a character
//    outside ASCII is left out of what the parser reads; a tag whose name holds one is
//    refused;
//  - every "&" starts a reference "&name;", "&#digits;" (at most 12 digits) or "&#xhex;"
//    (at most 8), the last two naming a code point from 1 to U+10FFFF that is not a
//    surrogate: the parser reads no more digits than that, so longer ones would name
//    another character than they seem to;
//  - at most maximumElements elements (so no deeper nesting), maximumAttributes attributes,
//    names of at most maximumNameBytes, values of at most maximumValueBytes as written
//    (references as their text) and maximumReferences references.
// The parser reads such a text without error, and every element and attribute of it alike
// in every locale.
struct XmlBinaryReader
{
    // The first four bytes of the frame, "VC2!" read little-endian.
    static constexpr uint32_t magicNumber = 0x21324356;

    // The parser recurses once per level of nesting; its work grows with the square of the
    // number of attributes (a save's with it), and with the square of a value's length for
    // the references in it, which it reads one at a time; it looks for the ">" of an end tag
    // to the end of the text, once for each open element. Within these limits, with every
    // element closed, the slowest restore and the save after it take at most half as long
    // again as those of a plain state of the same size (docs/state-load.md); saved states are
    // a few hundred bytes, one element and eight short attributes.
    static constexpr int maximumElements = 256;
    static constexpr int maximumAttributes = 256;
    static constexpr int maximumNameBytes = 64;
    static constexpr int maximumValueBytes = 16384;
    static constexpr int maximumReferences = 4096;
    static constexpr size_t maximumTextBytes = 1 << 20;

    // The text with every byte that a restore refuses (one that is not part of a well-formed
    // UTF-8 character: an encoded surrogate or a code point beyond U+10FFFF gives one per
    // byte) replaced by U+FFFD, for texts that come from the system rather than from a restore.
    static String withReplacementCharacters (const String& text);

    // The framed element, or none when the frame, the text or the XML is refused.
    static std::unique_ptr<XmlElement> read (const void* data, int sizeInBytes);

    // The text parsed with juce::parseXML, or none when it is refused before or by the parser.
    static std::unique_ptr<XmlElement> parse (const String& text);

    // True when parse would hand the text to the parser.
    static bool accepts (const String& text);
    static bool accepts (const char* text, size_t numBytes);

    // What the scan makes of a text: accepted, beyond a limit (but plain markup otherwise),
    // or refused for what it holds.
    enum class Verdict { accepted, overLimits, refused };
    static Verdict check (const String& text);

    // For an element with attributes only, as copyXmlToBinary writes it: whether a save
    // writes each attribute, in order, so that a restore accepts the element. Attributes
    // marked as kept count first, whatever they take; the others are written in their order
    // while each fits, and one whose name or value could not be read back is left out.
    static std::vector<bool> fitAttributes (const XmlElement& element, const std::vector<bool>& kept);

    // True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
    // above U+10FFFF).
    static bool isValidUtf8 (const char* text, size_t numBytes) noexcept;
};

} // namespace juce
