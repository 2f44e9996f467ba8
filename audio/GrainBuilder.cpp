#include "GrainBuilder.h"

#include <algorithm>
#include <cstring>

namespace
{
    void setUp (juce::HeapBlock<float, true>& memory, float* (&channels)[2], size_t samplesPerChannel)
    {
        // Whole multiples of four floats keep the second channel aligned like the first.
        samplesPerChannel = (samplesPerChannel + 3) & ~(size_t) 3;
        memory.calloc (2 * samplesPerChannel);
        channels[0] = memory.get();
        channels[1] = memory.get() + samplesPerChannel;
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
    release();

    try
    {
        setUp (ring.memory, ring.channels, (size_t) ringPadding + (size_t) ringLength);

        for (auto& slot : slots)
            setUp (slot.memory, slot.channels, (size_t) slotPadding + 6 * (size_t) ringLength);

        writtenFlags.calloc (((size_t) ringLength + 63) / 64);
    }
    catch (...)
    {
        release();
        throw;
    }

    length = ringLength;
    progressive = length >= shortestProgressiveLength;
    unwrittenCount = length;
    current = 0;

    // Both slots hold zeros, the up-sampled silent ring.
    resetProgress();
}

void GrainBuilder::release() noexcept
{
    ring.memory.free();
    ring.channels[0] = ring.channels[1] = nullptr;

    for (auto& slot : slots)
    {
        slot.memory.free();
        slot.channels[0] = slot.channels[1] = nullptr;
    }

    writtenFlags.free();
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
        fillFirstStage (next, firstDone, to, nullptr);
        firstDone = to;
    }

    if (2 * firstDone - secondDone >= 2 * batch)
    {
        const int to = std::min (2 * firstDone, secondDone + 2 * largestStep);
        fillSecondStage (next, secondDone, to, nullptr);
        secondDone = to;
    }
}

juce::dsp::AudioBlock<float> GrainBuilder::render (int factor) noexcept
{
    jassert (length > 0);

    const int n = length;

    if (! progressive)
    {
        auto& next = slots[1 - current];
        fillFirstStage (next, 0, n, nullptr);
        fillSecondStage (next, 0, 2 * n, nullptr);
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

        const bool highIsSilent = ringIsSilent (firstHigh - firstStage.getHistoryLength(), n - 1)
                               && ringIsSilent (((secondHigh - secondStage.getHistoryLength()) >> 1) - firstStage.getHistoryLength(), n - 1);
        const int64_t copiedForward = highIsSilent ? 0 : 2 * (int64_t) (n - firstHigh) + 2 * (int64_t) (2 * n - secondHigh);
        const int64_t copiedBack = 2 * (int64_t) std::max (0, firstLow - firstRenderTime)
                                 + 2 * (int64_t) std::max (0, secondLow - secondRenderTime);

        auto& completed = slots[current];
        auto& next = slots[1 - current];

        if (copiedBack < copiedForward)
        {
            fillFirstStage (completed, 0, firstRenderTime, nullptr);
            fillFirstStage (completed, firstRenderTime, firstLow, &next);
            fillFirstStage (completed, firstDone, firstStale, nullptr);
            fillSecondStage (completed, 0, secondRenderTime, nullptr);
            fillSecondStage (completed, secondRenderTime, secondLow, &next);
            fillSecondStage (completed, secondDone, secondStale, nullptr);
        }
        else
        {
            fillFirstStage (next, 0, firstRenderTime, nullptr);
            fillFirstStage (next, firstDone, firstStale, nullptr);
            fillFirstStage (next, firstHigh, n, &completed);
            fillSecondStage (next, 0, secondRenderTime, nullptr);
            fillSecondStage (next, secondDone, secondStale, nullptr);
            fillSecondStage (next, secondHigh, 2 * n, &completed);
            current = 1 - current;
        }
    }

    resetProgress();

    const auto& slot = slots[current];
    const auto start = (size_t) slotPadding + (factor == 4 ? 2 * (size_t) n : 0);
    return { slot.channels, 2, start, (size_t) (factor * n) };
}

void GrainBuilder::fillFirstStage (Storage& target, int from, int to, const Storage* copySource) noexcept
{
    const int history = firstStage.getHistoryLength();

    for (int start = from; start < to; start += chunk)
    {
        const int end = std::min (to, start + chunk);

        // Outputs over ring samples never written since the sizing are zeros, and so is
        // what any slot ever held there: there is nothing to write.
        if (ringIsSilent (start - history, end - 1))
            continue;

        for (int channel = 0; channel < 2; ++channel)
        {
            float* output = firstStageOutput (target, channel);

            if (copySource != nullptr)
                std::memcpy (output + 2 * start, firstStageOutput (*copySource, channel) + 2 * start,
                             sizeof (float) * 2 * (size_t) (end - start));
            else
                firstStage.process (getRingChannel (channel), output, start, end);
        }
    }
}

void GrainBuilder::fillSecondStage (Storage& target, int from, int to, const Storage* copySource) noexcept
{
    const int history = secondStage.getHistoryLength();

    for (int start = from; start < to; start += chunk)
    {
        const int end = std::min (to, start + chunk);

        // Zeros over a silent ring, as above.
        if (ringIsSilent ((std::max (start - history, 0) >> 1) - firstStage.getHistoryLength(), (end - 1) >> 1))
            continue;

        for (int channel = 0; channel < 2; ++channel)
        {
            float* output = secondStageOutput (target, channel);

            if (copySource != nullptr)
                std::memcpy (output + 2 * start, secondStageOutput (*copySource, channel) + 2 * start,
                             sizeof (float) * 2 * (size_t) (end - start));
            else
                secondStage.process (firstStageOutput (target, channel), output, start, end);
        }
    }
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
            const int found = index + __builtin_ctzll (word);
            return found <= to ? found : -1;
        }

        index = (index / 64 + 1) * 64;
    }

    return -1;
}
