#include "GrainBuilder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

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
        completeBelow (0, completions[0].overlay.spans[0].from / 2 + completionStep);
        completeBelow (1, completions[1].overlay.spans[0].from / 2 + 2 * completionStep);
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
        const int firstHigh = std::max (firstDone, firstStale), secondHigh = std::max (secondDone, secondStale);

        // Either the next slot is completed, taking the current grain's outputs beyond the
        // samples written since the last render, or the current slot is, taking the next
        // slot's outputs below them: whichever has less to copy. The copies are made over
        // the following calls (work); until then the grain reads those outputs in place.
        // While copies are pending the current slot is kept: its grain is whole but for them.
        const auto heldBeyond = [this] (int stage, int from)
        {
            return (int64_t) std::max (0, slots[current].held[stage] - 2 * from);
        };

        const int64_t copiedForward = heldBeyond (0, firstHigh) + heldBeyond (1, secondHigh);
        const int64_t copiedBack = 2 * (int64_t) std::max (0, firstStale - firstRenderTime)
                                 + 2 * (int64_t) std::max (0, secondStale - secondRenderTime);

        if (completing || copiedBack < copiedForward)
        {
            // The next slot takes the fresh outputs, the first stage's as far as the second's read.
            const int firstFresh = std::min (n, std::max (firstStale, (secondStale + 1) / 2));
            auto& next = slots[1 - current];
            fill (0, slots[current], 0, firstRenderTime, false);
            fill (0, next, firstDone, firstFresh, false);
            mergeCompletion (0, firstStale, std::max (firstDone, firstFresh));
            computeSecondStage (0, secondRenderTime);
            fill (1, next, secondDone, secondStale, false);
            mergeCompletion (1, secondStale, secondHigh);
        }
        else
        {
            current = 1 - current;
            auto& built = slots[current];
            fill (0, built, 0, firstRenderTime, false);
            fill (0, built, firstDone, firstStale, false);
            startCompletion (0, firstHigh, firstStale);
            computeSecondStage (0, secondRenderTime);
            computeSecondStage (secondDone, secondStale);
            startCompletion (1, secondHigh, secondStale);
        }
    }

    resetProgress();

    const auto& slot = slots[current];
    const int stage = factor == 4 ? 1 : 0;
    const auto start = (size_t) slotPadding + (stage == 0 ? 0 : 2 * (size_t) n);
    return { juce::dsp::AudioBlock<float> (slot.storage.channels, 2, start, (size_t) (factor * n)), slot.held[stage],
             &completions[stage].overlay };
}

void GrainBuilder::startCompletion (int stage, int from, int stale) noexcept
{
    // The current slot, just completed, takes the other's outputs from `from` to the end, and
    // its zeros beyond; the other slot holds the grain's outputs from the stale limit on.
    auto& completion = completions[stage];
    completion = {};
    completion.validFrom = stale;

    auto& target = slots[current];
    const auto& source = slots[1 - current];
    const int sourceHeld = source.held[stage];
    const int stageLength = stage == 0 ? length : 2 * length;

    if (from >= stageLength)
        return;

    if (sourceHeld <= 2 * from)
    {
        target.held[stage] = std::min (target.held[stage], 2 * from);
        return;
    }

    holdZerosUpTo (target, stage, 2 * from);
    target.held[stage] = sourceHeld;

    completion.overlay.channels[0] = stageOutput (source, stage, 0);
    completion.overlay.channels[1] = stageOutput (source, stage, 1);
    completion.overlay.spans[0] = { 2 * from, 2 * stageLength };
    completion.overlay.held = sourceHeld;
    completing = true;
}

