/*
 * Opens help windows; each stays in helpWindows until its closing callback removes it.
 */
#include "editor/PluginEditor.h"

void KavrelAudioProcessorEditor::showHelpWindow()
{
    helpWindows.add (new HelpWindow (*lookAndFeel, [this] (HelpWindow* closed) { helpWindows.removeObject (closed); }));
}
