/*
 * Keeps the editor's audio and MIDI strips matched to the tracks the processor holds. Creation
 * looks a track up under the lock of its array, builds or refills the strip, hands audio
 * thumbnails to the render loop and then lays the strips out again. Removal has two steps: an
 * index is queued, and doRemoveTrack or doRemoveMidiTrack later empties the queue and drops the
 * strips. A strip's index has to equal its position in its array, so the strips behind a removed
 * one are renumbered and the active or selected index moves along with them.
 */
#include "views/TrackStripList.h"

#include "engine/PluginProcessor.h"
#include "views/TrackStripLayout.h"

#include <algorithm>

TrackStripList::TrackStripList (KavrelAudioProcessor& owner, OpenGLRenderLoop& loop)
    : processor (owner),
      renderLoop (loop)
{
}

// The views leave the render list before any strip is deleted.
TrackStripList::~TrackStripList()
{
    removeAllStrips();
    midiTrackComponents.clear();
}

// Lets callers fire a callback that may not have been set; callbacks that take an argument are
// tested where they are called.
void TrackStripList::notify (const std::function<void()>& callback) const
{
    if (callback)
        callback();
}

// Gives null for an index outside the array, which doCreateTrack relies on to ignore a track that
// is gone. The lock covers the lookup alone.
Track* TrackStripList::audioTrackAt (int index) const
{
    const juce::ScopedLock lock (processor.tracks.getLock());
    return processor.tracks[index];
}

MidiTrack* TrackStripList::midiTrackAt (int index) const
{
    const juce::ScopedLock lock (processor.midiTracks.getLock());
    return processor.midiTracks[index];
}

//==============================================================================
// The blocks move a track's current loop under the tracks lock and publish a loop's length.
Loop* TrackStripList::currentLoopOf (const Track& track) const
{
    const juce::ScopedLock lock (processor.tracks.getLock());
    return track.currentLoop;
}

// A null loop gives length 0, so the thumbnail has nothing to draw from. The length is stored only
// when it differs from the one already there, which spares a write when the same loop is shown
// again.
void TrackStripList::showLoop (OpenGLAudioThumbnail& thumbnail, Loop* loop)
{
    thumbnail.loop = loop;
    const auto length = loop != nullptr ? (float) loop->publishedLength.load (std::memory_order_relaxed) : 0.0f;

    if (thumbnail.totalLength.load() != length)
        thumbnail.totalLength = length;
}

// A tile's thumbnail was deactivated before it had the engine context; it takes the theme's
// inactive colours now, and the current loop's tile is activated afterwards.
void TrackStripList::connectThumbnail (OpenGLAudioThumbnail& thumbnail, Loop* loop)
{
    showLoop (thumbnail, loop);
    thumbnail.setContext (processor.context);
    thumbnail.deactivate();
    // Comes last, so that the render loop first meets the thumbnail with its loop, length and
    // context already in place.
    renderLoop.addReference (thumbnail);
}

// Does nothing for a strip without a track or a track without a current loop, which leaves the
// tile shown as active as it was.
void TrackStripList::selectCurrentLoopTile (TrackComponent& strip)
{
    if (auto* loop = strip.track != nullptr ? currentLoopOf (*strip.track) : nullptr)
        strip.selectLoopTile (loop->index);
}

//==============================================================================
void TrackStripList::createStripsForExistingTracks()
{
    // The count is taken in its own scope so that the lock is free again before doCreateTrack,
    // which takes it for itself.
    const auto audioCount = [this] {
        const juce::ScopedLock lock (processor.tracks.getLock());
        return processor.tracks.size();
    }();

    // Starts at the number of strips already there, so a repeated call adds just the missing ones:
    // with 2 strips and 5 tracks it creates 2, 3 and 4.
    for (int i = trackComponents.size(); i < audioCount; ++i)
        doCreateTrack (i);

    const auto midiCount = [this] {
        const juce::ScopedLock lock (processor.midiTracks.getLock());
        return processor.midiTracks.size();
    }();

    for (int k = midiTrackComponents.size(); k < midiCount; ++k)
        doCreateMidiTrack (k);
}

