/*
 * Turns presses and drags in the window into one of three things: a slider chosen for MIDI
 * mapping, a track or loop selection, or a loop dragged out as a file. A press in map mode that
 * finds no mapped slider still selects a strip. Selection goes through makeTrackActive, which
 * informs both the engine and the strips; loopDragActive keeps one gesture from starting several
 * drags.
 */
#include "editor/PluginEditor.h"

#include "engine/CaughtFailure.h"
#include "engine/PluginProcessor.h"

namespace
{
    bool isInside (const juce::Component* component, const juce::Component& area)
    {
        return component == &area || area.isParentOf (component);
    }
}

//==============================================================================
void KavrelAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    try
    {
        if (midiLearnController.mapModeActive && ! midiLearnController.sliderActions.empty())
        {
            // The slider is sought as the direct parent of the pressed component. Any other parent
            // gives null, and the press goes on to strip selection.
            auto* slider = dynamic_cast<juce::Slider*> (event.eventComponent != nullptr
                                                            ? event.eventComponent->getParentComponent()
                                                            : nullptr);

            if (const auto found = midiLearnController.sliderActions.find (slider);
                found != midiLearnController.sliderActions.end())
            {
                // A highlighted button is let go first, so that only one control is the mapping
                // target. The action and the zeroed count are set before waitingForMidi is raised.
                CustomButton::midiLearnHighlightedButton = nullptr;
                midiLearnController.selectedSlider = slider;
                audioProcessor.pendingMapping.action = found->second;
                audioProcessor.pendingMessageCount = 0;
                audioProcessor.waitingForMidi = 1;
                onMidiLearnRepaintNeeded();
                return;
            }
        }

        selectStripUnder (event);
    }
    catch (...)
    {
        // Logged here so that the exception does not travel on into the framework's event
        // handling.
        if (audioProcessor.context != nullptr)
            audioProcessor.context->logMessage ("A mouse press on the window failed: " + describeCaughtFailure());
    }
}

void KavrelAudioProcessorEditor::selectStripUnder (const juce::MouseEvent& event)
{
    for (auto* strip : strips.trackComponents)
    {
        // Tiles are tried before their strip: a press on a tile inside the strip would match the
        // strip as well, and the loop choice would be lost.
        for (auto* tile : strip->loops)
        {
            if (! isInside (event.eventComponent, *tile))
                continue;

            makeTrackActive (strip->index);

            // The host takes normalised values, hence convertTo0to1. The track is made active
            // first, then the loop is chosen.
            if (auto* parameter = valueTreeState.getParameter ("loopSelect"))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) tile->loopIndex));

            return;
        }

        if (isInside (event.eventComponent, *strip))
        {
            makeTrackActive (strip->index);
            return;
        }
    }
}

// The strips show the new active track at once; the engine follows at the end of a block.
void KavrelAudioProcessorEditor::makeTrackActive (int trackIndex)
{
    const auto* active = activeStrip();

    // Pressing the active strip again does nothing, unless a MIDI track is selected; then the
    // press must go through to bring the selection back to the audio track.
    if (active != nullptr && active->index == trackIndex && strips.selectedMidiTrackIndex < 0)
        return;

    audioProcessor.askTrackChange (trackIndex);
    changeTrackIndex.store (trackIndex);
    strips.doChangeTrack (trackIndex);
}

//==============================================================================
void KavrelAudioProcessorEditor::mouseDrag (const juce::MouseEvent& event)
{
    try
    {
        // The framework calls this repeatedly during one gesture; the flag lets only the first
        // call past the threshold start a drag.
        if (! loopDragActive && juce::roundToInt (event.getDistanceFromDragStart()) >= loopDragThreshold)
            dragLoopOut (event);
    }
    catch (...)
    {
        if (audioProcessor.context != nullptr)
            audioProcessor.context->logMessage ("A mouse action on the window failed: " + describeCaughtFailure());
    }
}

// A drag from the strip itself takes the loop the strip shows. The framework gives no completion
// call for a drag that did not start, so the flag is set only for one that did.
void KavrelAudioProcessorEditor::dragLoopOut (const juce::MouseEvent& event)
{
    const auto* parent = event.eventComponent != nullptr ? event.eventComponent->getParentComponent() : nullptr;

    for (auto* strip : strips.trackComponents)
    {
        const LoopComponent* tile = nullptr;

        // Only direct children of a strip or tile count here, unlike the press, which accepts any
        // depth.
        if (parent == strip)
            tile = strip->loops[strip->activeLoop];
        else
            for (auto* candidate : strip->loops)
                if (parent == candidate)
                    tile = candidate;

        if (tile == nullptr)
            continue;

        const auto path = projectManager.saveBufferFromLoop (strip->index, tile->loopIndex);

        // No file was written, so there is nothing to drag.
        if (path.isEmpty())
            return;

        // Set before the call, so that a completion arriving during it is not overwritten. The
        // safe pointer covers a window closed while the drag is still running, and the false
        // argument lets the target copy the file but not move it.
        loopDragActive = true;
        juce::Component::SafePointer<KavrelAudioProcessorEditor> editor (this);
        const auto started = performExternalDragDropOfFiles ({ path }, false, this, [editor]
        {
            if (editor != nullptr)
                editor->loopDragActive = false;
        });

        if (! started)
            loopDragActive = false;

        return;
    }
}
