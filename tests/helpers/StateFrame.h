/*
 * Builds saved-state blocks in the same layout that AudioProcessor::copyXmlToBinary writes, around
 * any bytes, so tests can hand a processor a well-framed block whose text is whatever they choose.
 * The const char* and juce::String overloads convert and forward to the std::string ones.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Saved-state bytes as AudioProcessor::copyXmlToBinary frames them, around any text.
namespace StateTesting
{
    // Bytes framed as AudioProcessor::copyXmlToBinary frames them, around any bytes of text.
    inline juce::MemoryBlock frame (const std::string& bytes)
    {
        // The layout is a marker int, the text's byte count as an int, the text, then one zero
        // byte.
        juce::MemoryBlock block;

        {
            // The inner scope ends the stream before the block is returned, so the block holds
            // exactly what was written.
            juce::MemoryOutputStream out (block, false);
            out.writeInt ((int) 0x21324356);
            // The count covers the text only, not the closing zero byte.
            out.writeInt ((int) bytes.size());
            out.write (bytes.data(), bytes.size());
            out.writeByte (0);
        }

        return block;
    }

    inline juce::MemoryBlock frame (const char* bytes)          { return frame (std::string (bytes)); }
    inline juce::MemoryBlock frame (const juce::String& text)   { return frame (text.toStdString()); }

    // The trailing space means the element starts one space after the declaration.
    inline const std::string xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    inline juce::MemoryBlock frameDocument (const std::string& element)      { return frame (xmlHeader + element); }
    inline juce::MemoryBlock frameDocument (const char* element)             { return frameDocument (std::string (element)); }
    inline juce::MemoryBlock frameDocument (const juce::String& element)     { return frameDocument (element.toStdString()); }
}
