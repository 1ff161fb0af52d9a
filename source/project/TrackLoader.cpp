/*
 * Rebuilds a session from its description in a set order: tracks with their loops and layers,
 * groups, MIDI tracks, the master chain, and last a rebinding of the active track. Tracks, loops
 * and MIDI items are found by index; the next free index makes a new item, while a gap or a repeat
 * is left out. Problems go through report into a list and the log, and loading carries on with the
 * next item, except that an audio layer naming no file ends its whole track. Audio layers also
 * draw on one memory budget shared by the entire load.
 */
#include "project/TrackLoader.h"

#include "engine/PluginProcessor.h"
#include "project/LayerFileReader.h"
#include "project/ProjectArchiveReader.h"
#include "project/ProjectFileNames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TrackLoading
{
    // Whole numbers from the description, read without overflow: digits past what an int holds
    // pin the value at its end of the range. A fraction is cut at its point, as JUCE reads it.
    int parseWholeNumber (const juce::String& text)
    {
        auto p = text.trimStart().getCharPointer();
        const auto negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        // Capped at 2^32 after each digit, which lies beyond both ends of an int, so the next
        // multiplication by ten cannot overflow: 9999999999 comes out as 2147483647. Text with no
        // leading digits gives 0.
        juce::int64 value = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            value = std::min<juce::int64> (value * 10 + (juce::int64) (*p - '0'), (juce::int64) 1 << 32);

        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                negative ? -value : value);
    }

    int readInt (const juce::ValueTree& element, const juce::Identifier& name, int missing)
    {
        if (! element.hasProperty (name))
            return missing;

        const auto& value = element[name];
        // Properties read from XML are strings and take the bounded path; a tree built in memory
        // may hold numbers, which convert directly.
        return value.isString() ? parseWholeNumber (value.toString()) : (int) value;
    }

    // The caller decides what a missing index means: 0 stands for the first item, while -1 makes
    // isNewIndex refuse the element.
    int readIndex (const juce::ValueTree& element, int missing)
    {
        return readInt (element, "index", missing);
    }

    // A missing or non-finite velocity counts as full. NaN needs its own test because it compares
    // false with both bounds and would pass through jlimit unchanged.
    float readVelocity (const juce::ValueTree& note)
    {
        const auto velocity = note.hasProperty ("vel") ? (float) (double) note["vel"] : 1.0f;
        return std::isfinite (velocity) ? juce::jlimit (0.0f, 1.0f, velocity) : 1.0f;
    }

    // Shown counting from one, and widened first, since an index pinned at 2147483647 would
    // overflow an int when one is added.
    juce::String describeLoop (int trackNumber, int loopIndex)
    {
        return "track " + juce::String ((juce::int64) trackNumber + 1) + ", loop " + juce::String ((juce::int64) loopIndex + 1);
    }
}

using namespace TrackLoading;

TrackLoader::TrackLoader (juce::OwnedArray<Track, juce::CriticalSection>& audioTracks,
                          std::shared_ptr<KavrelContext> engineContext, KavrelAudioProcessor* owner,
                          const juce::File& unpackedFolder)
    : tracks (audioTracks), context (std::move (engineContext)), processor (owner), layerFolder (unpackedFolder),
      layerBytesLeft (layerMemoryBudget())
{
}

// Half of the physical memory, in bytes. The cast comes before the multiplication because the
// result outgrows an int: 16384 MB gives 8589934592.
juce::int64 TrackLoader::layerMemoryBudget()
{
    return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024 / 2;
}

void TrackLoader::loadFromValueTree (juce::ValueTree* tree)
{
    context->logMessage ("loading tracks");

    if (tree == nullptr || ! tree->hasType ("project"))
    {
        report ("The description is not a project.");
        return;
    }

    // An absent section comes back as an invalid tree without children, so the loop does nothing.
    for (const auto& element : tree->getChildWithName ("tracks"))
        loadTrack (element);

    loadGroups (tree->getChildWithName ("groups"));

    for (const auto& element : tree->getChildWithName ("midiTracks"))
        loadMidiTrack (element);

    const auto master = tree->getChildWithName ("pluginChain");

    // Without a described chain the master bus keeps the plug-ins it has.
    if (master.isValid())
        restoreChain (master, processor->masterChain, &processor->masterChainBusy, "the master bus");

    finish();
}

