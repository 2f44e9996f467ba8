#include "XmlBinaryReader.h"

#include <algorithm>
#include <array>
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

    // A byte of a tag's or attribute's name as the scan takes it: one of the parser's name
    // characters in ASCII, or any byte of a character outside ASCII, which the parser takes
    // for a name character or not as the locale says.
    bool isNameByte (char c) noexcept
    {
        return (uint8_t) c >= 0x80 || isNameChar (c);
    }

    // The white space that the parser skips in every locale.
    bool isSpace (char c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isAscii (std::string_view text) noexcept
    {
        return std::all_of (text.begin(), text.end(), [] (char c) { return (uint8_t) c < 0x80; });
    }

    // The length of the reference at the start of the text: "&name;", or "&#digits;" (at
    // most 12 digits) or "&#xhex;" (at most 8) naming a code point from 1 to U+10FFFF that is
    // not a surrogate; 0 when the text does not start with one.
    size_t referenceLength (std::string_view text) noexcept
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
                    return 0;

                code = std::min (code * base + (uint32_t) digit, 0x110000u);
            }

            if (i == firstDigit || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return 0;
        }
        else
        {
            if (! isNameStart (charAt (text, i)))
                return 0;

            while (isNameChar (charAt (text, i)))
                ++i;
        }

        return charAt (text, i) == ';' ? i + 1 : 0;
    }

    // The length of the well-formed UTF-8 sequence at p (no overlong forms, surrogates or
    // code points above U+10FFFF), or 0 when there is none; codePoint is the one it encodes.
    int utf8SequenceLength (const uint8_t* p, const uint8_t* end, uint32_t& codePoint) noexcept
    {
        const auto lead = *p;
        codePoint = lead;

        if (lead < 0x80)
            return 1;

        int extra = 0;
        uint32_t smallest = 0;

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

    int utf8SequenceLength (const uint8_t* p, const uint8_t* end) noexcept
    {
        uint32_t codePoint = 0;
        return utf8SequenceLength (p, end, codePoint);
    }

    int decimalDigits (uint32_t n) noexcept
    {
        int digits = 1;

        for (; n >= 10; n /= 10)
            ++digits;

        return digits;
    }

    // How JUCE's writer writes a character of a value: as it is, as one of the entities
    // "&amp;", "&quot;", "&gt;" and "&lt;", or else as a decimal character reference.
    bool isWrittenAsItIs (uint32_t c) noexcept
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;

        return c < 128 && c != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr;
    }

    size_t writtenBytes (uint32_t c) noexcept
    {
        switch (c)
        {
            case '&':   return 5;
            case '"':   return 6;
            case '>':
            case '<':   return 4;
            default:    return isWrittenAsItIs (c) ? 1 : (size_t) (3 + decimalDigits (c));
        }
    }

    // The bytes and references of a value as JUCE's writer writes it; false when it holds
    // something that would not read back (bytes that are not UTF-8, a surrogate).
    bool writtenValue (const String& value, size_t& bytes, int& references)
    {
        // For each ASCII character, its bytes as written and, above them, one reference when
        // it is written as one.
        static const auto ascii = []
        {
            std::array<uint64_t, 128> table {};

            for (uint32_t c = 0; c < 128; ++c)
                table[c] = writtenBytes (c) | (writtenBytes (c) > 1 ? uint64_t (1) << 32 : 0);

            return table;
        }();

        auto* p = reinterpret_cast<const uint8_t*> (value.toRawUTF8());
        auto* end = p + value.getNumBytesAsUTF8();
        uint64_t sum = 0;

        while (p < end)
        {
            if (*p < 0x80)
            {
                sum += ascii[*p++];
                continue;
            }

            uint32_t c = 0;
            const auto length = utf8SequenceLength (p, end, c);

            if (length == 0)
                return false;

            sum += writtenBytes (c) | (uint64_t (1) << 32);
            p += length;
        }

        bytes = (size_t) (sum & 0xffffffffu);
        references = (int) (sum >> 32);
        return true;
    }

    using Verdict = XmlBinaryReader::Verdict;

    // Byte ranges of the text, from the start of an attribute's name to its closing quote.
    using Ranges = std::vector<std::pair<size_t, size_t>>;

    // The checks listed in the header, made on the text's UTF-8 bytes. With stopAtLimits, the
    // scan ends at the first limit passed; otherwise it goes on to tell a text that is only
    // beyond a limit from one that is not plain markup.
    class MarkupScan
    {
    public:
        MarkupScan (std::string_view textToScan, bool stopAtLimitsToUse, Ranges* leftOutToFill)
            : text (textToScan), stopAtLimits (stopAtLimitsToUse), leftOut (leftOutToFill)
        {
        }

        Verdict run()
        {
            if (! fits (text.size(), XmlBinaryReader::maximumTextBytes))
                return Verdict::overLimits;

            if (! XmlBinaryReader::isValidUtf8 (text.data(), text.size())
                || std::memchr (text.data(), 0, text.size()) != nullptr)
                return Verdict::refused;

            if (text.substr (0, 5) == "<?xml")
            {
                const auto declarationEnd = text.find ("?>", 5);

                if (declarationEnd == std::string_view::npos)
                    return Verdict::refused;

                i = declarationEnd + 2;
            }

            skipSpace();

            if (charAt (text, i) != '<')
                return Verdict::refused;

            if (element())
            {
                skipSpace();

                if (i < text.size())
                    refused = true;
            }

            return refused ? Verdict::refused : (overLimits ? Verdict::overLimits : Verdict::accepted);
        }

    private:
        // Each step below returns false when the scan is to end: the text is refused, or
        // passes a limit and the scan stops at limits.
        bool refuse()
        {
            refused = true;
            return false;
        }

        bool fits (size_t amount, size_t limit)
        {
            if (amount <= limit)
                return true;

            overLimits = true;
            return ! stopAtLimits;
        }

        bool count (int& counter, int limit)
        {
            return fits ((size_t) ++counter, (size_t) limit);
        }

        // The end of the run from i of bytes that are not stop bytes. The loops keep their
        // place in a local: the text's bytes could alias the member.
        template <typename IsStop>
        size_t runEnd (IsStop isStop) const noexcept
        {
            const auto* bytes = text.data();
            const auto size = text.size();
            auto j = i;

            while (j < size && ! isStop (bytes[j]))
                ++j;

            return j;
        }

        void skipSpace() noexcept
        {
            i = runEnd ([] (char c) { return ! isSpace (c); });
        }

        std::string_view name() noexcept
        {
            const auto start = i;
            i = runEnd ([] (char c) { return ! isNameByte (c); });
            return text.substr (start, i - start);
        }

        // An element, from the "<" of its start tag to the end of its end tag.
        bool element()
        {
            if (! startTag())
                return false;

            while (! open.empty())
            {
                if (! content())
                    return false;

                if (i >= text.size())
                    return refuse();

                if (charAt (text, i + 1) == '/' ? ! endTag() : ! startTag())
                    return false;
            }

            return true;
        }

        // From "<" to ">" or "/>"; an element left open by ">" goes on the stack.
        bool startTag()
        {
            ++i;

            if (! count (elements, XmlBinaryReader::maximumElements))
                return false;

            const auto tag = name();

            if (tag.empty() || ! isAscii (tag))
                return refuse();

            if (! fits (tag.size(), XmlBinaryReader::maximumNameBytes))
                return false;

            for (;;)
            {
                skipSpace();
                const auto c = charAt (text, i);

                if (c == '>')
                {
                    ++i;
                    open.push_back (tag);
                    return true;
                }

                if (c == '/')
                {
                    if (charAt (text, i + 1) != '>')
                        return refuse();

                    i += 2;
                    return true;
                }

                if (! isNameByte (c))
                    return refuse();

                if (! attribute())
                    return false;
            }
        }

        // From the name to the closing quote of the value.
        bool attribute()
        {
            const auto start = i;
            const auto attributeName = name();

            if (! fits (attributeName.size(), XmlBinaryReader::maximumNameBytes))
                return false;

            skipSpace();

            if (charAt (text, i) != '=')
                return refuse();

            ++i;

            if (! count (attributes, XmlBinaryReader::maximumAttributes))
                return false;

            skipSpace();
            const auto quote = charAt (text, i);

            if (quote != '"' && quote != '\'')
                return refuse();

            ++i;

            if (! value (quote))
                return false;

            if (leftOut != nullptr && ! isAscii (attributeName))
                leftOut->emplace_back (start, i);

            return true;
        }

        // From after the opening quote to after the closing one.
        bool value (char quote)
        {
            const auto start = i;

            for (;;)
            {
                i = runEnd ([quote] (char c) { return c == quote || c == '&' || c == '<'; });

                const auto c = charAt (text, i);

                if (c == quote)
                    break;

                if (c != '&')
                    return refuse();

                if (! reference())
                    return false;
            }

            const auto bytes = i - start;
            ++i;
            return fits (bytes, (size_t) XmlBinaryReader::maximumValueBytes);
        }

        // Text and references, up to the next "<" or the end.
        bool content()
        {
            for (;;)
            {
                i = runEnd ([] (char c) { return c == '<' || c == '&'; });

                if (charAt (text, i) != '&')
                    return true;

                if (! reference())
                    return false;
            }
        }

        bool reference()
        {
            const auto length = referenceLength (text.substr (i));

            if (length == 0)
                return refuse();

            i += length;
            return count (references, XmlBinaryReader::maximumReferences);
        }

        // From "</" to ">", closing the innermost open element.
        bool endTag()
        {
            i += 2;
            const auto endName = name();

            if (! fits (endName.size(), XmlBinaryReader::maximumNameBytes))
                return false;

            skipSpace();

            if (charAt (text, i) != '>' || endName != open.back())
                return refuse();

            ++i;
            open.pop_back();
            return true;
        }

        const std::string_view text;
        const bool stopAtLimits;
        Ranges* const leftOut;

        size_t i = 0;
        int elements = 0, attributes = 0, references = 0;
        bool overLimits = false, refused = false;
        std::vector<std::string_view> open;   // the names of the open elements, innermost last
    };

    Verdict scan (std::string_view text, bool stopAtLimits, Ranges* leftOut = nullptr)
    {
        return MarkupScan (text, stopAtLimits, leftOut).run();
    }

    // The text parsed, without the attributes the scan leaves out, or none when the scan
    // refuses it.
    std::unique_ptr<XmlElement> scanAndParse (std::string_view text)
    {
        Ranges leftOut;

        if (scan (text, true, &leftOut) != Verdict::accepted)
            return {};

        if (leftOut.empty())
            return parseXML (String::fromUTF8 (text.data(), (int) text.size()));

        std::string kept;
        kept.reserve (text.size());
        size_t from = 0;

        for (const auto& [start, end] : leftOut)
        {
            kept.append (text.substr (from, start - from));
            from = end;
        }

        kept.append (text.substr (from));
        return parseXML (String::fromUTF8 (kept.data(), (int) kept.size()));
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
    return scanAndParse ({ text, (size_t) (end - text) });
}

