#pragma once

#include "core/PluginSlot.h"
#include "tracks/MidiLayer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

class KavrelAudioProcessor;
class KavrelContext;
class Loop;
class MidiLoop;
class MidiTrack;
class Track;

// Rebuilds the session from a project description: audio tracks with their loops, layers,
// parameters and chains, the groups, the MIDI tracks with their notes, and the master chain.
// It runs once, right after the total reset, while the audio callback is held off the tracks.
//
// The description comes from outside: an index only ever names an existing element or the next
// one, layer files are looked up by their own name inside the unpacked folder and nowhere else,
// and whatever is left out is listed in getProblems().
class TrackLoader
{
public:
    TrackLoader (juce::OwnedArray<Track, juce::CriticalSection>& tracks, std::shared_ptr<KavrelContext> context,
                 KavrelAudioProcessor* processor, const juce::File& layerFolder);

    void loadFromValueTree (juce::ValueTree* tree);

    const juce::StringArray& getProblems() const { return problems; }

    // The plain file name a layer's stored "file" names: its last part, whether the description
    // stores a name or (written by older versions) a full path.
    static juce::String layerFileName (const juce::String& storedPath);
    // The plain names of every layer file the description's audio tracks name.
    static juce::StringArray layerFileNames (const juce::ValueTree& project);

    // Layer memory a project may take, in bytes: half the machine's memory.
    static juce::int64 layerMemoryBudget();

private:
    void loadTrack (const juce::ValueTree& element);
    bool loadLoop (Track& track, const juce::ValueTree& element, int trackNumber, std::set<int>& loopsSeen);
    // False when the layer's "file" is empty: the rest of the track is not read.
    bool loadLayer (Loop& loop, const juce::ValueTree& element, const juce::String& where);
    void adoptParameters (Track& track, const juce::ValueTree& params);
    void restoreChain (const juce::ValueTree& chain, std::vector<PluginSlot>& slots, std::atomic<bool>* busy,
                       const juce::String& owner);
    void loadGroups (const juce::ValueTree& groups);
    void loadMidiTrack (const juce::ValueTree& element);
    void loadMidiLoop (MidiTrack& track, const juce::ValueTree& element, int trackNumber, std::set<int>& loopsSeen);
    // A MIDI layer as read from the file; `made` is a new layer for the end of the list.
    struct LoadedMidiLayer
    {
        int index = 0;
        int lengthInSamples = 0;
        std::vector<MidiNote> notes;
        std::shared_ptr<MidiLayer> made;
    };
    static int fresh (const std::vector<LoadedMidiLayer>& loaded);
    void readMidiLayer (const juce::ValueTree& element, int loopDuration, int layersSoFar, const juce::String& where,
                        std::set<int>& layersSeen, std::vector<LoadedMidiLayer>& loaded);
    static void placeMidiLayer (MidiLoop& loop, LoadedMidiLayer& loaded);
    // False, with the problem reported, for an index that is missing, negative or seen before.
    bool isNewIndex (int index, std::set<int>& seen, const juce::String& what);
    void finish();

    juce::File findLayerFile (const juce::String& storedPath) const;
    void report (const juce::String& problem);

    juce::OwnedArray<Track, juce::CriticalSection>& tracks;
    std::shared_ptr<KavrelContext> context;
    KavrelAudioProcessor* processor;
    const juce::File layerFolder;
    juce::StringArray problems;
    std::set<int> tracksSeen, midiTracksSeen;
    juce::int64 layerBytesLeft = 0;
    bool activeTrackParametersChanged = false;
};