// Refills the strip at `index` if there is one, otherwise appends a new one. The new strip lands
// at the end whatever `index` says, so tracks have to be created in ascending order for strip and
// track positions to agree.
void TrackStripList::doCreateTrack (int index)
{
    auto* track = audioTrackAt (index);

    if (track == nullptr)
        return;

    if (auto* strip = trackComponents[index])
        rebuildTiles (*strip, *track);
    else
        buildStrip (*track);

    makeTracks();
}

void TrackStripList::rebuildTiles (TrackComponent& strip, Track& track)
{
    // Tiles go from the last to the first. Taking the thumbnail off the list and deleting its tile
    // happen under one hold of the list lock, so the render loop can't come between the two and
    // reach a deleted thumbnail.
    while (! strip.loops.isEmpty())
        renderLoop.withListLocked ([&strip, this] {
            renderLoop.removeReference (strip.loops.getLast()->thumbnail.get());
            strip.removeLoop();
        });

    for (int i = 0; i < track.loops.size(); ++i)
    {
        auto* loop = track.loops[i];
        // The tile keeps following this loop's own progress value, so the loop has to outlive the
        // tile; pointsOnlyToLiveLoops checks that relation.
        strip.addLoop (loop->progress);
        auto& thumbnail = *strip.loops.getLast()->thumbnail;
        thumbnail.openGLContext = openGLContext;
        connectThumbnail (thumbnail, loop);
    }

    showLoop (*strip.stripThumbnail, currentLoopOf (track));
    selectCurrentLoopTile (strip);
}

void TrackStripList::buildStrip (Track& track)
{
    std::vector<std::atomic<float>*> progress;

    for (int i = 0; i < track.loops.size(); ++i)
        progress.push_back (&track.loops[i]->progress);

    // The size is read before the strip is added, so it is the position the strip is about to
    // take: with 3 strips present the new one gets index 3.
    auto* strip = trackComponents.add (std::make_unique<TrackComponent> (trackComponents.size(), progress,
                                                                         horizontalLayout, &track));

    // The true makes the listener hear the mouse events of the strip's nested children as well,
    // such as its tiles and buttons.
    if (stripMouseListener != nullptr)
        strip->addMouseListener (stripMouseListener, true);

    strip->stripThumbnail->openGLContext = openGLContext;

    for (auto* tile : strip->loops)
        tile->thumbnail->openGLContext = openGLContext;

    stripContainer.addAndMakeVisible (*strip);
    strip->stripThumbnail->setContext (processor.context);
    // Without it the thumbnail keeps its dark panel in the light theme.
    strip->stripThumbnail->activate();
    renderLoop.addReference (*strip->stripThumbnail);

    // Each tile finds its loop by its own loopIndex rather than by its place in this iteration.
    for (auto* tile : strip->loops)
        connectThumbnail (*tile->thumbnail, track.loops[tile->loopIndex]);

    showLoop (*strip->stripThumbnail, currentLoopOf (track));
    selectCurrentLoopTile (*strip);
}

void TrackStripList::doCreateMidiTrack (int index)
{
    auto* track = midiTrackAt (index);

    if (track == nullptr)
        return;

    auto* strip = midiTrackComponents.add (std::make_unique<MidiTrackComponent> (midiTrackComponents.size(),
                                                                                 horizontalLayout, track));
    // The index is read from the strip at the click and not captured here, so a strip that
    // removeMidiStrip has renumbered still picks the right track.
    strip->onSelect = [this] (MidiTrackComponent& selected) { processor.selectMidiTrack (selected.index); };
    stripContainer.addAndMakeVisible (*strip);
    updateTrackBounds();
}

// Adds one tile, for the track's last loop, and only while the track has more loops than the strip
// has tiles. A call with nothing new to show therefore changes nothing and sends no project
// change.
void TrackStripList::addLoopTileToActiveStrip()
{
    auto* strip = trackComponents[activeTrackIndex];

    if (strip == nullptr || strip->track == nullptr || strip->track->loops.size() <= strip->loops.size())
        return;

    auto* loop = strip->track->loops.getLast();
    strip->addLoop (loop->progress);
    auto& thumbnail = *strip->loops.getLast()->thumbnail;
    thumbnail.openGLContext = openGLContext;
    connectThumbnail (thumbnail, loop);
    makeTracks();
    notify (onProjectChanged);
}

