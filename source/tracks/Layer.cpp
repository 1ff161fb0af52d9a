#include "tracks/Layer.h"

#include <algorithm>

Layer::Layer (int numChannels, int numSamples)
    : buffer (std::make_shared<juce::AudioBuffer<float>> (std::max (0, numChannels), std::max (0, numSamples)))
{
    // Writing the zeros also touches every page here, on the thread that makes the layer.
    buffer->clear();
}

void Layer::makeVisualizationBuffer (int length)
{
    // A layer without audio, or a length below 1, keeps the waveform it has.
    const auto audio = bufferCopy();

    if (audio == nullptr || audio->getNumChannels() < 1 || audio->getNumSamples() < 1 || length < 1)
        return;

    const auto span = std::min (length, audio->getNumSamples());
    const auto* samples = audio->getReadPointer (0);
    Waveform::Points picture;

    // trunc (i / 1000 * s) in exact integer arithmetic: in single precision 251 / 1000 * 2000
    // truncates to 501.
    for (int point = 0; point < visualizationPoints; ++point)
    {
        const auto position = static_cast<int> (static_cast<juce::int64> (point) * span / visualizationPoints);
        picture[(size_t) point] = samples[std::min (position, span - 1)];
    }

    visualizationBuffer.publish (picture.data());
}

int Layer::getDataSizeInSamples() const
{
    return buffer != nullptr ? buffer->getNumSamples() : 0;
}

void Layer::setBuffer (std::shared_ptr<juce::AudioBuffer<float>> replacement)
{
    std::atomic_store (&buffer, std::move (replacement));
}

std::shared_ptr<juce::AudioBuffer<float>> Layer::bufferCopy() const
{
    return std::atomic_load (&buffer);
}
