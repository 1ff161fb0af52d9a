#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

// Defined beside the window so that the engine itself depends on no part of it. The engine
// notifies only once the window is whole.
juce::AudioProcessorEditor* KavrelAudioProcessor::createEditor()
{
    auto* editor = new KavrelAudioProcessorEditor (*this, parameters);
    editorOpen.store (true);
    return editor;
}