//==============================================================================
void TrackStripList::updateTrackBounds()
{
    std::vector<int> tileCounts;

    for (auto* strip : trackComponents)
        tileCounts.push_back (strip->loops.size());

    // The width inside the scroll bar as this layout leaves it: the bar shows only when the strips
    // are taller than the viewport, and the strips shown now may be taller or shorter.
    const auto placeIn = [&] (int width) {
        return TrackStripLayout::place (width, horizontalLayout, tracksPerRow, tileCounts, midiTrackComponents.size());
    };
    // The first try uses the full width. Heights don't depend on the width, so the second try
    // can't undo the need for the bar. In rows, 6 audio strips and no MIDI strips need 55 * 6 + 10
    // = 340 px; in a viewport 300 high and 800 wide with a bar of 8, they are placed again for a
    // width of 792 and become 782 wide.
    auto placement = placeIn (trackViewport != nullptr ? trackViewport->getWidth() : stripContainer.getWidth());

    if (trackViewport != nullptr && placement.containerHeight > trackViewport->getHeight())
        placement = placeIn (juce::jmax (0, trackViewport->getWidth() - trackViewport->getScrollBarThickness()));

    const auto area = trackViewport != nullptr ? trackViewport->getBounds() : stripContainer.getBounds();
    // The container keeps the full width even when the strips were placed for the narrower one;
    // its height is what makes the viewport scroll.
    stripContainer.setBounds (area.getX(), area.getY(), area.getWidth(), placement.containerHeight);

    for (int i = 0; i < trackComponents.size(); ++i)
    {
        trackComponents[i]->horizontalLayout = horizontalLayout;
        trackComponents[i]->setBounds (placement.audio[(size_t) i]);
        // setBounds calls resized only when the size changes. In rows a strip stays 50 px high
        // however many tiles it has, so without this call a new tile or a switched layout flag
        // could leave its children where they were.
        trackComponents[i]->resized();
    }

    for (int k = 0; k < midiTrackComponents.size(); ++k)
    {
        midiTrackComponents[k]->horizontalLayout = horizontalLayout;
        midiTrackComponents[k]->setBounds (placement.midi[(size_t) k]);
    }
}

// A group index without a colour gives transparent black instead of reading past the list.
juce::Colour TrackStripList::colourOfGroup (int groupIndex) const
{
    return juce::isPositiveAndBelow (groupIndex, groupColours.size()) ? groupColours[groupIndex]
                                                                      : juce::Colour (0x00000000);
}

// The first group that holds the track wins, and null means it is in none. The caller must hold
// the tracks lock, as makeTracks does.
const TrackGroup* TrackStripList::groupOf (const Track* track) const
{
    for (const auto& group : processor.groups)
        if (group->Contains (track))
            return group.get();

    return nullptr;
}

const TrackGroup* TrackStripList::groupOf (const MidiTrack* track) const
{
    for (const auto& group : processor.groups)
        if (std::find (group->midiMembers.begin(), group->midiMembers.end(), track) != group->midiMembers.end())
            return group.get();

    return nullptr;
}

// Sets `colour` in both cases, so a strip that has left its group loses the old colour along with
// the name.
juce::String TrackStripList::describeGroup (const TrackGroup* group, juce::Colour& colour) const
{
    if (group == nullptr)
    {
        colour = juce::Colours::black;
        return {};
    }

    colour = colourOfGroup (group->index);
    return group->name;
}

