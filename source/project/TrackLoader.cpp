#include "project/TrackLoader.h"

#include "engine/PluginProcessor.h"
#include "project/LayerFileReader.h"
#include "project/ProjectArchiveReader.h"
#include "tracks/MidiLayer.h"

namespace TrackLoading
{
    int readIndex (const juce::ValueTree& element, int missing)
    {
        return element.hasProperty ("index") ? (int) element["index"] : missing;
    }

    int readInt (const juce::ValueTree& element, const juce::Identifier& name, int missing)
    {
        return element.hasProperty (name) ? (int) element[name] : missing;
    }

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

    for (const auto& element : tree->getChildWithName ("tracks"))
        loadTrack (element);

    loadGroups (tree->getChildWithName ("groups"));

    for (const auto& element : tree->getChildWithName ("midiTracks"))
        loadMidiTrack (element);

    const auto master = tree->getChildWithName ("pluginChain");

    if (master.isValid())
        restoreChain (master, processor->masterChain, &processor->masterChainBusy, "the master bus");

    finish();
}

//==============================================================================
// An index up to the track count names a track or the next one; anything further would make
// tracks the file never describes.
void TrackLoader::loadTrack (const juce::ValueTree& element)
{
    const auto n = readIndex (element, 0);

    if (n < 0)
        return;

    int count = 0;
    {
        const juce::ScopedLock lock (tracks.getLock());
        count = tracks.size();
    }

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

    Track* track = nullptr;
    {
        const juce::ScopedLock lock (tracks.getLock());
        track = tracks[n];
    }

    if (track == nullptr)
        return;

    for (const auto& child : element)
        if (child.hasType ("loop") && ! loadLoop (*track, child, n))
            return;

    const auto params = element.getChildWithName ("TrackParams");

    if (params.isValid())
        adoptParameters (*track, params);

    const auto chain = element.getChildWithName ("pluginChain");

    if (chain.isValid())
        restoreChain (chain, track->effectChain, &track->chainBusy, "track " + juce::String ((juce::int64) n + 1));
}

bool TrackLoader::loadLoop (Track& track, const juce::ValueTree& element, int trackNumber)
{
    const auto loopIndex = readIndex (element, -1);

    if (loopIndex < 0)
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

    for (const auto& child : element)
        if (readIndex (child, -1) >= 0 && ! loadLayer (*loop, child, where))
            return false;

    loop->updateFlattenedVisualizationBuffer();
    const auto current = loop->currentLayer;
    loop->playbackLayer = juce::isPositiveAndBelow (current, (int) loop->layers->size())
                              ? (*loop->layers)[(size_t) current]
                              : nullptr;
    return true;
}

// Stored layers are appended in the order they are listed, so a gap in their indices loses
// nothing after it. Each layer has the engine's shape, whatever the file's.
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
    const auto channels = context->numInputChannels.load();
    const auto maxSamples = context->maxRecordSamples.load();
    const auto what = "A layer of " + where + " (" + file.getFileName() + ")";
    const auto bytes = (juce::int64) juce::jmax (channels, 1) * maxSamples * (juce::int64) sizeof (float);

    if ((int) loop.layers->size() >= Loop::reservedLayers || bytes > layerBytesLeft)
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

    std::shared_ptr<Layer> layer;

    try
    {
        layer = std::make_shared<Layer> (channels, maxSamples);
    }
    catch (const std::bad_alloc&)
    {
        report (what + " was left out: not enough memory.");
        return true;
    }

    const auto length = read.audio.getNumSamples();

    for (int channel = 0; channel < channels; ++channel)
        layer->buffer->copyFrom (channel, 0, read.audio, channel, 0, length);

    layerBytesLeft -= bytes;
    layer->index = (int) loop.layers->size();
    loop.layers->push_back (layer);
    loop.currentLayer = layer->index;
    loop.length = length;
    layer->makeVisualizationBuffer (loop.length);
    loop.playbackLayer = layer;
    layer->complete = true;
    return true;
}

// Only the last part of the stored path counts, and only inside the unpacked folder: archives
// keep loading after a move or a rename, and a path from outside never leads anywhere else.
juce::File TrackLoader::findLayerFile (const juce::String& storedPath) const
{
    const auto name = storedPath.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);

    if (layerFolder == juce::File() || ! ProjectArchiveReader::isAcceptedEntryName (name))
        return {};

    return layerFolder.getChildFile (name);
}

