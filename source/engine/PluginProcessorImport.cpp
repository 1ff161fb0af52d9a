#include "engine/PluginProcessor.h"

#include "tracks/AudioImporter.h"
#include "tracks/MidiLayer.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

namespace ProcessorImport
{
    using Outcome = KavrelAudioProcessor::ImportOutcome;

    Outcome importError (const juce::String& message) { return { Outcome::Kind::importError, message }; }

    const juce::String recordingRefusal { "The track is recording. Stop the recording before importing into it." };
}

using ProcessorImport::importError;

//==============================================================================
// The flag is raised before the boundary count is read, and a block reads the flag after it has
// counted its start: either that block sees the flag, or the count shows it still running and
// the wait lets it end. A block always ends, so the wait is at most one block long.
KavrelAudioProcessor::TrackHold::TrackHold (KavrelAudioProcessor& owner) : processor (owner)
{
    processor.context->importInProgress.store (true);
    const auto boundaries = processor.blockBoundaries.load();

    if (boundaries % 2 == 0)
        return;

    while (processor.blockBoundaries.load() == boundaries)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

KavrelAudioProcessor::TrackHold::~TrackHold()
{
    processor.context->importInProgress.store (false);
}

//==============================================================================
// The file is read and fitted before the engine is held; the target is checked again once it
// is, since tracks may have gone or started a take meanwhile.
KavrelAudioProcessor::ImportOutcome KavrelAudioProcessor::importAudioFile (int trackIndex, int loopIndex,
                                                                            const juce::File& file)
{
    if (const auto refusal = refuseAudioImport (trackIndex, loopIndex))
        return *refusal;

    const auto loaded = AudioImporter::loadAndPrepare (file, context->sampleRate.load(),
                                                       juce::jmax (1, context->numInputChannels.load()), -1,
                                                       context->maxRecordSamples.load());

    if (! loaded.success)
        return importError (loaded.errorMessage);

    waitForSpareLayer();

    // A cut file comes in as far as it goes, and the window tells the performer so.
    auto outcome = placeImportedAudio (trackIndex, loopIndex, loaded.buffer);

    if (outcome.kind == ImportOutcome::Kind::imported)
        outcome.message = loaded.warningMessage;

    return outcome;
}

// A take under way would go on into a loop whose length, layers and playhead the import has
// just replaced, so a recording track takes no file.
std::optional<KavrelAudioProcessor::ImportOutcome> KavrelAudioProcessor::refuseAudioImport (int trackIndex,
                                                                                           int loopIndex)
{
    auto* track = findImportTrack (trackIndex);

    if (track == nullptr)
        return importError ("No valid track to import to.");

    if (! juce::isPositiveAndBelow (loopIndex, track->loops.size()))
        return importError ("No valid loop to import to.");

    if (track->isRecording.load())
        return importError (ProcessorImport::recordingRefusal);

    return std::nullopt;
}

std::optional<KavrelAudioProcessor::ImportOutcome> KavrelAudioProcessor::refuseMidiImport (int midiTrackIndex)
{
    auto* track = findImportMidiTrack (midiTrackIndex);

    if (track == nullptr)
        return ImportOutcome {};

    if (track->isRecording.load())
        return importError (ProcessorImport::recordingRefusal);

    return std::nullopt;
}

// Right after a change of the audio setup, or while takes use them up, the allocator thread
// may not have a spare layer ready yet; a drop waits a little for it rather than fail.
void KavrelAudioProcessor::waitForSpareLayer() const
{
    constexpr auto limit = std::chrono::seconds (2);
    const auto start = std::chrono::steady_clock::now();

    while (context->rings != nullptr && ! context->rings->hasSpareLayer() && std::chrono::steady_clock::now() - start < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

Track* KavrelAudioProcessor::findImportTrack (int trackIndex)
{
    const juce::ScopedLock lock (tracks.getLock());
    return tracks[trackIndex];
}

MidiTrack* KavrelAudioProcessor::findImportMidiTrack (int midiTrackIndex)
{
    const juce::ScopedLock lock (midiTracks.getLock());
    return midiTracks[midiTrackIndex];
}

// The layer comes prepared from the spare ring: the file is copied into its start, cut to the
// loop when the loop already has a length; the rest stays silent. A spare shorter than the loop
// gets a buffer that holds it, made here while the engine is held; a longer one is cut back to
// the loop by the allocator thread like every finished layer. Nothing changes before the layer
// is there, so a refused import leaves the loop as it was.
KavrelAudioProcessor::ImportOutcome KavrelAudioProcessor::placeImportedAudio (int trackIndex, int loopIndex,
                                                                               const juce::AudioBuffer<float>& audio)
{
    const TrackHold hold (*this);

    if (const auto refusal = refuseAudioImport (trackIndex, loopIndex))
        return *refusal;

    auto* track = findImportTrack (trackIndex);
    auto* loop = track->loops[loopIndex];
    const auto fresh = loop->length <= 0 || loop->layers->empty();
    const auto layersBefore = loop->layers->size();
    loop->AddLayer (true, context);

    if (loop->layers->size() == layersBefore)
        return importError ("Could not allocate a new layer.");

    if (fresh)
        loop->length = audio.getNumSamples();

    const auto& layer = loop->layers->back();

    if (layer->buffer->getNumSamples() < loop->length)
    {
        auto longer = std::make_shared<juce::AudioBuffer<float>> (layer->buffer->getNumChannels(),
                                                                  loop->length + juce::jmax (0, context->blockSize.load()));
        longer->clear();
        layer->setBuffer (std::move (longer));
    }

    auto& destination = *layer->buffer;
    const auto samples = juce::jmin (audio.getNumSamples(), loop->length, destination.getNumSamples());

    for (int channel = 0; channel < juce::jmin (audio.getNumChannels(), destination.getNumChannels()); ++channel)
        destination.copyFrom (channel, 0, audio, channel, 0, samples);

    layer->makeVisualizationBuffer (loop->length);
    loop->playbackLayer = layer;
    layer->complete = true;
    loop->updateFlattenedVisualizationBuffer();
    track->RegisterLoop (loopIndex);
    // The blocks are held off, so the window reads the new loop before the next block publishes.
    loop->publishPosition();
    track->needsRefresh = true;
    context->contentChanged.store (true);
    return { ImportOutcome::Kind::imported, {} };
}

//==============================================================================
// Reading and the whole conversion happen while the engine plays; the MIDI track is selected
// before the engine is held.
KavrelAudioProcessor::ImportOutcome KavrelAudioProcessor::importAudioAsMidi (int midiTrackIndex, const juce::File& file)
{
    if (const auto refusal = refuseMidiImport (midiTrackIndex))
        return *refusal;

    const auto loaded = AudioImporter::loadAndPrepare (file, context->sampleRate.load(), 1, -1,
                                                       context->maxRecordSamples.load());

    if (! loaded.success)
        return importError (loaded.errorMessage);

    auto outcome = placeConvertedNotes (
        midiTrackIndex, AudioToMidiConverter::convert (loaded.buffer, (double) context->sampleRate.load()));

    if (outcome.kind == ImportOutcome::Kind::imported)
        outcome.message = loaded.warningMessage;

    return outcome;
}

KavrelAudioProcessor::ImportOutcome KavrelAudioProcessor::placeConvertedNotes (
    int midiTrackIndex, const AudioToMidiConverter::Result& result)
{
    if (result.notes.empty())
        return { ImportOutcome::Kind::noNotes, result.message };

    if (const auto refusal = refuseMidiImport (midiTrackIndex))
        return *refusal;

    selectMidiTrack (midiTrackIndex);

    const TrackHold hold (*this);

    if (const auto refusal = refuseMidiImport (midiTrackIndex))
        return *refusal;

    auto* track = findImportMidiTrack (midiTrackIndex);

    if (track->currentLoop == nullptr)
        return {};

    placeImportedNotes (*track, result);
    context->contentChanged.store (true);
    return { ImportOutcome::Kind::imported, {} };
}

void KavrelAudioProcessor::placeImportedNotes (MidiTrack& track, const AudioToMidiConverter::Result& result)
{
    const juce::ScopedLock lock (track.loopLock);
    auto& loop = *track.currentLoop;
    const auto fresh = loop.length <= 0 || loop.layers->empty();
    loop.AddLayer (true, context);

    if (fresh)
        loop.length = result.lengthInSamples;

    const auto& layer = loop.layers->back();
    layer->lengthInSamples = loop.length;
    layer->replaceNotes (notesInsideLoop (result.notes, loop.length));
    layer->complete = true;
    layer->makeVisualizationBuffer (loop.length);
    loop.playbackLayer = layer;
    loop.updateFlattenedVisualizationBuffer();

    // Binds the track's references to the loop again without moving its playhead, and asks for
    // a refresh.
    track.ChangeLoopBefore (track.loops.indexOf (&loop));
    track.isPlaying = true;
    loop.publishPosition();
}

// A note that starts inside the loop keeps its whole length.
std::vector<MidiNote> KavrelAudioProcessor::notesInsideLoop (const std::vector<MidiNote>& notes, int loopLength)
{
    std::vector<MidiNote> inside;
    std::copy_if (notes.begin(), notes.end(), std::back_inserter (inside),
                  [loopLength] (const MidiNote& note) { return note.start < loopLength; });
    return inside;
}