// The audio thread takes the lock of the tracks every block: it is held only to read the
// memberships, and the names, colours and labels are made after.
void TrackStripList::makeTracks()
{
    updateTrackBounds();

    // Sized before the lock is taken, so that these vectors aren't allocated while it is held.
    std::vector<const TrackGroup*> audioGroups ((size_t) trackComponents.size());
    std::vector<const TrackGroup*> midiGroups ((size_t) midiTrackComponents.size());

    {
        const juce::ScopedLock lock (processor.tracks.getLock());

        for (int i = 0; i < trackComponents.size(); ++i)
            audioGroups[(size_t) i] = groupOf (trackComponents[i]->track);

        for (int k = 0; k < midiTrackComponents.size(); ++k)
            midiGroups[(size_t) k] = groupOf (midiTrackComponents[k]->track);
    }

    for (int i = 0; i < trackComponents.size(); ++i)
    {
        auto* strip = trackComponents[i];
        strip->groupName = describeGroup (audioGroups[(size_t) i], strip->groupColour);

        // Index and position are the same number here, which is why a strip's index can be
        // compared with activeTrackIndex.
        if (strip->index == activeTrackIndex && onActiveGroupNameChanged)
            onActiveGroupNameChanged (strip->groupName);
    }

    for (int k = 0; k < midiTrackComponents.size(); ++k)
    {
        auto* strip = midiTrackComponents[k];
        strip->groupName = describeGroup (midiGroups[(size_t) k], strip->groupColour);
        strip->repaint();
    }
}

//==============================================================================
void TrackStripList::doChangeTrack (int trackIndex)
{
    // Looks for the strip by its index; an unknown or negative index leaves the selection
    // untouched.
    int position = -1;

    for (int i = 0; i < trackComponents.size() && position < 0; ++i)
        if (trackComponents[i]->index == trackIndex)
            position = i;

    if (trackIndex < 0 || position < 0)
        return;

    for (auto* strip : trackComponents)
    {
        strip->active = strip->index == trackIndex;
        selectCurrentLoopTile (*strip);
    }

    // Audio and MIDI strips share one selection, so choosing an audio strip drops the MIDI one and
    // empties the piano roll.
    clearMidiSelection();
    tracksNeedRepaint = true;
    activeTrackIndex = position;

    const auto& strip = *trackComponents[position];

    // Readouts count from one: index 0 is shown as "1".
    if (onTrackReadoutChanged)
        onTrackReadoutChanged (juce::String (strip.index + 1));

    if (onLoopReadoutChanged)
        onLoopReadoutChanged (juce::String (strip.activeLoop + 1));
}

void TrackStripList::clearMidiSelection()
{
    for (auto* strip : midiTrackComponents)
        strip->selected = false;

    selectedMidiTrackIndex = -1;

    if (onPianoRollTrackChanged)
        onPianoRollTrackChanged (nullptr);
}

// The counterpart of doChangeTrack. It leaves activeTrackIndex alone, so adding or removing a loop
// tile still acts on the audio strip chosen last. Index 2 reads "M3".
void TrackStripList::selectMidiStrip (int midiTrackIndex)
{
    auto* chosen = midiTrackComponents[midiTrackIndex];

    if (chosen == nullptr)
        return;

    for (auto* strip : trackComponents)
        strip->active = false;

    for (auto* strip : midiTrackComponents)
        strip->selected = strip == chosen;

    selectedMidiTrackIndex = midiTrackIndex;
    tracksNeedRepaint = true;

    if (onTrackReadoutChanged)
        onTrackReadoutChanged ("M" + juce::String (midiTrackIndex + 1));

    if (onPianoRollTrackChanged)
        onPianoRollTrackChanged (chosen->track);
}

//==============================================================================
bool TrackStripList::RemovalQueue::push (int index)
{
    const juce::SpinLock::ScopedLockType hold (lock);

    if (count == (int) entries.size())
    {
        overflowed = true;
        return false;
    }

    entries[(size_t) count++] = index;
    return true;
}

// Returns the indices in the order they were pushed and empties the queue. The array is copied
// under the spin lock and the vector built after it, so the allocation doesn't keep a pushing
// thread spinning. The overflow flag stays set for takeOverflow.
std::vector<int> TrackStripList::RemovalQueue::takeAll()
{
    std::array<int, 64> taken;
    int takenCount = 0;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        taken = entries;
        takenCount = count;
        count = 0;
    }

    return { taken.begin(), taken.begin() + takenCount };
}