//==============================================================================
bool TrackLoader::isNewIndex (int index, std::set<int>& seen, const juce::String& what)
{
    // Also records the index, so it must be called once per element. The first description wins,
    // and an item that is left out later for another reason still uses up its index.
    if (index < 0)
    {
        report ("Left out " + what + " without a valid index.");
        return false;
    }

    if (! seen.insert (index).second)
    {
        report ("Left out a second " + what + " " + juce::String ((juce::int64) index + 1) + ": it is described twice.");
        return false;
    }

    return true;
}

// An index up to the track count names a track or the next one; anything further would make
// tracks the file never describes.
void TrackLoader::loadTrack (const juce::ValueTree& element)
{
    const auto n = readIndex (element, 0);

    if (! isNewIndex (n, tracksSeen, "track"))
        return;

    // The lock covers the count alone and is let go before addTrack and the observer are called.
    int count = 0;
    {
        const juce::ScopedLock lock (tracks.getLock());
        count = tracks.size();
    }

    // With two tracks present, 0 and 1 load into those, 2 adds a track and 3 is left out.
    if (n > count)
    {
        report ("Left out track " + juce::String ((juce::int64) n + 1) + ": there is no track before it.");
        return;
    }

    if (n == count)
    {
        processor->addTrack (false);

        if (processor->editorOpen.load())
            if (auto observer = context->callObserver())
                observer->askToCreateTrack();
    }

    // Looked up only now, since the track may have just been added; an index outside the array
    // gives null.
    Track* track = nullptr;
    {
        const juce::ScopedLock lock (tracks.getLock());
        track = tracks[n];
    }

    if (track == nullptr)
        return;

    std::set<int> loopsSeen;

    // A false from loadLoop ends the track here, so its remaining loops, its parameters and its
    // plug-in chain are skipped as well.
    for (const auto& child : element)
        if (child.hasType ("loop") && ! loadLoop (*track, child, n, loopsSeen))
            return;

    const auto params = element.getChildWithName ("TrackParams");

    if (params.isValid())
        adoptParameters (*track, params);

    const auto chain = element.getChildWithName ("pluginChain");

    if (chain.isValid())
        restoreChain (chain, track->effectChain, &track->chainBusy, "track " + juce::String ((juce::int64) n + 1));
}

// Answers false only when a layer names no file. A loop that is left out answers true, so that the
// track's other loops still load.
bool TrackLoader::loadLoop (Track& track, const juce::ValueTree& element, int trackNumber, std::set<int>& loopsSeen)
{
    const auto loopIndex = readIndex (element, -1);

    if (! isNewIndex (loopIndex, loopsSeen, "loop of track " + juce::String ((juce::int64) trackNumber + 1)))
        return true;

    if (loopIndex == track.loops.size())
        track.processNewLoop();

    auto* loop = track.loops[loopIndex];

    if (loop == nullptr)
    {
        report ("Left out " + describeLoop (trackNumber, loopIndex) + ": there is no loop before it.");
        return true;
    }

    const auto where = describeLoop (trackNumber, loopIndex);
    std::set<int> layersSeen;

    for (const auto& child : element)
    {
        const auto layerIndex = readIndex (child, -1);

        // Unknown children are passed over in silence. A layer without an index goes on and is
        // reported by isNewIndex, and a child of another type that has an index is treated as a
        // layer.
        if (! child.hasType ("layer") && layerIndex < 0)
            continue;

        // isNewIndex stands first, so a layer described twice is not read a second time and does
        // not end the track.
        if (isNewIndex (layerIndex, layersSeen, "layer of " + where) && ! loadLayer (*loop, child, where))
            return false;
    }

    loop->updateFlattenedVisualizationBuffer();
    const auto current = loop->currentLayer;
    // The current index can lie outside the list, as when no layer was loaded; playback then has
    // no layer.
    loop->playbackLayer = juce::isPositiveAndBelow (current, (int) loop->layers->size())
                              ? (*loop->layers)[(size_t) current]
                              : nullptr;
    loop->publishPosition();
    return true;
}

