#include "GrainBuilder.h"

#include <algorithm>
#include <cstring>

namespace
{
    void setUp (juce::HeapBlock<float, true>& memory, float* (&channels)[2], size_t samplesPerChannel)
    {
        // Whole multiples of four floats keep the second channel aligned like the first.
        samplesPerChannel = (samplesPerChannel + 3) & ~(size_t) 3;
        memory.malloc (2 * samplesPerChannel);
        channels[0] = memory.get();
        channels[1] = memory.get() + samplesPerChannel;
    }

    void clear (float* samples, int from, int to) noexcept
    {
        if (from < to)
            std::memset (samples + from, 0, sizeof (float) * (size_t) (to - from));
    }

    constexpr int chunk = 64;
}

GrainBuilder::GrainBuilder (bool indexZeroWrittenLast)
    : indexZeroLast (indexZeroWrittenLast)
{
    // Ring A's index 0 is under the first-stage outputs of inputs 0 .. h1 and under the
    // second-stage outputs whose first-stage inputs reach down there.
    firstRenderTime = indexZeroLast ? firstStage.getHistoryLength() + 1 : 0;
    secondRenderTime = indexZeroLast ? 2 * firstRenderTime + secondStage.getHistoryLength() : 0;
    streamStart = indexZeroLast ? 1 : 0;

    jassert (firstStage.getHistoryLength() < ringPadding && secondStage.getHistoryLength() < slotPadding);
}

void GrainBuilder::allocate (int ringLength)
{
    jassert (ringLength > 0);

    if (ringLength > capacity)
    {
        release();

        // Room for a quarter more, so that a length growing step by step reallocates seldom.
        const int newCapacity = std::max (ringLength, std::min (ringLength + ringLength / 4, largestLength));

        try
        {
            setUp (ring.memory, ring.channels, (size_t) ringPadding + (size_t) newCapacity);

            for (auto& slot : slots)
                setUp (slot.storage.memory, slot.storage.channels, (size_t) slotPadding + 6 * (size_t) newCapacity);

            writtenFlags.malloc (((size_t) newCapacity + 63) / 64);
        }
        catch (...)
        {
            release();
            throw;
        }

        capacity = newCapacity;
    }

    length = ringLength;
    progressive = length >= shortestProgressiveLength;

    for (int channel = 0; channel < 2; ++channel)
    {
        clear (ring.channels[channel], 0, ringPadding + length);

        for (auto& slot : slots)
            clear (slot.storage.channels[channel], 0, slotPadding);
    }

    std::memset (writtenFlags.get(), 0, sizeof (uint64_t) * (((size_t) length + 63) / 64));
    unwrittenCount = length;

    // Both slots hold nothing: zeros, the up-sampled silent ring.
    for (auto& slot : slots)
        slot.held[0] = slot.held[1] = 0;

    current = 0;
    resetProgress();
}

void GrainBuilder::release() noexcept
{
    ring.memory.free();
    ring.channels[0] = ring.channels[1] = nullptr;

    for (auto& slot : slots)
    {
        slot.storage.memory.free();
        slot.storage.channels[0] = slot.storage.channels[1] = nullptr;
        slot.held[0] = slot.held[1] = 0;
    }

    writtenFlags.free();
    capacity = 0;
    length = 0;
    progressive = false;
    unwrittenCount = 0;
}

void GrainBuilder::resetProgress() noexcept
{
    available = streamStart;
    firstDone = firstRenderTime;
    secondDone = secondRenderTime;
    lastWrite = -1;
    gapBlocker = -1;
}

