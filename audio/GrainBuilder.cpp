#include "GrainBuilder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
    // Takes fresh zeroed pages for two channels of samplesPerChannel floats and extraBytes
    // after them; returns where the extra bytes start.
    void* setUp (PageMemory& memory, float* (&channels)[2], size_t samplesPerChannel, size_t extraBytes = 0)
    {
        // Whole multiples of four floats keep the second channel, and what follows, aligned like the first.
        samplesPerChannel = (samplesPerChannel + 3) & ~(size_t) 3;
        memory = PageMemory (sizeof (float) * 2 * samplesPerChannel + extraBytes);
        channels[0] = static_cast<float*> (memory.get());
        channels[1] = channels[0] + samplesPerChannel;
        return channels[1] + samplesPerChannel;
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

    // Takes the new memory and retires what it replaces.
    const auto take = [this, ringLength]
    {
        // A fresh ring: its samples and their written flags are zeros without a write.
        Storage newRing;
        const auto flagWords = ((size_t) ringLength + 63) / 64;
        auto* newFlags = static_cast<uint64_t*> (setUp (newRing.memory, newRing.channels, (size_t) ringPadding + (size_t) ringLength,
                                                        sizeof (uint64_t) * flagWords));

        if (ringLength > capacity)
        {
            // Room for a quarter more, so that a length growing step by step takes new slots seldom.
            const int newCapacity = std::max (ringLength, std::min (ringLength + ringLength / 4, largestLength));
            Storage newSlots[2];

            for (auto& storage : newSlots)
                setUp (storage.memory, storage.channels, (size_t) slotPadding + 6 * (size_t) newCapacity);

            for (int i = 0; i < 2; ++i)
            {
                retire (slots[i].storage, false);
                slots[i].storage = std::move (newSlots[i]);
            }

            capacity = newCapacity;
        }

        // The ring last: it is the newest memory let go of.
        retire (ring, true);
        ring = std::move (newRing);
        writtenFlags = newFlags;
    };

    try
    {
        try
        {
            take();
        }
        catch (const std::bad_alloc&)
        {
            // The system may want the retired memory back before it gives more.
            if (retired.isEmpty())
                throw;

            releaseAllRetired();
            take();
        }
    }
    catch (...)
    {
        release();
        throw;
    }

    length = ringLength;
    progressive = length >= shortestProgressiveLength;
    unwrittenCount = length;
    lowestWritten = length;

    // Both slots hold nothing: zeros, the up-sampled silent ring. Their padding was never written.
    for (auto& slot : slots)
        slot.held[0] = slot.held[1] = 0;

    for (auto& completion : completions)
        completion = {};

    completing = false;
    current = 0;
    resetProgress();
}

void GrainBuilder::release() noexcept
{
    for (auto& slot : slots)
    {
        retire (slot.storage, false);
        slot.held[0] = slot.held[1] = 0;
    }

    retire (ring, true);
    writtenFlags = nullptr;

    for (auto& completion : completions)
        completion = {};

    completing = false;
    capacity = 0;
    length = 0;
    progressive = false;
    unwrittenCount = 0;
}

void GrainBuilder::retire (Storage& storage, bool isRing) noexcept
{
    storage.channels[0] = storage.channels[1] = nullptr;
    retired.retire (std::move (storage.memory), isRing);
}

void GrainBuilder::releaseRetired (size_t budget) noexcept
{
    retired.releaseSome (budget);
}

void GrainBuilder::releaseAllRetired() noexcept
{
    retired.releaseAll();
}

size_t GrainBuilder::getRetiredBytes() const noexcept
{
    return retired.getBytes();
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

        lowestWritten = std::min (lowestWritten, index);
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

    // What an early render left to copy goes a little at a time, and always ahead of the
    // build, which reuses the slot it is copied from.
    if (completing)
    {
        completeBelow (0, completions[0].overlay.from / 2 + completionStep);
        completeBelow (1, completions[1].overlay.from / 2 + 2 * completionStep);
    }

    auto& next = slots[1 - current];

    if (available - firstDone >= batch)
    {
        const int to = std::min (available, firstDone + largestStep);

        if (completing)
            keepOutOfCompletion (0, firstDone, to);

        fill (0, next, firstDone, to, true);
        firstDone = to;
    }

    if (2 * firstDone - secondDone >= 2 * batch)
    {
        const int to = std::min (2 * firstDone, secondDone + 2 * largestStep);

        if (completing)
            keepOutOfCompletion (1, secondDone, to);

        fill (1, next, secondDone, to, true);
        secondDone = to;
    }
}

