#pragma once

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The app's one window: JUCE's standalone window around the editor, which never shows less
// than the editor's smallest size. It tells a window manager that smallest size; without one, a
// size forced on the window from outside reaches it as it stands, and JUCE's own window keeps it
// when the editor's size does not change: this window takes back at once whatever would clip
// the editor.
class KavrelStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    KavrelStandaloneWindow (const juce::String& title, juce::PropertySet* settings);

    // The smallest window that shows the editor whole at its smallest size (empty before the
    // editor exists).
    juce::Rectangle<int> smallestWholeSize();

    void resized() override;
    void moved() override;
    void paint (juce::Graphics&) override;

private:
    void keepEditorWhole();
    void publishSmallestSize();

    // The native window whose first picture has been drawn.
    void* paintedWindow = nullptr;
};
