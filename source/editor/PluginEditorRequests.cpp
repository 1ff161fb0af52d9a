#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

#include <cmath>

// Every request stores its argument first and then sets its bit; the timer takes the bit before
// it reads the argument, so a later request is seen on the next tick.

void KavrelAudioProcessorEditor::askToUpdatePlayHead (int position, bool reversed)
{
    playbackForward.store (reversed ? 0 : 1);
    playheadPosition.exchange (static_cast<float> (position));
    pendingRequests.fetch_or (UpdatePlayHead, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToCreateTrack() { pendingRequests.fetch_or (CreateTrack, std::memory_order_release); }

void KavrelAudioProcessorEditor::askToCreateMidiTrack()
{
    pendingRequests.fetch_or (CreateMidiTrack, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToChangeTrack (int trackIndex)
{
    changeTrackIndex.store (trackIndex);
    pendingRequests.fetch_or (ChangeTrack, std::memory_order_release);
}

// Removals are queued, not overwritten: two removals before a tick remove two strips.
void KavrelAudioProcessorEditor::askToRemoveTrack (int trackIndex)
{
    strips.queueTrackRemoval (trackIndex);
    pendingRequests.fetch_or (RemoveTrack, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToRemoveMidiTrack (int trackIndex)
{
    removeMidiTrackIndex.store (trackIndex);
    strips.queueMidiTrackRemoval (trackIndex);
    pendingRequests.fetch_or (RemoveMidiTrack, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToSelectMidiTrack (int trackIndex)
{
    selectMidiTrackIndex.store (trackIndex);
    pendingRequests.fetch_or (SelectMidiTrack, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToCreateLoop() { pendingRequests.fetch_or (CreateLoop, std::memory_order_release); }

void KavrelAudioProcessorEditor::askToChangeLoop (int trackIndex, int loopIndex)
{
    if (! juce::isPositiveAndBelow (trackIndex, loopChangeSlots) || loopIndex < 0)
        return;

    loopChanges[(size_t) trackIndex].store (loopIndex, std::memory_order_relaxed);
    pendingRequests.fetch_or (ChangeLoop, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToRemoveLoop() { pendingRequests.fetch_or (RemoveLoop, std::memory_order_release); }

void KavrelAudioProcessorEditor::askToToggleLayout()
{
    layoutToggles.fetch_add (1);
    pendingRequests.fetch_or (ToggleLayout, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToChangeLayer (int, int layerIndex)
{
    changeLayerIndex.exchange (layerIndex);
    pendingRequests.fetch_or (ChangeLayer, std::memory_order_release);
}

void KavrelAudioProcessorEditor::askToUpdatePlayState (int trackIndex)
{
    playStateTrackIndex.store (trackIndex);
    pendingRequests.fetch_or (UpdatePlayState, std::memory_order_release);
}

// The beat flash's position in beats of the denominator's note value, and whether the beat is
// the first of its bar, counted from the bar start the host position gives: the clock's quarter
// notes, as the metronome and the snap points count them.
void KavrelAudioProcessorEditor::askToUpdateHostPosition (int timeInSamples)
{
    const auto& context = *audioProcessor.context;
    const int numerator = context.numerator.load();
    const int denominator = context.denominator.load();
    const auto position = context.getHostPosition();

    const double quarters = context.quarterNotesAt (timeInSamples);
    hostBeatPosition.exchange (static_cast<float> (quarters * denominator * 0.25));

    const double reference = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;

    const double beatLength = 4.0 / denominator;
    float downbeat = 1.0f;

    if (beatLength > 0.0 && numerator >= 1)
    {
        const auto beat = static_cast<int> (std::floor ((quarters - reference) / beatLength + 0.5));
        downbeat = beat % numerator == 0 ? 1.0f : 0.0f;
    }

    clickWitness->downbeat.exchange (downbeat);
}
