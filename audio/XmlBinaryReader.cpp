#include "XmlBinaryReader.h"

#include <algorithm>
#include <string_view>

namespace juce
{

namespace
{
    char charAt (std::string_view text, size_t index) noexcept
    {
        return index < text.size() ? text[index] : '\0';
    }

    int digitValue (char c, uint32_t base) noexcept
    {
        if (c >= '0' && c <= '9')                  return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')    return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')    return c - 'A' + 10;
        return -1;
    }

    bool isNameStart (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    bool isNameChar (char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }

    // True when the text starts with "&name;", or with "&#digits;" or "&#xhex;" naming a code
    // point from 1 to U+10FFFF that is not a surrogate.
    bool startsWithReference (std::string_view text) noexcept
    {
        size_t i = 1;

        if (charAt (text, i) == '#')
        {
            const uint32_t base = charAt (text, ++i) == 'x' ? 16 : 10;

            if (base == 16)
                ++i;

            const auto firstDigit = i;
            uint32_t code = 0;

            for (int digit; (digit = digitValue (charAt (text, i), base)) >= 0; ++i)
                code = std::min (code * base + (uint32_t) digit, 0x110000u);

            if (i == firstDigit || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
        }
        else
        {
            if (! isNameStart (charAt (text, i)))
                return false;

            while (isNameChar (charAt (text, i)))
                ++i;
        }

        return charAt (text, i) == ';';
    }

    // The checks listed in the header, made on the text's UTF-8 bytes.
    bool isPlainMarkup (std::string_view text)
    {
        if (text.size() > XmlBinaryReader::maximumTextBytes || ! XmlBinaryReader::isValidUtf8 (text.data(), text.size()))
            return false;

        if (text.substr (0, 5) == "<?xml")
        {
            const auto declarationEnd = text.find ("?>", 5);

            if (declarationEnd == std::string_view::npos)
                return false;

            text.remove_prefix (declarationEnd + 2);
        }

        int elements = 0, attributes = 0;
        bool inTag = false;
        char quote = 0;

        for (size_t i = 0; i < text.size(); ++i)
        {
            const char c = text[i];

            if (c == '&' && ! startsWithReference (text.substr (i)))
                return false;

            if (quote != 0)
            {
                // Inside an attribute's value.
                if (c == quote)
                    quote = 0;
                else if (c == '<')
                    return false;

                continue;
            }

            if (c == '<')
            {
                const auto next = charAt (text, i + 1);

                if (next == '?' || next == '!')
                    return false;

                if (next != '/' && ++elements > XmlBinaryReader::maximumElements)
                    return false;

                inTag = true;
            }
            else if (inTag)
            {
                // An attribute is a name, "=" and a quoted value.
                if (c == '>')
                    inTag = false;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '=' && ++attributes > XmlBinaryReader::maximumAttributes)
                    return false;
            }
        }

        return true;
    }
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

    if (! isPlainMarkup ({ text, numBytes }))
        return {};

    return parseXML (String::fromUTF8 (text, (int) numBytes));
}

std::unique_ptr<XmlElement> XmlBinaryReader::parse (const String& text)
{
    if (! accepts (text))
        return {};

    return parseXML (text);
}

bool XmlBinaryReader::accepts (const String& text)
{
    return isPlainMarkup ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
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
