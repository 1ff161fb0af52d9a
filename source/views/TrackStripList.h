#pragma once

#include "views/MidiTrackComponent.h"
#include "views/OpenGLRenderLoop.h"
#include "views/TrackComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <utility>
#include <functional>
#include <memory>
#include <vector>

class TrackGroup;

class KavrelAudioProcessor;
class MidiTrack;

// The track area's strips as the editor holds them: it builds, lays out, renumbers and removes
// the audio and MIDI strips with their loop tiles, keeps every thumbnail's render-list entry, and
// brings engine and strips back to one empty track. Message thread, except the two queue calls.
class TrackStripList
{
public:
    TrackStripList (KavrelAudioProcessor& processor, OpenGLRenderLoop& renderLoop);
    ~TrackStripList();

    // One strip per audio and per MIDI track the engine holds now.
    void createStripsForExistingTracks();
    // Builds the strip of audio track `index`, or rebuilds the tiles of the strip already there.
    void doCreateTrack (int index);
    void doCreateMidiTrack (int index);
    void updateTrackBounds();
    // Lays out and copies every track's group name and colour into its strip.
    void makeTracks();
    // A tile for the newest loop of the active track, when its strip has fewer tiles than loops.
    void addLoopTileToActiveStrip();

    void doChangeTrack (int trackIndex);
    void selectMidiStrip (int midiTrackIndex);

    // Any thread, never waiting longer than a short lock: every request is kept, in order, so two
    // removals between two ticks remove two strips. -1 rebuilds every strip.
    void queueTrackRemoval (int trackIndex);
    void queueMidiTrackRemoval (int midiTrackIndex);
    // Carry the queued removals out; the active strip is never removed.
    void doRemoveTrack();
    void doRemoveMidiTrack();
    // Removes the active strip's tiles that have no loop any more, from the end.
    void doRemoveLoop();
    // No tile or strip thumbnail draws or follows a loop its track no longer holds: a removed
    // loop may be freed.
    bool pointsOnlyToLiveLoops() const;

    // One audio track with one cleared loop, no MIDI track, ten new groups, while no audio block
    // runs; the strips follow.
    void totalReset();

    // Set by the editor.
    std::shared_ptr<juce::OpenGLContext> openGLContext;
    juce::MouseListener* stripMouseListener = nullptr;
    juce::Viewport* trackViewport = nullptr;
    juce::Array<juce::Colour> groupColours;

    // Before a track, MIDI track or group whose effect chain may be shown is deleted.
    std::function<void()> onBeforeChainOwnerDeleted;
    // The piano roll shows this MIDI track from now on; null when it shows none.
    std::function<void (MidiTrack*)> onPianoRollTrackChanged;
    std::function<void (const juce::String&)> onTrackReadoutChanged;
    std::function<void (const juce::String&)> onLoopReadoutChanged;
    std::function<void (const juce::String&)> onActiveGroupNameChanged;
    std::function<void()> onGroupSelectorReset;
    std::function<void()> onLoopViewCleared;
    std::function<void()> onProjectChanged;

    juce::Component stripContainer;
    juce::OwnedArray<TrackComponent> trackComponents;
    juce::OwnedArray<MidiTrackComponent> midiTrackComponents;
    bool horizontalLayout = true;
    int tracksPerRow = 4;
    int activeTrackIndex = 0;
    int selectedMidiTrackIndex = -1;
    bool tracksNeedRepaint = false;

private:
    class RemovalQueue
    {
    public:
        // False when the queue was full: the request is lost and the strips need rebuilding.
        bool push (int index);
        std::vector<int> takeAll();
        bool takeOverflow();

    private:
        juce::SpinLock lock;
        std::array<int, 64> entries {};
        int count = 0;
        bool overflowed = false;
    };

    Track* audioTrackAt (int index) const;
    MidiTrack* midiTrackAt (int index) const;
    void connectThumbnail (OpenGLAudioThumbnail& thumbnail, Loop* loop);
    Loop* currentLoopOf (const Track& track) const;
    void showLoop (OpenGLAudioThumbnail& thumbnail, Loop* loop);
    void rebuildTiles (TrackComponent& strip, Track& track);
    void buildStrip (Track& track);
    void selectCurrentLoopTile (TrackComponent& strip);
    void removeStripViews (TrackComponent& strip);
    void removeStripAt (int position);
    void removeAllStrips();
    void rebuildAllStrips();
    void removeTrackStrip (int trackIndex);
    void removeMidiStrip (int midiTrackIndex);
    void clearMidiSelection();
    void removeAllMidiStrips();
    void stopEveryTrack();
    void removeOtherTracks();
    void removeLoopsOfFirstTrack();
    void notify (const std::function<void()>& callback) const;
    // Under the lock of the tracks, where group memberships change: pointers only.
    const TrackGroup* groupOf (const Track* track) const;
    const TrackGroup* groupOf (const MidiTrack* track) const;
    juce::String describeGroup (const TrackGroup* group, juce::Colour& colour) const;
    juce::Colour colourOfGroup (int groupIndex) const;

    KavrelAudioProcessor& processor;
    OpenGLRenderLoop& renderLoop;
    RemovalQueue trackRemovals, midiTrackRemovals;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackStripList)
};
