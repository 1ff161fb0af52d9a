#pragma once

#include "core/PluginSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class Track;
class MidiTrack;

// One of the ten groups "A" to "J": its member tracks (not owned), its bus and its chain.
// The member lists change only under the audio-track array's lock, under which the audio
// callback reads them.
class TrackGroup
{
public:
    TrackGroup (int groupIndex, const juce::String& groupName);

    // Pointer identity over the audio members only.
    bool Contains (const Track* track) const;

    std::vector<Track*> members;
    int index;
    juce::String name;
    std::vector<MidiTrack*> midiMembers;
    // Made by prepareToPlay; until then the members play into the main mix.
    std::unique_ptr<juce::AudioBuffer<float>> busBuffer;
    juce::MidiBuffer midiBuffer;
    std::atomic<float> gain { 1.0f };
    // -1 left to 1 right.
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> mute { false };
    std::atomic<bool> solo { false };
    // The bus ramps from the gain reached in the previous block.
    double lastGain = 1.0;
    bool hasSignal = false;
    std::vector<PluginSlot> pluginChain;
    std::atomic<bool> chainBusy { false };
};
