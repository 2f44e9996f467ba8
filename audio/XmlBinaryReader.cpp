#include "XmlBinaryReader.h"

#include <algorithm>
#include <cstring>

namespace juce
{

namespace
{
    // Walks a text the way JUCE's XmlDocument parses it, step for step, without building
    // anything and without recursing, to learn how deep the parser would nest and whether it
    // would come to an end. Entity
    // references it only checks and skips: a safe one holds nothing that changes the
    // parser's way through the text.
    class ParserWalk
    {
    public:
        explicit ParserWalk (const String& text) : input (text.getCharPointer()) {}

        int run()
        {
            if (input.isEmpty())
                return 0;

            // The header (parseHeader).
            skipNextWhiteSpace();

            if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                auto headerEnd = CharacterFunctions::find (input, CharPointer_ASCII ("?>"));

                if (headerEnd.isEmpty())
                    return 0;

                input = headerEnd + 2;
                skipNextWhiteSpace();
            }

            // A document type declaration brings entities that the parser expands without limit.
            if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
                return -1;

            // readNextElement and readChildElements, with the recursion kept as a level count.
            const auto root = readElementStart();

            if (root == Element::none)
                return unsafe ? -1 : 0;

            int deepest = 1;

            if (root == Element::closed)
                return unsafe ? -1 : deepest;

            for (int level = 1; level > 0;)
            {
                if (unsafe)
                    return -1;

                const auto stepStart = input;
                const auto wasOutOfData = outOfData;

                switch (readChildStep())
                {
                    case Step::next:
                        // A step that moved nothing would repeat for ever: the parser hangs on
                        // a processing instruction followed by text inside an element.
                        if (input == stepStart && outOfData == wasOutOfData)
                            return -1;

                        break;

                    case Step::levelEnds:
                        --level;
                        break;

                    case Step::childClosed:
                        deepest = jmax (deepest, level + 1);
                        break;

                    case Step::childOpened:
                        deepest = jmax (deepest, ++level);

                        if (level > XmlBinaryReader::maximumDepth)
                            return level;

                        break;
                }
            }

            return unsafe ? -1 : deepest;
        }

    private:
        enum class Element { none, closed, opened };
        enum class Step { next, levelEnds, childClosed, childOpened };

        String::CharPointerType input;
        bool outOfData = false;
        bool unsafe = false;
        int numAttributes = 0;

        static bool isIdentifierChar (juce_wchar c) noexcept
        {
            static const uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

            if ((int) c < (int) numElementsInArray (legalChars) * 32)
                return (legalChars[c >> 5] & (uint32) (1 << (c & 31))) != 0;

            return CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        String::CharPointerType findEndOfToken (String::CharPointerType p) const noexcept
        {
            while (isIdentifierChar (*p))
                ++p;

            return p;
        }

        static bool isReferenceChar (juce_wchar c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                     || c == '#' || c == '_' || c == '.' || c == ':' || c == '-';
        }

        // At an ampersand where the parser reads an entity: a reference made only of name
        // characters and "#" up to a semicolon keeps the parser inside the text and adds no
        // markup; anything else is refused.
        void skipEntity()
        {
            auto p = input + 1;

            while (isReferenceChar (*p))
                ++p;

            if (*p != ';')
            {
                unsafe = true;
                return;
            }

            input = p + 1;
        }

        juce_wchar readNextChar() noexcept
        {
            auto c = input.getAndAdvance();

            if (c == 0)
            {
                outOfData = true;
                --input;
            }

            return c;
        }

        void skipNextWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        auto closeComment = input.indexOf (CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeComment + 3;
                        continue;
                    }

                    if (input[1] == '?')
                    {
                        input += 2;
                        auto closeBracket = input.indexOf (CharPointer_ASCII ("?>"));

                        if (closeBracket < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeBracket + 2;
                        continue;
                    }
                }

                break;
            }
        }