// Stored layers are appended in the order they are listed, so a gap in their indices loses
// nothing after it. Each layer has the engine's channels and the length of its own audio.
bool TrackLoader::loadLayer (Loop& loop, const juce::ValueTree& element, const juce::String& where)
{
    const auto storedPath = element["file"].toString();

    if (storedPath.isEmpty())
    {
        context->logMessage ("File load failed");
        report ("A layer of " + where + " names no file; the rest of its track was left out.");
        return false;
    }

    const auto file = findLayerFile (storedPath);
    const auto channels = juce::jmax (1, context->numInputChannels.load());
    const auto maxSamples = context->maxRecordSamples.load();
    const auto what = "A layer of " + where + " (" + layerFileName (storedPath) + ")";

    // Tested before the file is read, so a layer without a place costs no decoding.
    if ((int) loop.layers->size() >= Loop::reservedLayers)
    {
        report (what + " was left out: there is no room for more layers.");
        return true;
    }

    auto read = LayerFileReader::read (file, (double) context->sampleRate.load(), channels, maxSamples);

    if (read.error.isNotEmpty())
    {
        report (what + " could not be read: " + read.error + ".");
        return true;
    }

    const auto length = read.audio.getNumSamples();
    // Widened to 64 bits before multiplying. Two channels of 48000 samples take 384000 bytes.
    const auto bytes = (juce::int64) channels * length * (juce::int64) sizeof (float);

    // The length is known only once the audio has been read, so the budget is tested here and not
    // before.
    if (bytes > layerBytesLeft)
    {
        report (what + " was left out: there is no room for more layers.");
        return true;
    }

    if (read.warning.isNotEmpty())
        report (what + ": " + read.warning + ".");

    std::shared_ptr<Layer> layer;

    // Running out of memory here loses this one layer and not the rest of the load.
    try
    {
        layer = std::make_shared<Layer> (channels, length);
    }
    catch (const std::bad_alloc&)
    {
        report (what + " was left out: not enough memory.");
        return true;
    }

    // Relies on the reader giving as many channels as it was asked for.
    for (int channel = 0; channel < channels; ++channel)
        layer->buffer->copyFrom (channel, 0, read.audio, channel, 0, length);

    // Charged only once the layer has been allocated, so one that failed leaves the budget as it
    // was.
    layerBytesLeft -= bytes;
    // The place in the list, not the stored index: in an empty loop, layers stored as 0, 2 and 5
    // become 0, 1 and 2.
    layer->index = (int) loop.layers->size();

    {
        // The samples are already in place, so the spin lock is held for no more than adding a
        // pointer.
        const juce::SpinLock::ScopedLockType hold (loop.listLock);
        loop.layers->push_back (layer);
    }

    // Every layer loaded becomes the current one and sets the loop's length, so the last one
    // loaded decides both.
    loop.currentLayer = layer->index;
    loop.length = length;
    layer->makeVisualizationBuffer (loop.length);
    loop.playbackLayer = layer;
    layer->complete = true;
    return true;
}

