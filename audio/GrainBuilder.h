#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <limits>

#include "HalfBandUpsampler.h"
#include "PageMemory.h"
#include "RetiredMemory.h"

// One of the slow engine's two rings and the grains rendered from it.
//
// A render up-samples the whole ring by 2 and by 4 (the second stage runs on the first's
// output). The up-sampler is an FIR, so an output depends only on a few dozen ring samples
// before it; instead of computing a whole grain at the render, the builder computes the
// outputs of the next grain a little at a time, as soon as the ring samples under them are
// final, into a slot of its own. The render then computes only what is left (the outputs
// over the samples written last) and swaps the slots.
//
// Every write to the ring is reported: one that lands under outputs already computed makes
// them be computed again, so whatever order the writes come in, a render gives exactly the
// up-sampled ring as it is at that moment. Samples never written since the ring was sized
// are zeros, and so are the outputs over them: those are not computed.
//
// A slot holds its outputs up to a point and zeros beyond it, zeros that its memory need
// not contain. The memory comes from PageMemory: each sizing takes a fresh ring, whose
// pages read as zeros, and keeps the slots when they are large enough, so sizing touches
// nothing in proportion to the length. Memory that is let go of is retired (RetiredMemory),
// for a thread that gives it back away from the audio thread (MemoryReleaseThread), or
// given back a piece at a time (releaseRetired), newest first: memory let go of soon after
// it was taken has few resident pages and goes quickly, while long-used memory waits its turn.
//
// A render that comes early (the cycle locked onto the grid mid-cycle) takes part of its
// grain from the other slot; that part is copied over a little at a time afterwards, ahead
// of the build that reuses the other slot, and read from there until then (Overlay). A
// render that comes while such copies are pending keeps the current slot and takes what it
// must from the other slot as well: what is pending stays there, the two joined where the
// other slot holds the grain in between, so that no render copies more than a few dozen
// outputs, however many come in a row.
class GrainBuilder
{
public:
    // indexZeroWrittenLast: the ring's index 0 is written on the call before each render
    // and the other samples in index order from 1 (ring A); otherwise the ring fills in
    // index order between renders (ring B).
    explicit GrainBuilder (bool indexZeroWrittenLast);

    // Sizes the ring for the given length, all zeros, and makes both grains the silent ring
    // up-sampled. Takes a fresh ring each time and new slots only when those held are too
    // small, then with room to grow; the memory let go of is retired, none given back here
    // unless the retired memory has no more room. Throws std::bad_alloc when the memory
    // cannot be had even with the retired memory given back, leaving the builder released.
    void allocate (int ringLength);

    // Retires all memory.
    void release() noexcept;

    // Gives back retired memory, newest first, for this budget (PageMemory::releaseSome's
    // cost: a resident page costs its size, one that is not a small share of it); while a
    // release thread serves it, only what that thread falls behind with.
    void releaseRetired (size_t budget) noexcept;
    size_t getRetiredBytes() const noexcept;

    // For a release thread to serve.
    RetiredMemory& getRetiredMemory() noexcept { return retired; }

    // Retired memory has room for the rings of this many sizings and twice as many slots,
    // so it never holds more than this many sizings can let go of. When more comes, the
    // newest of its kind that waits is given back at once.
    static constexpr int retiredSizings = 2;

    int getLength() const noexcept { return length; }
    float* getRingChannel (int channel) const noexcept { return ring.channels[channel] + ringPadding; }

    // Reports a write to the ring at index.
    void noteWrite (int index) noexcept;

    // Tells that the ring samples below index will not be written before the next render.
    void noteFinalBelow (int index) noexcept;

    // Computes part of the next grain when enough of it has become computable, and copies
    // part of what an early render left to copy.
    void work() noexcept;

    // Samples [from, to) of a grain.
    struct Span
    {
        int from = 0, to = 0;

        bool isEmpty() const noexcept { return from >= to; }

        // One comparison: spans never have from > to.
        bool contains (int index) const noexcept { return (unsigned) (index - from) < (unsigned) (to - from); }
    };

    // Spans of the current grain that are read from the other slot, whose samples from
    // `held` on are zeros; each span's start moves up as it is copied over. The second span
    // lies above the first, which is empty only when both are.
    struct Overlay
    {
        const float* channels[2] {};
        Span spans[2];
        int held = 0;

        bool isEmpty() const noexcept { return spans[0].isEmpty(); }
        bool contains (int index) const noexcept { return spans[0].contains (index) | spans[1].contains (index); }
    };

