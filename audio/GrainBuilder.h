#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

#include "HalfBandUpsampler.h"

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
// are zeros, and so are the outputs over them.
//
// Memory is allocated only by allocate().
class GrainBuilder
{
public:
    // indexZeroWrittenLast: the ring's index 0 is written on the call before each render
    // and the other samples in index order from 1 (ring A); otherwise the ring fills in
    // index order between renders (ring B).
    explicit GrainBuilder (bool indexZeroWrittenLast);

    // Sizes the ring and both slots for the given length, all zeros; the current grain is
    // the up-sampled silent ring. Throws std::bad_alloc when the memory cannot be had,
    // leaving the builder released.
    void allocate (int ringLength);
    void release() noexcept;

    int getLength() const noexcept { return length; }
    float* getRingChannel (int channel) const noexcept { return ring.channels[channel] + ringPadding; }

    // Reports a write to the ring at index.
    void noteWrite (int index) noexcept;

    // Tells that the ring samples below index will not be written before the next render.
    void noteFinalBelow (int index) noexcept;

    // Computes part of the next grain when enough of it has become computable.
    void work() noexcept;

    // Completes the next grain from the ring as it is, makes it the current one and
    // returns it up-sampled by factor (2 or 4): 2 channels of factor × length samples.
    juce::dsp::AudioBlock<float> render (int factor) noexcept;

    // Shorter rings are up-sampled whole at each render.
    static constexpr int shortestProgressiveLength = 256;

private:
    // Two channels, each starting with zeros: the ring then holds its n samples, a grain
    // slot the first stage's 2n outputs and then the second stage's 4n.
    struct Storage
    {
        juce::HeapBlock<float, true> memory;
        float* channels[2] {};
    };

    float* firstStageOutput (const Storage& slot, int channel) const noexcept { return slot.channels[channel] + slotPadding; }
    float* secondStageOutput (const Storage& slot, int channel) const noexcept { return firstStageOutput (slot, channel) + 2 * length; }

    void fillFirstStage (Storage& target, int from, int to, const Storage* copySource) noexcept;
    void fillSecondStage (Storage& target, int from, int to, const Storage* copySource) noexcept;

    bool ringIsSilent (int from, int to) const noexcept;
    int firstWrittenIndex (int from, int to) const noexcept;
    void resetProgress() noexcept;

    static constexpr int ringPadding = 64;
    static constexpr int slotPadding = 32;
    static constexpr int batch = 32;
    static constexpr int largestStep = 64;

    const HalfBandUpsampler firstStage { 0 }, secondStage { 1 };
    const bool indexZeroLast;

    int length = 0;
    bool progressive = false;
    Storage ring;
    juce::HeapBlock<uint64_t, true> writtenFlags;
    int unwrittenCount = 0;
    Storage slots[2];
    int current = 0;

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
