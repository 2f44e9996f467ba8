/*
 * Every method takes the same mutex, so the transport can be set from one thread while another
 * reads and advances it.
 */
#include "HostPlayHead.h"

void HostPlayHead::setTransport (const Transport& newTransport)
{
    const std::lock_guard<std::mutex> guard (lock);
    transport = newTransport;
    // Setting a transport also undoes a setNoPosition.
    positionAvailable = true;
}

void HostPlayHead::setNoPosition()
{
    const std::lock_guard<std::mutex> guard (lock);
    positionAvailable = false;
}

bool HostPlayHead::hasPosition() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return positionAvailable;
}

HostPlayHead::Transport HostPlayHead::getTransport() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return transport;
}

void HostPlayHead::advance (int numSamples, double sampleRate)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Stopped or unavailable transports, and empty blocks, stay where they are.
    if (! positionAvailable || ! transport.playing || numSamples <= 0)
        return;

    // Wraps, as a host's counter does, rather than overflow.
    transport.timeInSamples = (juce::int64) ((juce::uint64) transport.timeInSamples + (juce::uint64) numSamples);

    // Beats move by seconds times beats per second. For example, 512 samples at 48 kHz and 120 bpm
    // add about 0.0213 quarter notes. A zero rate leaves ppq unchanged while samples still count.
    if (sampleRate > 0.0)
        transport.ppqPosition += (double) numSamples / sampleRate * transport.bpm / 60.0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostPlayHead::getPosition() const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (! positionAvailable)
        return {};

    PositionInfo info;
    info.setBpm (transport.bpm);
    info.setTimeSignature (TimeSignature { transport.numerator, transport.denominator });
    info.setPpqPosition (transport.ppqPosition);
    info.setTimeInSamples (transport.timeInSamples);
    info.setIsPlaying (transport.playing);
    return info;
}
