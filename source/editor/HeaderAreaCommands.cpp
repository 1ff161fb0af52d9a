#include "editor/HeaderArea.h"

#include "editor/CommandIds.h"
#include "editor/PluginEditor.h"
#include "editor/SettingsPage.h"
#include "editor/UserGuide.h"
#include "engine/PluginProcessor.h"
#include "engine/TempoAndPitchSteps.h"

#include <cmath>

// What each command does. Every command acts through the same paths as the window's own
// controls: a transport button toggled or clicked, a command parameter changed once with host
// notification, or a value the audio thread reads at its next block.
namespace HeaderCommands
{
    using Editor = KavrelAudioProcessorEditor;

    TransportControlArea& transportOf (Editor& editor)
    {
        return editor.infoAndControlArea->controlArea.buttonControlArea.transportControlArea;
    }

    // The button's listeners, its parameter attachment among them, have run when this returns.
    void toggleWithNotification (juce::Button& button)
    {
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    }

    // Handled later through the message queue, like a mouse click; a disabled button ignores it.
    void triggerClickOf (juce::Button& button)
    {
        button.triggerClick();
    }

    // The engine takes every change of a command parameter, up or down, as one request, as it
    // takes a panel button's click: the command writes the other value once.
    void requestOnce (Editor& editor, const juce::String& parameterID)
    {
        if (auto* parameter = editor.valueTreeState.getParameter (parameterID))
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
    }

    void record (Editor& editor)
    {
        toggleWithNotification (transportOf (editor).recordButton);
        editor.projectManager.hasUnsavedChanges = true;
        editor.clearInputView();
    }

    void playOrStop (Editor& editor)
    {
        toggleWithNotification (transportOf (editor).playButton);
        // The button's handler has done this already unless MIDI learn held the click back.
        editor.togglePlay();
    }

    // The shown direction flips exactly once, whether or not the panel's handler took the click.
    void reverse (Editor& editor)
    {
        const auto before = editor.playbackForward.load();
        toggleWithNotification (transportOf (editor).reverseButton);

        if (editor.playbackForward.load() == before)
            editor.playbackForward.store (before == 1 ? 0 : 1);
    }

    // A save refused while the tracks play opens nothing; the info line says why.
    void save (Editor& editor)
    {
        juce::Component::SafePointer<Editor> window (&editor);
        editor.projectManager.saveProject ([window] (ProjectManager::SaveOutcome outcome) {
            if (outcome == ProjectManager::SaveOutcome::refused && window != nullptr)
                window->showNotice ("Not saved while a track plays: stop the tracks first (Esc stops all).");
        });
    }

    void saveAs (Editor& editor)
    {
        editor.projectManager.needsSaveAs = true;
        save (editor);
    }

    int latencyInMilliseconds (const KavrelContext& context)
    {
        const auto sampleRate = context.sampleRate.load();

        if (sampleRate <= 0)
            return 0;

        // std::round takes halves away from zero.
        return (int) std::round ((float) context.latencySamples.load() / ((float) sampleRate * 0.001f));
    }

    int bounceModeOf (Editor& editor)
    {
        auto* value = editor.valueTreeState.getRawParameterValue ("bounceMode");
        return value != nullptr ? (int) value->load() : 0;
    }

    // A fresh page with the current values replaces any page shown before.
    void showSettings (Editor& editor)
    {
        const auto& context = *editor.audioProcessor.context;
        editor.settingsPage = std::make_shared<SettingsPage> (
            context.postMixMonitoring.load(), context.loggingOn.load(), context.maxUndo.load(), editor.strips.tracksPerRow,
            latencyInMilliseconds (context), context.visibleLayers.load(), context.themeId.load(), bounceModeOf (editor));

        auto& page = *editor.settingsPage;
        page.addListener (&editor);
        page.setLookAndFeel (&editor.getLookAndFeel());
        // Close keeps working while MIDI learn takes the other buttons' clicks.
        page.closeButton.excludedFromMidiLearn = true;
        editor.addAndMakeVisible (page);
        editor.resized();
    }

    // A panel that opens on a group's chain, or on none, follows the group selector; one that
    // shows a track's or the master chain keeps it.
    void toggleEffectsPanel (Editor& editor)
    {
        auto* panel = editor.pluginChainEditor.get();

        if (panel == nullptr)
            return;

        const bool opening = ! panel->isVisible();
        panel->setVisible (opening);

        if (opening && (panel->target == EffectChainTarget::group || panel->target == EffectChainTarget::none)
            && editor.audioProcessor.selectedGroup != panel->group)
        {
            const auto& context = *editor.audioProcessor.context;
            panel->setGroup (editor.audioProcessor.selectedGroup, (double) context.sampleRate.load(),
                             context.blockSize.load());
        }

        editor.resized();
    }

