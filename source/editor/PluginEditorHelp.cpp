#include "editor/PluginEditor.h"

void KavrelAudioProcessorEditor::showHelpWindow()
{
    helpWindows.add (new HelpWindow ([this] (HelpWindow* closed) { helpWindows.removeObject (closed); }));
}
