#include "engine/PluginProcessor.h"

void KavrelAudioProcessor::prepareToPlay (double, int) {}
void KavrelAudioProcessor::releaseResources() {}
const juce::String KavrelAudioProcessor::getName() const { return "Kavrel"; }
double KavrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KavrelAudioProcessor::acceptsMidi() const { return true; }
bool KavrelAudioProcessor::producesMidi() const { return true; }
bool KavrelAudioProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* KavrelAudioProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool KavrelAudioProcessor::hasEditor() const { return true; }
int KavrelAudioProcessor::getNumPrograms() { return 1; }
int KavrelAudioProcessor::getCurrentProgram() { return 0; }
void KavrelAudioProcessor::setCurrentProgram (int) {}
const juce::String KavrelAudioProcessor::getProgramName (int) { return {}; }
void KavrelAudioProcessor::changeProgramName (int, const juce::String&) {}