void GrainBuilder::mergeCompletion (int stage, int stale, int freshEnd) noexcept
{
    // The current slot is kept; the other holds the new grain's outputs from the render time
    // up to freshEnd, and where it held the current grain's from the stale limit on. The
    // current slot takes the outputs from the render time up to the stale limit and what was
    // pending beyond it, all read from the other slot: pending spans in the other slot's lower
    // range join the new one, one in its upper range stays apart.
    auto& completion = completions[stage];
    auto& overlay = completion.overlay;
    auto& target = slots[current];
    const auto& source = slots[1 - current];
    const int renderTime = stage == 0 ? firstRenderTime : secondRenderTime;
    const int stageLength = stage == 0 ? length : 2 * length;

    completion.validBelow = std::max (completion.validBelow, freshEnd);

    if (completion.validFrom <= completion.validBelow)
        completion.validBelow = completion.validFrom = stageLength;

    int lowerEnd = stale, upperFrom = stageLength, upperTo = 0;

    for (const auto& span : overlay.spans)
    {
        const int from = std::max (span.from / 2, stale), to = span.to / 2;

        if (from >= to)
            continue;

        if (from < completion.validBelow)
        {
            lowerEnd = std::max (lowerEnd, to);
        }
        else
        {
            upperFrom = std::min (upperFrom, from);
            upperTo = std::max (upperTo, to);
        }
    }

    overlay = {};
    overlay.channels[0] = stageOutput (source, stage, 0);
    overlay.channels[1] = stageOutput (source, stage, 1);
    overlay.held = source.held[stage];

    // The current slot's held outputs take in the lower span, read from the other slot
    // until it is copied over; the upper one lies within them since it was started.
    holdZerosUpTo (target, stage, 2 * renderTime);

    int spans = 0;

    if (lowerEnd > renderTime)
    {
        overlay.spans[spans++] = { 2 * renderTime, 2 * lowerEnd };
        target.held[stage] = std::max (target.held[stage], 2 * lowerEnd);
    }

    if (upperFrom < upperTo)
        overlay.spans[spans] = { 2 * upperFrom, 2 * upperTo };

    settleCompletion (stage);
}

void GrainBuilder::computeSecondStage (int from, int to) noexcept
{
    if (from >= to)
        return;

    // The second stage reads the first stage's outputs [from - history, to), which must be in place.
    const int firstInput = (from - secondStage.getHistoryLength()) / 2 - 1;
    keepOutOfCompletion (0, firstInput, (to + 1) / 2);
    fill (1, slots[current], from, to, false);
}

void GrainBuilder::copyCompletion (int stage, int from, int to) noexcept
{
    // Stage inputs [from, to) of the overlay: the source's outputs up to its held count, then zeros
    // where the current slot holds outputs.
    const auto& overlay = completions[stage].overlay;
    auto& target = slots[current];
    const int first = 2 * from, last = 2 * to;
    const int copied = juce::jlimit (first, last, overlay.held);
    const int zeroed = juce::jlimit (copied, last, target.held[stage]);

    for (int channel = 0; channel < 2; ++channel)
    {
        float* output = stageOutput (target, stage, channel);
        std::memcpy (output + first, overlay.channels[channel] + first, sizeof (float) * (size_t) (copied - first));
        clear (output, copied, zeroed);
    }
}

void GrainBuilder::completeBelow (int stage, int end) noexcept
{
    // Copies the overlay's inputs below end.
    auto& overlay = completions[stage].overlay;

    for (auto& span : overlay.spans)
    {
        const int from = span.from / 2, to = span.to / 2;

        if (from < to && end > from)
        {
            const int copyEnd = std::min (end, to);
            copyCompletion (stage, from, copyEnd);
            span.from = 2 * copyEnd;
        }
    }

    settleCompletion (stage);
}

void GrainBuilder::keepOutOfCompletion (int stage, int from, int to) noexcept
{
    // Copies the overlay's inputs within [from, to); of a span that they end, from its near end.
    auto& overlay = completions[stage].overlay;

    for (auto& span : overlay.spans)
    {
        const int spanFrom = span.from / 2, spanTo = span.to / 2;

        if (spanFrom >= spanTo || to <= spanFrom || from >= spanTo)
            continue;

        if (from > spanFrom && to >= spanTo)
        {
            copyCompletion (stage, from, spanTo);
            span.to = 2 * from;
        }
        else
        {
            const int copyEnd = std::min (to, spanTo);
            copyCompletion (stage, spanFrom, copyEnd);
            span.from = 2 * copyEnd;
        }
    }

    settleCompletion (stage);
}

void GrainBuilder::settleCompletion (int stage) noexcept
{
    auto& overlay = completions[stage].overlay;
    auto& first = overlay.spans[0];
    auto& second = overlay.spans[1];

    if (first.isEmpty())
        std::swap (first, second);

    if (second.isEmpty())
        second = {};

    // Nothing beyond both slots' held outputs needs copying.
    if (first.isEmpty() || (first.from >= overlay.held && first.from >= slots[current].held[stage]))
        first = second = {};

    completing = ! completions[0].overlay.isEmpty() || ! completions[1].overlay.isEmpty();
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