// The track takes a copy of its own: a tree still inside the description would tie the audio
// thread's writes to a parent that the next save or open lets go.
void TrackLoader::adoptParameters (Track& track, const juce::ValueTree& params)
{
    auto own = params.createCopy();
    {
        const juce::SpinLock::ScopedLockType lock (track.treeLock);
        std::swap (track.trackParams, own);
    }

    if (&track == processor->activeTrack)
        activeTrackParametersChanged = true;
}

void TrackLoader::restoreChain (const juce::ValueTree& chain, std::vector<PluginSlot>& slots, std::atomic<bool>* busy,
                                const juce::String& owner)
{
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
        const auto g = readIndex (element, 0);
        {
            const juce::ScopedLock lock (tracks.getLock());

            if (juce::isPositiveAndBelow (g, (int) processor->groups.size()))
                processor->selectedGroup = processor->groups[(size_t) g].get();
        }

        for (const auto& member : element)
            processor->processAddToGroup (readIndex (member, 0));
    }
}

//==============================================================================
void TrackLoader::loadMidiTrack (const juce::ValueTree& element)
{
    const auto m = readIndex (element, -1);

    if (m < 0)
        return;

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

    for (const auto& child : element)
        if (child.hasType ("loop"))
            loadMidiLoop (*track, child);

    const auto params = element.getChildWithName ("TrackParams");

    if (params.isValid() && track->params.isValid())
        track->params = params.createCopy();

    const auto chain = element.getChildWithName ("pluginChain");

    if (chain.isValid())
        restoreChain (chain, track->effectChain, &track->chainBusy, "MIDI track " + juce::String ((juce::int64) m + 1));

    if (! track->loops.isEmpty())
        track->ChangeLoopBefore (0);
}

void TrackLoader::loadMidiLoop (MidiTrack& track, const juce::ValueTree& element)
{
    const auto j = readIndex (element, -1);

    if (j < 0)
        return;

    if (j == track.loops.size())
        track.AddLoop();

    auto* loop = track.loops[j];

    if (loop == nullptr)
    {
        report ("Left out MIDI loop " + juce::String ((juce::int64) j + 1) + ": there is no loop before it.");
        return;
    }

    const juce::ScopedLock lock (track.loopLock);
    const auto duration = juce::jlimit (0, juce::jmax (0, context->maxRecordSamples.load()), readInt (element, "duration", 0));
    loop->length = duration;

    for (const auto& child : element)
        if (child.hasType ("midiLayer"))
            loadMidiLayer (*loop, child, duration);

    const auto current = loop->currentLayer;
    loop->playbackLayer = juce::isPositiveAndBelow (current, (int) loop->layers->size())
                              ? (*loop->layers)[(size_t) current]
                              : nullptr;
}

void TrackLoader::loadMidiLayer (MidiLoop& loop, const juce::ValueTree& element, int loopDuration)
{
    const auto k = readIndex (element, -1);

    if (k < 0)
        return;

    if (k > (int) loop.layers->size() || k >= MidiLoop::reservedLayers)
    {
        report ("Left out MIDI layer " + juce::String ((juce::int64) k + 1) + ": there is no layer before it.");
        return;
    }

    if (k == (int) loop.layers->size())
        loop.AddLayer (true, context);

    auto& layer = *(*loop.layers)[(size_t) k];
    layer.lengthInSamples = juce::jmax (0, readInt (element, "duration", loopDuration));

    std::vector<MidiNote> notes;

    for (const auto& child : element)
    {
        if (! child.hasType ("note"))
            continue;

        MidiNote note;
        note.num = juce::jlimit (0, 127, readInt (child, "num", 60));
        note.vel = juce::jlimit (0.0f, 1.0f, child.hasProperty ("vel") ? (float) (double) child["vel"] : 1.0f);
        note.start = juce::jmax (0, readInt (child, "start", 0));
        note.length = juce::jmax (0, readInt (child, "length", 0));
        notes.push_back (note);
    }

    layer.replaceNotes (std::move (notes));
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

    if (activeTrackParametersChanged && active->isActive())
    {
        active->setActive (false);
        active->setActive (true);
    }
}

void TrackLoader::report (const juce::String& problem)
{
    problems.add (problem);
    context->logMessage (problem);
}