void GrainBuilder::noteWrite (int index) noexcept
{
    jassert (index >= 0 && index < length);

    if (unwrittenCount > 0)
    {
        auto& word = writtenFlags[(size_t) index / 64];
        const auto bit = (uint64_t) 1 << (index % 64);

        if ((word & bit) == 0)
        {
            word |= bit;
            --unwrittenCount;
        }
    }

    lastWrite = std::max (lastWrite, index);

    if (! progressive || index < streamStart)
        return;

    if (index < available)
    {
        // A sample taken as final changes: the outputs over it are computed again.
        available = index;
        firstDone = std::min (firstDone, std::max (index, firstRenderTime));
        secondDone = std::min (secondDone, std::max (2 * index, secondRenderTime));
    }

    if (index == available)
    {
        ++available;
    }
    else if (index > available)
    {
        // Samples skipped over that were never written are zeros: taken as final, until
        // a write says otherwise.
        if (gapBlocker >= available && gapBlocker < index)
            return;

        const int blocker = firstWrittenIndex (available, index - 1);

        if (blocker < 0)
            available = index + 1;
        else
            gapBlocker = blocker;
    }
}

void GrainBuilder::noteFinalBelow (int index) noexcept
{
    if (progressive)
        available = std::max (available, std::min (index, length));
}

void GrainBuilder::work() noexcept
{
    if (! progressive)
        return;

    auto& next = slots[1 - current];

    if (available - firstDone >= batch)
    {
        const int to = std::min (available, firstDone + largestStep);
        fill (0, next, firstDone, to, nullptr, true);
        firstDone = to;
    }

    if (2 * firstDone - secondDone >= 2 * batch)
    {
        const int to = std::min (2 * firstDone, secondDone + 2 * largestStep);
        fill (1, next, secondDone, to, nullptr, true);
        secondDone = to;
    }
}

GrainBuilder::Grain GrainBuilder::render (int factor) noexcept
{
    jassert (length > 0);

    const int n = length;

    if (! progressive)
    {
        auto& next = slots[1 - current];
        fill (0, next, 0, n, nullptr, false);
        fill (1, next, 0, 2 * n, nullptr, false);
        current = 1 - current;
    }
    else
    {
        // The current grain is the ring up-sampled as it was at the last render (or the
        // silent ring): its outputs over samples not written since then hold.
        const int firstStale = juce::jlimit (0, n, lastWrite + firstStage.getHistoryLength() + 1);
        const int secondStale = std::min (2 * n, 2 * firstStale + secondStage.getHistoryLength());

        // Either the next slot is completed, taking the current grain's outputs beyond the
        // samples written since the last render, or the current slot is, taking the next
        // slot's outputs below them: whichever copies less.
        const int firstHigh = std::max (firstDone, firstStale), secondHigh = std::max (secondDone, secondStale);
        const int firstLow = std::min (firstDone, firstStale), secondLow = std::min (secondDone, secondStale);

        auto& completed = slots[current];
        auto& next = slots[1 - current];

        const auto heldBeyond = [&completed] (int stage, int from)
        {
            return (int64_t) std::max (0, completed.held[stage] - 2 * from);
        };

        const int64_t copiedForward = heldBeyond (0, firstHigh) + heldBeyond (1, secondHigh);
        const int64_t copiedBack = 2 * (int64_t) std::max (0, firstLow - firstRenderTime)
                                 + 2 * (int64_t) std::max (0, secondLow - secondRenderTime);

        if (copiedBack < copiedForward)
        {
            fill (0, completed, 0, firstRenderTime, nullptr, false);
            fill (0, completed, firstRenderTime, firstLow, &next, false);
            fill (0, completed, firstDone, firstStale, nullptr, false);
            fill (1, completed, 0, secondRenderTime, nullptr, false);
            fill (1, completed, secondRenderTime, secondLow, &next, false);
            fill (1, completed, secondDone, secondStale, nullptr, false);
        }
        else
        {
            fill (0, next, 0, firstRenderTime, nullptr, false);
            fill (0, next, firstDone, firstStale, nullptr, false);
            fill (0, next, firstHigh, n, &completed, false);
            fill (1, next, 0, secondRenderTime, nullptr, false);
            fill (1, next, secondDone, secondStale, nullptr, false);
            fill (1, next, secondHigh, 2 * n, &completed, false);
            current = 1 - current;
        }
    }

    resetProgress();

    const auto& slot = slots[current];
    const int stage = factor == 4 ? 1 : 0;
    const auto start = (size_t) slotPadding + (stage == 0 ? 0 : 2 * (size_t) n);
    return { juce::dsp::AudioBlock<float> (slot.storage.channels, 2, start, (size_t) (factor * n)), slot.held[stage] };
}