juce::String TrackLoader::layerFileName (const juce::String& storedPath)
{
    // Both separators are cut whatever the platform, since an archive may come from another one:
    // "C:\takes\a.wav" and "takes/a.wav" both give "a.wav". A path without separators comes back
    // whole.
    return storedPath.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

// Uses the same name rule as findLayerFile, so these are the names that loading will look for,
// each listed once.
juce::StringArray TrackLoader::layerFileNames (const juce::ValueTree& project)
{
    juce::StringArray names;

    for (const auto& track : project.getChildWithName ("tracks"))
        for (const auto& loop : track)
            if (loop.hasType ("loop"))
                for (const auto& layer : loop)
                    if (const auto name = layerFileName (layer["file"].toString()); name.isNotEmpty())
                        names.addIfNotAlreadyThere (name);

    return names;
}

// Only the last part of the stored path counts, and only inside the unpacked folder: archives
// keep loading after a move or a rename, and a path from outside never leads anywhere else.
juce::File TrackLoader::findLayerFile (const juce::String& storedPath) const
{
    const auto name = layerFileName (storedPath);

    if (layerFolder == juce::File() || ! ProjectArchiveReader::isAcceptedEntryName (name))
        return {};

    return ProjectFileNames::childFile (layerFolder, name);
}

// The track takes a copy of its own: a tree still inside the description would tie the audio
// thread's writes to a parent that the next save or open lets go.
void TrackLoader::adoptParameters (Track& track, const juce::ValueTree& params)
{
    // Copied before the lock is taken. The swap leaves the old tree in own, which is released when
    // the function returns, so under the spin lock nothing is allocated or freed.
    auto own = params.createCopy();
    {
        const juce::SpinLock::ScopedLockType lock (track.treeLock);
        std::swap (track.trackParams, own);
    }

    // A track that is not bound hears no parameter change: it takes its settings from the tree.
    track.takeStoredSettings();

    // Remembered for finish, which binds the track again once everything is loaded.
    if (&track == processor->activeTrack)
        activeTrackParametersChanged = true;
}

void TrackLoader::restoreChain (const juce::ValueTree& chain, std::vector<PluginSlot>& slots, std::atomic<bool>* busy,
                                const juce::String& owner)
{
    // At least two channels are asked for, even when the input is mono.
    const auto missing = processor->pluginHost.restoreChain (chain, slots, busy, context->blockSize.load(),
                                                             (double) context->sampleRate.load(),
                                                             juce::jmax (context->numInputChannels.load(), 2));

    for (const auto& name : missing)
        report ("The plug-in " + name + " of " + owner + " is not installed here or failed to load.");
}

//==============================================================================
void TrackLoader::loadGroups (const juce::ValueTree& groups)
{
    for (const auto& element : groups)
    {
        // An index that names no group leaves the selection as it is.
        const auto g = readIndex (element, 0);
        {
            const juce::ScopedLock lock (tracks.getLock());

            if (juce::isPositiveAndBelow (g, (int) processor->groups.size()))
                processor->selectedGroup = processor->groups[(size_t) g].get();
        }

        // The group has to be selected first, because processAddToGroup is given the member's
        // index and no group.
        for (const auto& member : element)
            processor->processAddToGroup (readIndex (member, 0));
    }
}

//==============================================================================
void TrackLoader::loadMidiTrack (const juce::ValueTree& element)
{
    const auto m = readIndex (element, -1);

    if (! isNewIndex (m, midiTracksSeen, "MIDI track"))
        return;

    // The same rule as for audio tracks: an existing index is reused, the next one makes a track
    // and a gap is left out.
    if (m > processor->midiTracks.size())
    {
        report ("Left out MIDI track " + juce::String ((juce::int64) m + 1) + ": there is no MIDI track before it.");
        return;
    }

    if (m == processor->midiTracks.size())
        processor->processNewMidiTrack();

    MidiTrack* track = nullptr;
    {
        const juce::ScopedLock lock (processor->midiTracks.getLock());
        track = processor->midiTracks[m];
    }

    if (track == nullptr)
        return;

    std::set<int> loopsSeen;

    for (const auto& child : element)
        if (child.hasType ("loop"))
            loadMidiLoop (*track, child, m, loopsSeen);

    const auto params = element.getChildWithName ("TrackParams");

    // A copy, so the track's tree does not stay a child of the description. A track without a
    // valid tree of its own gets none.
    if (params.isValid() && track->params.isValid())
        track->params = params.createCopy();

    const auto chain = element.getChildWithName ("pluginChain");

    if (chain.isValid())
        restoreChain (chain, track->effectChain, &track->chainBusy, "MIDI track " + juce::String ((juce::int64) m + 1));

    if (! track->loops.isEmpty())
        track->ChangeLoopBefore (0);
}

void TrackLoader::loadMidiLoop (MidiTrack& track, const juce::ValueTree& element, int trackNumber, std::set<int>& loopsSeen)
{
    const auto j = readIndex (element, -1);
    const auto where = "MIDI track " + juce::String ((juce::int64) trackNumber + 1);

    if (! isNewIndex (j, loopsSeen, "loop of " + where))
        return;

    if (j == track.loops.size())
        track.AddLoop();

    auto* loop = track.loops[j];

    if (loop == nullptr)
    {
        report ("Left out MIDI loop " + juce::String ((juce::int64) j + 1) + ": there is no loop before it.");
        return;
    }

    // Held between 0 and the longest take; the inner jmax keeps the upper bound from falling below
    // the lower one.
    const auto duration = juce::jlimit (0, juce::jmax (0, context->maxRecordSamples.load()), readInt (element, "duration", 0));
    const auto layerWhere = where + ", loop " + juce::String ((juce::int64) j + 1);
    // Layers the loop already has, counted so that stored indices can be judged against the list
    // as it will be once the new ones are placed.
    int layersBefore = 0;
    {
        const juce::ScopedLock lock (track.loopLock);
        layersBefore = (int) loop->layers->size();
    }

    // Read and made before the lock, which the audio thread takes every block: under it only
    // pointers and counts change.
    std::vector<LoadedMidiLayer> loaded;
    std::set<int> layersSeen;

    // With one layer in the loop and two made so far, the next new layer must have index 3.
    for (const auto& child : element)
        if (child.hasType ("midiLayer"))
            readMidiLayer (child, duration, layersBefore + (int) fresh (loaded), layerWhere, layersSeen, loaded);

    const juce::ScopedLock lock (track.loopLock);
    loop->length = duration;

    for (auto& layer : loaded)
        placeMidiLayer (*loop, layer);

    const auto current = loop->currentLayer;
    loop->playbackLayer = juce::isPositiveAndBelow (current, (int) loop->layers->size())
                              ? (*loop->layers)[(size_t) current]
                              : nullptr;
    loop->publishPosition();
}

// Counts only entries that will lengthen the list; those that refill a known layer have nothing in
// made.
int TrackLoader::fresh (const std::vector<LoadedMidiLayer>& loaded)
{
    return (int) std::count_if (loaded.begin(), loaded.end(), [] (const auto& layer) { return layer.made != nullptr; });
}

// Works on the description and loaded alone and leaves the loop untouched, so it can run without
// the loop's lock.
void TrackLoader::readMidiLayer (const juce::ValueTree& element, int loopDuration, int layersSoFar,
                                 const juce::String& where, std::set<int>& layersSeen, std::vector<LoadedMidiLayer>& loaded)
{
    const auto k = readIndex (element, -1);

    if (! isNewIndex (k, layersSeen, "layer of " + where))
        return;

    // Refuses a gap in the indices as well as an index beyond the room for layers.
    if (k > layersSoFar || k >= MidiLoop::reservedLayers)
    {
        report ("Left out MIDI layer " + juce::String ((juce::int64) k + 1) + ": there is no layer before it.");
        return;
    }

    LoadedMidiLayer layer;
    layer.index = k;
    // A layer without a length of its own takes the loop's.
    layer.lengthInSamples = juce::jmax (0, readInt (element, "duration", loopDuration));

    // For a lower index made stays null, which tells placeMidiLayer to refill the layer already at
    // that place.
    if (k == layersSoFar)
        layer.made = std::make_shared<MidiLayer> (loopDuration, context);

    const auto longest = juce::jmax (0, context->maxRecordSamples.load());

    for (const auto& child : element)
    {
        if (! child.hasType ("note"))
            continue;

        MidiNote note;
        // Pinned, not dropped: 200 becomes 127, and a missing number becomes 60.
        note.num = juce::jlimit (0, 127, readInt (child, "num", 60));
        note.vel = readVelocity (child);
        // Within the longest take, so a note's end is always a number the engine can hold.
        note.start = juce::jlimit (0, longest, readInt (child, "start", 0));
        note.length = juce::jlimit (0, longest, readInt (child, "length", 0));
        layer.notes.push_back (note);
    }

    loaded.push_back (std::move (layer));
}

// Under the loop's lock: a made layer joins the list (its room is reserved), a known one takes
// the notes.
void TrackLoader::placeMidiLayer (MidiLoop& loop, LoadedMidiLayer& loaded)
{
    // When the loop refuses the layer, its notes go with it.
    if (loaded.made != nullptr && ! loop.AddPreparedLayer (loaded.made, true))
        return;

    // Tested again because a refused layer leaves the list shorter than readMidiLayer reckoned.
    if (! juce::isPositiveAndBelow (loaded.index, (int) loop.layers->size()))
        return;

    auto& layer = *(*loop.layers)[(size_t) loaded.index];
    layer.lengthInSamples = loaded.lengthInSamples;
    // Moved, so that the notes are not copied while the lock is held.
    layer.replaceNotes (std::move (loaded.notes));
    layer.complete = true;
}

//==============================================================================
// The active track was bound to the shared parameters before its tree was replaced: binding it
// again shows the loaded values.
void TrackLoader::finish()
{
    auto* active = processor->activeTrack;

    if (active == nullptr)
        return;

    if (processor->editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToUpdatePlayHead (0, active->isReversed.load());

    active->RegisterLoop (0);

    // Switching off and on is kept for an active track whose tree was replaced; an inactive one is
    // not switched on.
    if (activeTrackParametersChanged && active->isActive())
    {
        active->setActive (false);
        active->setActive (true);
    }
}

// The one way problems are recorded, so the list and the log tell the same.
void TrackLoader::report (const juce::String& problem)
{
    problems.add (problem);
    context->logMessage (problem);
}