        void readQuotedString()
        {
            auto quote = readNextChar();

            while (! outOfData && ! unsafe)
            {
                auto c = readNextChar();

                if (c == quote)
                    break;

                --input;

                if (c == '&')
                {
                    skipEntity();
                }
                else
                {
                    for (;;)
                    {
                        auto character = *input;

                        if (character == quote)
                        {
                            ++input;
                            return;
                        }

                        if (character == '&')
                            break;

                        if (character == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        ++input;
                    }
                }
            }
        }

        // readNextElement up to the end of the start tag.
        Element readElementStart()
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return Element::none;

            ++input;
            auto endOfToken = findEndOfToken (input);

            if (endOfToken == input)
            {
                skipNextWhiteSpace();
                endOfToken = findEndOfToken (input);

                if (endOfToken == input)
                    return Element::none;
            }

            input = endOfToken;

            for (;;)
            {
                if (unsafe)
                    return Element::closed;

                skipNextWhiteSpace();
                auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Element::closed;
                }

                if (c == '>')
                {
                    ++input;
                    return Element::opened;
                }

                if (isIdentifierChar (c))
                {
                    input = findEndOfToken (input);
                    skipNextWhiteSpace();

                    if (readNextChar() != '=')
                        return Element::closed;

                    skipNextWhiteSpace();
                    auto nextChar = *input;

                    if (nextChar == '"' || nextChar == '\'')
                    {
                        if (++numAttributes > XmlBinaryReader::maximumAttributes)
                            unsafe = true;

                        readQuotedString();
                        continue;
                    }
                }

                return Element::closed;
            }
        }

        // One pass of readChildElements' loop.
        Step readChildStep()
        {
            auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return Step::levelEnds;

            if (*input == '<')
            {
                auto c1 = input[1];

                if (c1 == '/')
                {
                    auto closeTag = input.indexOf ((juce_wchar) '>');

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    return Step::levelEnds;
                }

                if (c1 == '!' && CharacterFunctions::compareUpTo (input + 2, CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;

                    for (;;)
                    {
                        auto c0 = *input;

                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }

                        ++input;
                    }

                    return Step::next;
                }

                switch (readElementStart())
                {
                    case Element::none:   return Step::levelEnds;
                    case Element::closed: return Step::childClosed;
                    case Element::opened: return Step::childOpened;
                }

                return Step::levelEnds;
            }

            // A block of characters.
            input = preWhitespaceInput;

            for (;;)
            {
                if (unsafe)
                    return Step::levelEnds;

                auto c = *input;

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        auto closeComment = input.indexOf (CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            return Step::levelEnds;
                        }

                        input += closeComment + 3;
                        continue;
                    }

                    break;
                }

                if (c == 0)
                {
                    outOfData = true;
                    return Step::levelEnds;
                }

                if (c == '&')
                {
                    skipEntity();
                }
                else
                {
                    for (;; ++input)
                    {
                        auto nextChar = *input;

                        if (nextChar == '<' || nextChar == '&')
                            break;

                        if (nextChar == 0)
                        {
                            outOfData = true;
                            return Step::levelEnds;
                        }
                    }
                }
            }

            return Step::next;
        }
    };
}

std::unique_ptr<XmlElement> XmlBinaryReader::read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    auto* bytes = static_cast<const char*> (data);

    if (ByteOrder::littleEndianInt (bytes) != magicNumber)
        return {};

    const auto length = (int32_t) ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    // The text ends at the length, the data's end or a zero byte, whichever comes first.
    auto* text = bytes + 8;
    auto* end = std::find (text, text + std::min (sizeInBytes - 8, length), '\0');
    const auto numBytes = (size_t) (end - text);

    if (numBytes > maximumTextBytes || ! isValidUtf8 (text, numBytes))
        return {};

    return parse (String::fromUTF8 (text, (int) numBytes));
}

std::unique_ptr<XmlElement> XmlBinaryReader::parse (const String& text)
{
    if (text.getNumBytesAsUTF8() > maximumTextBytes)
        return {};

    const auto depth = findParserDepth (text);

    if (depth < 0 || depth > maximumDepth)
        return {};

    return parseXML (text);
}

int XmlBinaryReader::findParserDepth (const String& text)
{
    return ParserWalk (text).run();
}

bool XmlBinaryReader::isValidUtf8 (const char* text, size_t numBytes) noexcept
{
    auto* p = reinterpret_cast<const uint8_t*> (text);
    auto* end = p + numBytes;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int extra = 0;
        uint32_t codePoint = 0, smallest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
        else                                   return false;

        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            const auto next = *p++;

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
    }

    return true;
}

} // namespace juce
