#include "engine/PluginProcessor.h"

KavrelAudioProcessor::KavrelAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, nullptr, "KavrelState", createParameterLayout())
{
    context = std::make_shared<KavrelContext>();
}

KavrelAudioProcessor::~KavrelAudioProcessor() = default;

void KavrelAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void KavrelAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void KavrelAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KavrelAudioProcessor();
}
