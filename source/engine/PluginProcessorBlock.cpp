#include "engine/PluginProcessor.h"

// The block so far: the device input passes through in place, and output channels
// without an input channel are silenced so they carry no stale data.
void KavrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples == 0)
        return;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);
}