    // A grain: 2 channels of factor × length samples, of which those from `held` on are
    // zeros whatever the block's memory holds, but for those under the overlay.
    struct Grain
    {
        juce::dsp::AudioBlock<float> block;
        int held = 0;
        const Overlay* overlay = nullptr;
    };

    // One sample of a grain.
    static float sampleOf (const juce::dsp::AudioBlock<float>& block, int held, const Overlay* overlay,
                           int channel, int index) noexcept
    {
        if (overlay != nullptr && overlay->contains (index))
            return index < overlay->held ? overlay->channels[channel][index] : 0.0f;

        return index < held ? block.getChannelPointer ((size_t) channel)[index] : 0.0f;
    }

    // Completes the next grain from the ring as it is, makes it the current one and
    // returns it up-sampled by factor (2 or 4).
    Grain render (int factor) noexcept;

    // Shorter rings are up-sampled whole at each render.
    static constexpr int shortestProgressiveLength = 256;

    // The room to grow that an allocation takes never goes beyond this length.
    static constexpr int largestLength = 1 << 20;

private:
    // Two channels, each starting with zeros: the ring then holds its n samples, a grain
    // slot the first stage's 2n outputs and then the second stage's 4n.
    struct Storage
    {
        PageMemory memory;
        float* channels[2] {};
    };

    // A grain slot; for each stage, its outputs from held[stage] on (counted in samples of
    // the stage's output) are zeros.
    struct Slot
    {
        Storage storage;
        int held[2] {};
    };

    // What early renders left to copy, for one stage: the current slot's outputs under the
    // overlay's spans come from the other slot (the one the build reuses), whose outputs the
    // overlay points at. Over the inputs [renderTime, validBelow) and from validFrom on, the
    // other slot holds the current grain's outputs or ones the build has computed since
    // the render, exact for the ring as it was then; the spans lie within them.
    struct Completion
    {
        Overlay overlay;
        int validBelow = 0, validFrom = std::numeric_limits<int>::max();
    };

    float* stageOutput (const Slot& slot, int stage, int channel) const noexcept
    {
        return slot.storage.channels[channel] + slotPadding + (stage == 0 ? 0 : 2 * length);
    }

    void fill (int stage, Slot& target, int from, int to, bool materialiseZeros) noexcept;
    void holdZerosUpTo (Slot& target, int stage, int end) noexcept;
    bool outputsAreSilent (int stage, int from, int to) const noexcept;
    bool ringIsSilent (int from, int to) const noexcept;
    int firstWrittenIndex (int from, int to) const noexcept;
    void resetProgress() noexcept;
    void retire (Storage& storage, bool isRing) noexcept;
    void releaseAllRetired() noexcept;

    void startCompletion (int stage, int from, int stale) noexcept;
    void mergeCompletion (int stage, int stale, int freshEnd) noexcept;
    void computeSecondStage (int from, int to) noexcept;
    void copyCompletion (int stage, int from, int to) noexcept;
    void completeBelow (int stage, int end) noexcept;
    void keepOutOfCompletion (int stage, int from, int to) noexcept;
    void settleCompletion (int stage) noexcept;

    static constexpr int ringPadding = 64;
    static constexpr int slotPadding = 32;
    static constexpr int batch = 32;
    static constexpr int largestStep = 64;
    static constexpr int completionStep = 16;

    const HalfBandUpsampler firstStage { 0 }, secondStage { 1 };
    const bool indexZeroLast;

    int capacity = 0;
    int length = 0;
    bool progressive = false;
    Storage ring;
    uint64_t* writtenFlags = nullptr;   // a bit per ring sample, after the ring's channels
    int unwrittenCount = 0;
    int lowestWritten = 0;
    Slot slots[2];
    int current = 0;
    Completion completions[2];
    bool completing = false;    // either completion has inputs left to copy

    // Memory let go of and not yet given back.
    RetiredMemory retired { retiredSizings, 2 * retiredSizings };

    // Progress on the grain in slots[1 - current]. The first-stage outputs of inputs
    // [firstRenderTime, firstDone) and the second-stage outputs of inputs
    // [secondRenderTime, secondDone) are computed and still exact; below the RenderTime
    // limits, outputs depend on ring A's index 0 and are left to the render. Ring samples
    // [streamStart, available) are final, or known zeros taken as final until written.
    int firstRenderTime = 0, secondRenderTime = 0, streamStart = 0;
    int firstDone = 0, secondDone = 0, available = 0;
    int lastWrite = -1;        // highest ring index written since the last render
    int gapBlocker = -1;       // a written index at or above `available`, once found

    JUCE_DECLARE_NON_COPYABLE (GrainBuilder)
};