void GrainBuilder::fill (int stage, Slot& target, int from, int to, const Slot* copySource, bool materialiseZeros) noexcept
{
    // Outputs [from, to) of the stage, each a pair of samples: computed, or copied where the
    // caller knows the copy source holds the same.
    const int stageLength = stage == 0 ? length : 2 * length;
    int& held = target.held[stage];

    for (int start = from; start < to; start += chunk)
    {
        const int end = std::min (to, start + chunk);
        const int first = 2 * start, last = 2 * end;

        // Over a silent ring the outputs are zeros, and so is whatever a slot held there,
        // since it was computed over the same silence: nothing to do but, while building
        // progressively, to hold the zeros, a few at a time.
        if (outputsAreSilent (stage, start, end))
        {
            if (materialiseZeros)
                holdZerosUpTo (target, stage, last);

            continue;
        }

        holdZerosUpTo (target, stage, first);

        for (int channel = 0; channel < 2; ++channel)
        {
            float* output = stageOutput (target, stage, channel);

            if (copySource != nullptr)
            {
                const int copied = juce::jlimit (first, last, copySource->held[stage]);
                std::memcpy (output + first, stageOutput (*copySource, stage, channel) + first,
                             sizeof (float) * (size_t) (copied - first));
                clear (output, copied, last);
            }
            else if (stage == 0)
            {
                firstStage.process (getRingChannel (channel), output, start, end);
            }
            else
            {
                holdZerosUpTo (target, 0, end);
                secondStage.process (stageOutput (target, 0, channel), output, start, end);
            }
        }

        // From where the copy source holds zeros to the stage's end, the target does too.
        if (copySource != nullptr && to == stageLength && copySource->held[stage] < last)
        {
            held = std::max (first, copySource->held[stage]);
            return;
        }

        held = std::max (held, last);
    }
}

void GrainBuilder::holdZerosUpTo (Slot& target, int stage, int end) noexcept
{
    int& held = target.held[stage];

    if (held >= end)
        return;

    for (int channel = 0; channel < 2; ++channel)
        clear (stageOutput (target, stage, channel), held, end);

    held = end;
}

bool GrainBuilder::outputsAreSilent (int stage, int from, int to) const noexcept
{
    const int history = firstStage.getHistoryLength();

    if (stage == 0)
        return ringIsSilent (from - history, to - 1);

    // The first-stage outputs that the second stage's outputs [from, to) read.
    return ringIsSilent ((std::max (from - secondStage.getHistoryLength(), 0) >> 1) - history, (to - 1) >> 1);
}

bool GrainBuilder::ringIsSilent (int from, int to) const noexcept
{
    if (to < 0)
        return true;  // the zeros before the ring

    if (unwrittenCount == 0)
        return false;

    if (unwrittenCount == length)
        return true;

    return firstWrittenIndex (std::max (from, 0), to) < 0;
}

int GrainBuilder::firstWrittenIndex (int from, int to) const noexcept
{
    if (unwrittenCount == 0)
        return from <= to ? from : -1;

    for (int index = from; index <= to;)
    {
        const auto word = writtenFlags[(size_t) index / 64] >> (index % 64);

        if (word != 0)
        {
            int found = index;

            for (auto rest = word; (rest & 1) == 0; rest >>= 1)
                ++found;

            return found <= to ? found : -1;
        }

        index = (index / 64 + 1) * 64;
    }

    return -1;
}