GrainBuilder::Grain GrainBuilder::render (int factor) noexcept
{
    jassert (length > 0);

    const int n = length;

    // An earlier early render's copies, if any are left, go now: both slots take part below.
    finishCompletion (0);
    finishCompletion (1);

    if (! progressive)
    {
        auto& next = slots[1 - current];
        fill (0, next, 0, n, false);
        fill (1, next, 0, 2 * n, false);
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
        // slot's outputs below them: whichever has less to copy. The copies are made over
        // the following calls (work); until then the grain reads those outputs in place.
        const int firstHigh = std::max (firstDone, firstStale), secondHigh = std::max (secondDone, secondStale);
        const int firstLow = std::min (firstDone, firstStale), secondLow = std::min (secondDone, secondStale);

        const auto& completed = slots[current];

        const auto heldBeyond = [&completed] (int stage, int from)
        {
            return (int64_t) std::max (0, completed.held[stage] - 2 * from);
        };

        const int64_t copiedForward = heldBeyond (0, firstHigh) + heldBeyond (1, secondHigh);
        const int64_t copiedBack = 2 * (int64_t) std::max (0, firstLow - firstRenderTime)
                                 + 2 * (int64_t) std::max (0, secondLow - secondRenderTime);

        const int before = current, after = 1 - current;

        if (copiedBack < copiedForward)
        {
            fill (0, slots[before], 0, firstRenderTime, false);
            startCompletion (0, before, after, firstRenderTime, firstLow);
            fill (0, slots[before], firstDone, firstStale, false);
            computeSecondStage (before, 0, secondRenderTime);
            startCompletion (1, before, after, secondRenderTime, secondLow);
            computeSecondStage (before, secondDone, secondStale);
        }
        else
        {
            fill (0, slots[after], 0, firstRenderTime, false);
            fill (0, slots[after], firstDone, firstStale, false);
            startCompletion (0, after, before, firstHigh, n);
            computeSecondStage (after, 0, secondRenderTime);
            computeSecondStage (after, secondDone, secondStale);
            startCompletion (1, after, before, secondHigh, 2 * n);
            current = after;
        }
    }

    resetProgress();

    const auto& slot = slots[current];
    const int stage = factor == 4 ? 1 : 0;
    const auto start = (size_t) slotPadding + (stage == 0 ? 0 : 2 * (size_t) n);
    return { juce::dsp::AudioBlock<float> (slot.storage.channels, 2, start, (size_t) (factor * n)), slot.held[stage],
             &completions[stage].overlay };
}

void GrainBuilder::startCompletion (int stage, int base, int source, int from, int to) noexcept
{
    auto& completion = completions[stage];
    completion = {};

    if (from >= to)
        return;

    auto& target = slots[base];
    const int sourceHeld = slots[source].held[stage];
    const int stageLength = stage == 0 ? length : 2 * length;

    if (to == stageLength)
    {
        // The completed slot takes the other's outputs up to the end, and its zeros beyond.
        if (sourceHeld <= 2 * from)
        {
            target.held[stage] = std::min (target.held[stage], 2 * from);
            return;
        }

        holdZerosUpTo (target, stage, 2 * from);
        target.held[stage] = sourceHeld;
    }
    else
    {
        // The outputs above the copied ones are the completed slot's own.
        holdZerosUpTo (target, stage, 2 * to);
    }

    completion.base = base;
    completion.overlay.channels[0] = stageOutput (slots[source], stage, 0);
    completion.overlay.channels[1] = stageOutput (slots[source], stage, 1);
    completion.overlay.from = 2 * from;
    completion.overlay.to = 2 * to;
    completion.overlay.held = sourceHeld;
    completing = true;
}

void GrainBuilder::computeSecondStage (int slot, int from, int to) noexcept
{
    if (from >= to)
        return;

    // The second stage reads the first stage's outputs [from - history, to), which must be in place.
    const int firstInput = (from - secondStage.getHistoryLength()) / 2 - 1;
    keepOutOfCompletion (0, firstInput, (to + 1) / 2);
    fill (1, slots[slot], from, to, false);
}

void GrainBuilder::copyCompletion (int stage, int from, int to) noexcept
{
    // Stage inputs [from, to) of the overlay: the source's outputs up to its held count, then zeros
    // where the completed slot holds outputs.
    const auto& completion = completions[stage];
    auto& target = slots[completion.base];
    const int first = 2 * from, last = 2 * to;
    const int copied = juce::jlimit (first, last, completion.overlay.held);
    const int zeroed = juce::jlimit (copied, last, target.held[stage]);

    for (int channel = 0; channel < 2; ++channel)
    {
        float* output = stageOutput (target, stage, channel);
        std::memcpy (output + first, completion.overlay.channels[channel] + first, sizeof (float) * (size_t) (copied - first));
        clear (output, copied, zeroed);
    }
}

void GrainBuilder::completeBelow (int stage, int end) noexcept
{
    // Copies the overlay's inputs below end.
    auto& overlay = completions[stage].overlay;
    const int from = overlay.from / 2, to = overlay.to / 2;

    if (from >= to || end <= from)
        return;

    const int copyEnd = std::min (end, to);
    copyCompletion (stage, from, copyEnd);
    overlay.from = 2 * copyEnd;

    // Nothing beyond both slots' held outputs needs copying.
    if (copyEnd == to || (overlay.from >= overlay.held && overlay.from >= slots[completions[stage].base].held[stage]))
        overlay.from = overlay.to = 0;

    completing = completions[0].overlay.from < completions[0].overlay.to
              || completions[1].overlay.from < completions[1].overlay.to;
}

void GrainBuilder::keepOutOfCompletion (int stage, int from, int to) noexcept
{
    // Copies the overlay's inputs within [from, to), from its near end.
    auto& overlay = completions[stage].overlay;
    const int overlayFrom = overlay.from / 2, overlayTo = overlay.to / 2;

    if (overlayFrom >= overlayTo || to <= overlayFrom || from >= overlayTo)
        return;

    if (from > overlayFrom && to >= overlayTo)
    {
        copyCompletion (stage, from, overlayTo);
        overlay.to = 2 * from;
        return;
    }

    completeBelow (stage, to);
}

void GrainBuilder::finishCompletion (int stage) noexcept
{
    completeBelow (stage, completions[stage].overlay.to / 2);
}

void GrainBuilder::fill (int stage, Slot& target, int from, int to, bool materialiseZeros) noexcept
{
    // Outputs [from, to) of the stage, each a pair of samples.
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

            if (stage == 0)
            {
                firstStage.process (getRingChannel (channel), output, start, end);
            }
            else
            {
                holdZerosUpTo (target, 0, end);
                secondStage.process (stageOutput (target, 0, channel), output, start, end);
            }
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

    if (lowestWritten > to)
        return -1;

    if (lowestWritten >= from)
        return lowestWritten;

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