std::unique_ptr<XmlElement> XmlBinaryReader::parse (const String& text)
{
    return scanAndParse ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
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

std::vector<bool> XmlBinaryReader::fitAttributes (const XmlElement& element, const std::vector<bool>& kept)
{
    const auto numAttributes = (size_t) element.getNumAttributes();
    jassert (kept.size() == numAttributes);

    // What each attribute takes as written: a space, its name, "=", its value in double
    // quotes; and how many references its value is written with.
    struct Written
    {
        size_t bytes = 0;
        int references = 0;
        bool readable = false;
    };

    std::vector<Written> written (numAttributes);

    for (size_t index = 0; index < numAttributes; ++index)
    {
        const auto name = element.getAttributeName ((int) index);
        const std::string_view nameBytes (name.toRawUTF8(), name.getNumBytesAsUTF8());
        auto& w = written[index];

        w.readable = ! nameBytes.empty() && nameBytes.size() <= (size_t) maximumNameBytes
                     && std::all_of (nameBytes.begin(), nameBytes.end(), isNameChar)
                     && writtenValue (element.getAttributeValue ((int) index), w.bytes, w.references)
                     && w.bytes <= (size_t) maximumValueBytes;
        w.bytes += nameBytes.size() + 4;
    }

    // The element without attributes, as copyXmlToBinary writes it.
    MemoryOutputStream bare;
    XmlElement (element.getTagName()).writeTo (bare, XmlElement::TextFormat().singleLine());

    size_t bytes = bare.getDataSize();
    int count = 0, references = 0;
    std::vector<bool> result (numAttributes, false);

    auto take = [&] (size_t i)
    {
        bytes += written[i].bytes;
        count += 1;
        references += written[i].references;
        result[i] = true;
    };

    for (size_t i = 0; i < numAttributes; ++i)
        if (kept[i])
            take (i);

    for (size_t i = 0; i < numAttributes; ++i)
        if (! kept[i] && written[i].readable && bytes + written[i].bytes <= maximumTextBytes
            && count + 1 <= maximumAttributes && references + written[i].references <= maximumReferences)
            take (i);

    return result;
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