// Reads and clears the flag in one step, so one overflow leads to one rebuild.
bool TrackStripList::RemovalQueue::takeOverflow()
{
    const juce::SpinLock::ScopedLockType hold (lock);
    return std::exchange (overflowed, false);
}

void TrackStripList::queueTrackRemoval (int trackIndex)
{
    // The result can be ignored, because a refused push sets the flag that doRemoveTrack reads.
    trackRemovals.push (trackIndex);
}

void TrackStripList::queueMidiTrackRemoval (int midiTrackIndex)
{
    midiTrackRemovals.push (midiTrackIndex);
}

void TrackStripList::doRemoveTrack()
{
    // Each index counts against the strips left by the removals before it: 1 queued twice takes
    // the second strip and then the one that moved up into its place.
    for (const auto trackIndex : trackRemovals.takeAll())
    {
        // The value -1 asks for a fresh start: every audio strip goes and one is made for the
        // first track.
        if (trackIndex == -1)
        {
            removeAllStrips();
            doCreateTrack (0);
            activeTrackIndex = 0;
        }
        else
        {
            removeTrackStrip (trackIndex);
        }
    }

    // Requests were lost: the strips are made anew from the tracks the engine holds.
    if (trackRemovals.takeOverflow())
        rebuildAllStrips();
}

// An index without a strip is ignored, and so is the active strip.
void TrackStripList::removeTrackStrip (int trackIndex)
{
    auto* strip = trackComponents[trackIndex];

    if (strip == nullptr || strip->active)
        return;

    // Called while the strip still exists, so that whoever listens can let go of it first.
    notify (onBeforeChainOwnerDeleted);
    removeStripAt (trackIndex);

    // Closes the gap in the numbering. After position 1 of four is removed, the strips that had
    // index 2 and 3 get 1 and 2 and show "2" and "3". The labels change without notifying their
    // listeners.
    for (int position = trackIndex; position < trackComponents.size(); ++position)
    {
        auto& later = *trackComponents[position];

        if (later.index != position)
        {
            later.index = position;
            later.indexLabel.setText (juce::String (position + 1), juce::dontSendNotification);
        }
    }

    // Keeps pointing at the same strip: if 3 is active and 1 is removed, it becomes 2.
    if (activeTrackIndex > trackIndex)
        --activeTrackIndex;
}

void TrackStripList::removeStripViews (TrackComponent& strip)
{
    renderLoop.removeReference (strip.stripThumbnail.get());

    for (auto* tile : strip.loops)
        renderLoop.removeReference (tile->thumbnail.get());
}

// The position must be valid, since the strip is used untested. The views go first because the
// strip owns the thumbnails the render loop refers to.
void TrackStripList::removeStripAt (int position)
{
    auto* strip = trackComponents[position];
    removeStripViews (*strip);
    trackComponents.remove (position);
}

void TrackStripList::removeAllStrips()
{
    for (int position = trackComponents.size() - 1; position >= 0; --position)
        removeStripAt (position);
}

// The strips have to be cleared first, as createStripsForExistingTracks only adds those beyond the
// present count. Index 0 stands if no strip's track is the one the engine publishes as active.
void TrackStripList::rebuildAllStrips()
{
    removeAllStrips();
    createStripsForExistingTracks();
    activeTrackIndex = 0;

    for (auto* strip : trackComponents)
        if (strip->track != nullptr && strip->track == processor.publishedActiveTrack.load())
            doChangeTrack (strip->index);
}

void TrackStripList::doRemoveMidiTrack()
{
    for (const auto midiTrackIndex : midiTrackRemovals.takeAll())
        removeMidiStrip (midiTrackIndex);

    if (midiTrackRemovals.takeOverflow())
    {
        removeAllMidiStrips();
        createStripsForExistingTracks();
    }

    // Runs even when the queue was empty, so each call lays out again and reports a project
    // change.
    updateTrackBounds();
    notify (onProjectChanged);
}

