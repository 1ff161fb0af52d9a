#include "editor/PluginEditor.h"

void KavrelAudioProcessorEditor::buttonClicked (juce::Button*) {}

void KavrelAudioProcessorEditor::sliderValueChanged (juce::Slider*) {}

void KavrelAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*) {}

void KavrelAudioProcessorEditor::clicked (juce::Button*) {}

void KavrelAudioProcessorEditor::sliderChanged (juce::Slider*) {}

void KavrelAudioProcessorEditor::comboChanged (juce::ComboBox*) {}
