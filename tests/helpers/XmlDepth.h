#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

// How many element levels a parsed document has (text elements do not count).
inline int elementDepth (const juce::XmlElement& element)
{
    int deepest = 0;

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, elementDepth (*child));

    return deepest + 1;
}