void TrackStripList::removeMidiStrip (int midiTrackIndex)
{
    if (midiTrackComponents[midiTrackIndex] == nullptr)
        return;

    notify (onBeforeChainOwnerDeleted);

    // Settled before the strip is deleted: removing the selected strip empties the piano roll,
    // while removing an earlier one shifts the selection, so 4 becomes 3 when 2 goes.
    if (midiTrackIndex == selectedMidiTrackIndex)
        clearMidiSelection();
    else if (selectedMidiTrackIndex > midiTrackIndex)
        --selectedMidiTrackIndex;

    midiTrackComponents.remove (midiTrackIndex);

    // Selecting a strip selects the MIDI track at its index.
    for (int position = midiTrackIndex; position < midiTrackComponents.size(); ++position)
    {
        auto& later = *midiTrackComponents[position];
        later.index = position;
        later.indexLabel.setText ("M" + juce::String (position + 1), juce::dontSendNotification);
    }
}

void TrackStripList::removeAllMidiStrips()
{
    // Comes first so that the piano roll is told to drop its track before the strips go.
    clearMidiSelection();

    for (int position = midiTrackComponents.size() - 1; position >= 0; --position)
        midiTrackComponents.remove (position);

    midiTrackComponents.clear();
}

namespace
{
    // Compares addresses and doesn't read through `progress`, so it can also be asked about a
    // pointer whose loop has been deleted.
    bool isLiveProgressOf (const Track& track, const std::atomic<float>* progress)
    {
        for (int i = 0; i < track.loops.size(); ++i)
            if (auto* loop = track.loops[i]; loop != nullptr && &loop->progress == progress)
                return true;

        return false;
    }

    // Having no loop is fine. The progress must be a live loop's or `ownProgress`; when that is
    // null, a thumbnail with no progress passes too. The loop pointer is looked up and not
    // followed.
    bool followsOnlyLiveLoops (const OpenGLAudioThumbnail& thumbnail, const Track& track, const std::atomic<float>* ownProgress)
    {
        const auto* loop = thumbnail.loop.load();
        const auto* progress = thumbnail.value.load();
        return (loop == nullptr || track.loops.contains (loop)) && (progress == ownProgress || isLiveProgressOf (track, progress));
    }
}

// Fails as soon as a strip has more tiles than its track has loops. The strip thumbnail may also
// follow the strip's own idle progress, but a tile may not, hence the null passed for tiles.
// Strips without a track are skipped.
bool TrackStripList::pointsOnlyToLiveLoops() const
{
    for (const auto* strip : trackComponents)
    {
        if (strip->track == nullptr)
            continue;

        const auto& track = *strip->track;

        if (strip->loops.size() > track.loops.size() || ! followsOnlyLiveLoops (*strip->stripThumbnail, track, strip->progressWithoutLoop()))
            return false;

        for (const auto* tile : strip->loops)
            if (! followsOnlyLiveLoops (*tile->thumbnail, track, nullptr))
                return false;
    }

    return true;
}

// Takes tiles off the end of the active strip until it has no more than its track has loops. With
// 4 tiles, 2 loops left and loop 1 current, tiles 3 and 2 go and the next check returns.
void TrackStripList::doRemoveLoop()
{
    auto* strip = trackComponents[activeTrackIndex];

    if (strip == nullptr || strip->loops.isEmpty() || strip->track == nullptr)
        return;

    auto& track = *strip->track;

    while (! strip->loops.isEmpty())
    {
        auto* candidate = strip->loops.getLast();
        const auto* current = currentLoopOf (track);

        // Stops at a tile whose loop still exists or is the current one, and also when the track
        // has no current loop.
        if (current == nullptr || candidate->loopIndex < track.loops.size() || candidate->loopIndex == current->index)
            return;

        // Detaching the loop, leaving the list and deleting the tile happen under one hold of the
        // list lock, so no frame is drawn from a half-removed tile. `candidate` is gone after
        // removeLoop and must not be used below it.
        renderLoop.withListLocked ([&] {
            showLoop (*candidate->thumbnail, nullptr);
            renderLoop.removeReference (candidate->thumbnail.get());
            strip->removeLoop();
            makeTracks();
            notify (onProjectChanged);
        });

        if (track.loops.size() >= strip->loops.size())
            return;
    }
}
