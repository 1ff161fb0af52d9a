/*
 * Passes file drags over the window to fileDrop, and gives it callbacks for the window state it
 * needs.
 */
#include "editor/PluginEditor.h"

// The drop keeps its own state; the window only hands the framework's calls on.
bool KavrelAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return fileDrop.isInterestedInFileDrag (files);
}

void KavrelAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    fileDrop.filesDropped (files, x, y);
}

void KavrelAudioProcessorEditor::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    fileDrop.fileDragEnter (files, x, y);
}

void KavrelAudioProcessorEditor::fileDragExit (const juce::StringArray& files)
{
    fileDrop.fileDragExit (files);
}

FileDropImport::WindowState KavrelAudioProcessorEditor::fileDropWindowState()
{
    // Callbacks rather than values, so each call gives the track and loop active at that moment.
    // They capture this and must not be called after the window is gone.
    return { [this] { return getActiveTrackIdx(); }, [this] { return getActiveLoopIdx(); },
             [this] { markActiveTrackForRefresh (true); } };
}
