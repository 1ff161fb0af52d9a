#include "editor/PluginEditor.h"

bool KavrelAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray&) { return false; }

void KavrelAudioProcessorEditor::filesDropped (const juce::StringArray&, int, int) {}

void KavrelAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int) {}

void KavrelAudioProcessorEditor::fileDragExit (const juce::StringArray&) {}