    void toggleLayout (Editor& editor)
    {
        const bool horizontal = ! editor.isHorizontalLayout();
        editor.setHorizontalLayout (horizontal);

        auto& global = editor.infoAndControlArea->controlArea.buttonControlArea.globalControlArea;
        global.layoutRowsButton.setToggleState (horizontal, juce::dontSendNotification);
        global.layoutColumnsButton.setToggleState (! horizontal, juce::dontSendNotification);
        editor.relayoutTracks();
    }

    void stepTempo (Editor& editor, bool up)
    {
        auto& bpm = editor.audioProcessor.context->bpm;
        bpm.store (TempoAndPitchSteps::steppedTempo (bpm.load(), up), std::memory_order_relaxed);
    }

    // Only the active audio track, not the rest of its group.
    void stepPitch (Editor& editor, bool up)
    {
        auto& processor = editor.audioProcessor;
        const juce::ScopedLock lock (processor.tracks.getLock());

        if (auto* track = processor.publishedActiveTrack.load())
            track->pitchScale.store (TempoAndPitchSteps::steppedPitchScale (track->pitchScale.load(), up),
                                     std::memory_order_relaxed);
    }

    // A guide that cannot be shown, at once or once no browser took it, is reported in the info line.
    void openUserGuide (Editor& editor)
    {
        juce::Component::SafePointer<Editor> window (&editor);
        const auto tell = [window] (const juce::String& problem) {
            if (window != nullptr)
                window->showNotice (problem);
        };

        if (const auto result = editor.headerArea.userGuide.writeAndOpen (tell); result.failed())
            tell (result.getErrorMessage());
    }

    void run (Editor& editor, juce::CommandID command)
    {
        auto& transport = transportOf (editor);

        switch (command)
        {
            case CommandIds::newProject: editor.projectManager.createNewProject(); break;
            case CommandIds::openProject: editor.projectManager.askUserToOpenFile(); break;
            case CommandIds::saveProject: save (editor); break;
            case CommandIds::saveProjectAs: saveAs (editor); break;
            case CommandIds::showSettings: showSettings (editor); break;
            case CommandIds::toggleEffectsPanel: toggleEffectsPanel (editor); break;
            case CommandIds::toggleLayout: toggleLayout (editor); break;
            case CommandIds::record: record (editor); break;
            case CommandIds::playStop: playOrStop (editor); break;
            case CommandIds::stop: triggerClickOf (transport.stopButton); break;
            case CommandIds::clearTrack: triggerClickOf (transport.clearButton); break;
            case CommandIds::reverse: reverse (editor); break;
            case CommandIds::mute: toggleWithNotification (transport.muteButton); break;
            case CommandIds::solo: toggleWithNotification (transport.soloButton); break;
            case CommandIds::monitor: toggleWithNotification (transport.monitoringButton); break;
            case CommandIds::bounce: triggerClickOf (transport.bounceButton); break;
            case CommandIds::undo: requestOnce (editor, "undo"); break;
            case CommandIds::redo: requestOnce (editor, "redo"); break;
            case CommandIds::startAll: requestOnce (editor, "startAll"); break;
            case CommandIds::stopAll: requestOnce (editor, "stopAll"); break;
            case CommandIds::pauseAll: requestOnce (editor, "pauseAll"); break;
            case CommandIds::muteAll: requestOnce (editor, "muteAll"); break;
            case CommandIds::clearAll: requestOnce (editor, "resetAll"); break;
            case CommandIds::nextTrack: requestOnce (editor, "nextTrack"); break;
            case CommandIds::previousTrack: requestOnce (editor, "previousTrack"); break;
            case CommandIds::nextLoop: requestOnce (editor, "nextLoop"); break;
            case CommandIds::previousLoop: requestOnce (editor, "previousLoop"); break;
            case CommandIds::newAudioTrack: requestOnce (editor, "newTrack"); break;
            case CommandIds::newMidiTrack: requestOnce (editor, "newMidiTrack"); break;
            case CommandIds::tempoUp: stepTempo (editor, true); break;
            case CommandIds::tempoDown: stepTempo (editor, false); break;
            case CommandIds::pitchUp: stepPitch (editor, true); break;
            case CommandIds::pitchDown: stepPitch (editor, false); break;
            case CommandIds::showKeyboardShortcuts: editor.showHelpWindow(); break;
            case CommandIds::openUserGuide: openUserGuide (editor); break;
            default: break;
        }
    }
}

// Every id counts as handled, also one outside the table, which does nothing.
bool HeaderArea::perform (const InvocationInfo& info)
{
    if (editor != nullptr)
        HeaderCommands::run (*editor, info.commandID);

    return true;
}
