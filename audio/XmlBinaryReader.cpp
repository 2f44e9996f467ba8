#include "XmlBinaryReader.h"

#include <algorithm>
#include <cstring>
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

    // True when the text starts with "&name;", or with "&#digits;" (at most 12 digits) or
    // "&#xhex;" (at most 8) naming a code point from 1 to U+10FFFF that is not a surrogate.
    bool startsWithReference (std::string_view text) noexcept
    {
        size_t i = 1;

        if (charAt (text, i) == '#')
        {
            const uint32_t base = charAt (text, ++i) == 'x' ? 16 : 10;

            if (base == 16)
                ++i;

            const auto firstDigit = i;
            const auto mostDigits = base == 16 ? 8u : 12u;
            uint32_t code = 0;

            for (int digit; (digit = digitValue (charAt (text, i), base)) >= 0; ++i)
            {
                if (i - firstDigit == mostDigits)
                    return false;

                code = std::min (code * base + (uint32_t) digit, 0x110000u);
            }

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

    // The length of the well-formed UTF-8 sequence at p (no overlong forms, surrogates or
    // code points above U+10FFFF), or 0 when there is none.
    int utf8SequenceLength (const uint8_t* p, const uint8_t* end) noexcept
    {
        const auto lead = *p;

        if (lead < 0x80)
            return 1;

        int extra = 0;
        uint32_t codePoint = 0, smallest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
        else                                   return 0;

        if (end - p <= extra)
            return 0;

        for (int i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return 0;

            codePoint = (codePoint << 6) | (p[i] & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return 0;

        return extra + 1;
    }

    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    using Verdict = XmlBinaryReader::Verdict;

    // The checks listed in the header, made on the text's UTF-8 bytes. With stopAtLimits, the
    // scan ends at the first limit passed; otherwise it goes on to tell a text that is only
    // beyond a limit from one that is not plain markup.
    Verdict scan (std::string_view text, bool stopAtLimits)
    {
        bool overLimits = text.size() > XmlBinaryReader::maximumTextBytes;

        if (overLimits && stopAtLimits)
            return Verdict::overLimits;

        if (! XmlBinaryReader::isValidUtf8 (text.data(), text.size()))
            return Verdict::refused;

        if (text.substr (0, 5) == "<?xml")
        {
            const auto declarationEnd = text.find ("?>", 5);

            if (declarationEnd == std::string_view::npos)
                return Verdict::refused;

            text.remove_prefix (declarationEnd + 2);
        }

        int elements = 0, attributes = 0, references = 0, nameBytes = 0, valueBytes = 0;
        bool inTag = false;
        char quote = 0;

        // True when the scan is to end there.
        const auto passed = [&overLimits, stopAtLimits] (int count, int limit)
        {
            if (count <= limit)
                return false;

            overLimits = true;
            return stopAtLimits;
        };

        for (size_t i = 0; i < text.size(); ++i)
        {
            if (quote != 0 || ! inTag)
            {
                // A run of plain characters: in a value up to its closing quote, a "<" or an
                // "&", in text up to a "<" or an "&".
                const auto start = i;

                while (i < text.size() && text[i] != '&' && text[i] != '<' && text[i] != quote)
                    ++i;

                if (quote != 0 && passed (valueBytes += (int) (i - start), XmlBinaryReader::maximumValueBytes))
                    return Verdict::overLimits;

                if (i == text.size())
                    break;
            }

            const char c = text[i];

            if (c == '&')
            {
                if (! startsWithReference (text.substr (i)))
                    return Verdict::refused;

                if (passed (++references, XmlBinaryReader::maximumReferences))
                    return Verdict::overLimits;
            }

            if (quote != 0)
            {
                // Inside an attribute's value.
                if (c == quote)
                    quote = 0;
                else if (c == '<')
                    return Verdict::refused;
                else if (passed (++valueBytes, XmlBinaryReader::maximumValueBytes))
                    return Verdict::overLimits;

                continue;
            }

            if (c == '<')
            {
                const auto next = charAt (text, i + 1);

                if (next == '?' || next == '!')
                    return Verdict::refused;

                if (next != '/' && passed (++elements, XmlBinaryReader::maximumElements))
                    return Verdict::overLimits;

                inTag = true;
                nameBytes = 0;
            }
            else if (inTag)
            {
                // A tag is its name, then attributes: a name, "=" and a quoted value.
                if (c == '>')
                {
                    inTag = false;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                    valueBytes = 0;
                }
                else if (c == '=' || c == '/' || isSpace (c))
                {
                    nameBytes = 0;

                    if (c == '=' && passed (++attributes, XmlBinaryReader::maximumAttributes))
                        return Verdict::overLimits;
                }
                else if (passed (++nameBytes, XmlBinaryReader::maximumNameBytes))
                {
                    return Verdict::overLimits;
                }
            }
        }

        return overLimits ? Verdict::overLimits : Verdict::accepted;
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

    if (scan ({ text, numBytes }, true) != Verdict::accepted)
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
    return accepts (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool XmlBinaryReader::accepts (const char* text, size_t numBytes)
{
    return scan ({ text, numBytes }, true) == Verdict::accepted;
}

XmlBinaryReader::Verdict XmlBinaryReader::check (const String& text)
{
    return scan ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, false);
}

std::vector<XmlBinaryReader::AttributeFit> XmlBinaryReader::fitAttributes (std::string_view element, const std::vector<bool>& kept)
{
    // The attributes: a space, a name, "=" and a value in double quotes, which JUCE writes
    // with every double quote in it as a reference.
    std::vector<AttributeFit> attributes;
    const auto tagStart = element.find ('<', element.substr (0, 5) == "<?xml" ? element.find ("?>") : 0);

    if (tagStart == std::string_view::npos)
        return attributes;

    for (auto i = element.find (' ', tagStart); i != std::string_view::npos && attributes.size() < kept.size();)
    {
        const auto valueStart = element.find ('"', i);
        const auto valueEnd = valueStart == std::string_view::npos ? valueStart : element.find ('"', valueStart + 1);

        if (valueEnd == std::string_view::npos)
            break;

        attributes.push_back ({ i, valueEnd + 1, false });
        i = valueEnd + 1 < element.size() && element[valueEnd + 1] == ' ' ? valueEnd + 1 : std::string_view::npos;
    }

    if (attributes.size() != kept.size())
        return {};

    // What the element takes without its attributes, then with each attribute that fits.
    size_t bytes = element.size();
    int count = 0, references = 0;

    for (const auto& attribute : attributes)
        bytes -= attribute.end - attribute.start;

    auto fits = [&] (AttributeFit& attribute, bool whatever)
    {
        const auto text = element.substr (attribute.start, attribute.end - attribute.start);
        const auto equals = text.find ('=');
        const auto nameBytes = equals - 1, valueBytes = text.size() - equals - 3;
        const auto attributeReferences = (int) std::count (text.begin(), text.end(), '&');

        if (! whatever
            && (nameBytes > (size_t) maximumNameBytes || valueBytes > (size_t) maximumValueBytes
                || bytes + text.size() > maximumTextBytes || count + 1 > maximumAttributes
                || references + attributeReferences > maximumReferences))
            return;

        bytes += text.size();
        count += 1;
        references += attributeReferences;
        attribute.written = true;
    };

    for (size_t i = 0; i < attributes.size(); ++i)
        if (kept[i])
            fits (attributes[i], true);

    for (size_t i = 0; i < attributes.size(); ++i)
        if (! kept[i])
            fits (attributes[i], false);

    return attributes;
}

bool XmlBinaryReader::isValidUtf8 (const char* text, size_t numBytes) noexcept
{
    auto* p = reinterpret_cast<const uint8_t*> (text);
    auto* end = p + numBytes;

    while (p < end)
    {
        // Plain ASCII eight bytes at a time.
        for (uint64_t word; end - p >= 8; p += 8)
        {
            std::memcpy (&word, p, 8);

            if ((word & 0x8080808080808080u) != 0)
                break;
        }

        if (p == end)
            break;

        const auto length = utf8SequenceLength (p, end);

        if (length == 0)
            return false;

        p += length;
    }

    return true;
}

String XmlBinaryReader::withReplacementCharacters (const String& text)
{
    if (isValidUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return text;

    auto* p = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    auto* end = p + text.getNumBytesAsUTF8();

    std::string written;
    written.reserve ((size_t) (end - p) * 3);

    while (p < end)
    {
        if (const auto length = utf8SequenceLength (p, end); length > 0)
        {
            written.append (reinterpret_cast<const char*> (p), (size_t) length);
            p += length;
        }
        else
        {
            written += "\xef\xbf\xbd";
            ++p;
        }
    }

    return String::fromUTF8 (written.data(), (int) written.size());
}

} // namespace juce
