/*
 * Turns the session into one project archive: a WAV per audio layer and an XML description, zipped
 * together. write checks the target and makes a scratch folder, writeInto builds the tree there,
 * and replaceArchive packs the result and renames it into place. Building the audio tracks also
 * writes their WAV files and fills layerFiles, so it has to come before the zip is put together.
 * Errors come back as text, with an empty string for success. A layer that cannot be written does
 * not stop the save; it is named in skippedLayers instead.
 */
#include "project/ProjectWriter.h"

#include "engine/PluginProcessor.h"
#include "project/PluginHost.h"
#include "project/ProjectFileNames.h"
#include "project/ScratchFolder.h"
#include "project/StorableText.h"
#include "tracks/MidiLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <memory>

namespace ProjectWriting
{
    constexpr int layerStreamBuffer = 16384;
    constexpr int archiveStreamBuffer = 32768;
    // The quickest deflate level that still compresses; a save favours speed over a smaller
    // archive.
    constexpr int compressionLevel = 1;
}

ProjectWriter::ProjectWriter (KavrelAudioProcessor& processorToSave, std::vector<ProjectTrackStrip> trackStrips)
    : processor (processorToSave), strips (std::move (trackStrips))
{
}

juce::File ProjectWriter::archiveFor (const juce::String& projectName, const juce::File& projectFolder)
{
    return ProjectFileNames::childFile (projectFolder, projectName + ProjectFileNames::archiveExtension);
}

// What a save of this project killed earlier left beside the archive goes first.
juce::String ProjectWriter::write (const juce::String& projectName, const juce::File& projectFolder)
{
    const auto archive = archiveFor (projectName, projectFolder);

    if (archive == juce::File())
        return "The project name " + projectName + " cannot be a file name.";

    // A file cannot be renamed over a folder, so this is caught before any layer is written.
    if (archive.isDirectory())
        return "A folder named " + archive.getFileName() + " is in the way of the project file.";

    ScratchFolder::removeAbandoned (projectFolder, projectName);
    ScratchFolder::removeAbandonedAnywhere();
    // Must outlive writeInto: the zip builder reads the WAV files and the description only when
    // the archive is written out.
    const ScratchFolder workingFolder (projectFolder, projectName);

    if (! workingFolder.isValid())
        return "The folder " + projectFolder.getFullPathName() + " cannot be written to.";

    return writeInto (workingFolder.getFolder(), projectName, archive);
}

juce::String ProjectWriter::writeInto (const juce::File& workingFolder, const juce::String& projectName,
                                       const juce::File& archive)
{
    using namespace ProjectWriting;

    // Starts afresh on each call, since paths from an earlier write would point into a scratch
    // folder that no longer serves this save.
    layerFiles.clear();
    skippedLayers.clear();
    tree = juce::ValueTree ("project");
    tree.setProperty ("name", StorableText::cleanName (projectName), nullptr);
    // Writes the layer files as a side effect, which the loop over layerFiles further down depends
    // on.
    tree.appendChild (makeTracks (workingFolder), nullptr);
    tree.appendChild (makeMidiTracks(), nullptr);
    tree.appendChild (PluginHost::serializeChain (processor.masterChain), nullptr);
    tree.appendChild (makeGroups(), nullptr);
    tree.setProperty ("bpm", storedTempo(), nullptr);

    const auto description = ProjectFileNames::childFile (workingFolder, projectName + ProjectFileNames::descriptionExtension);
    const auto xml = tree.createXml();

    if (description == juce::File() || xml == nullptr || ! xml->writeTo (description))
        return "The project description could not be written.";

    juce::ZipFile::Builder zip;

    // Only the bare file name is stored, which puts each entry at the archive's root and matches
    // the "file" property in the description.
    for (const auto& file : layerFiles)
        zip.addFile (file, compressionLevel, file.getFileName());

    zip.addFile (description, compressionLevel, description.getFileName());
    return replaceArchive (archive, workingFolder, zip);
}

// Written inside the working folder and renamed over the archive once complete: a save that
// fails or is cut short leaves the previous archive as it was, and nothing beside it that the
// working folder's removal does not take along.
juce::String ProjectWriter::replaceArchive (const juce::File& archive, const juce::File& workingFolder,
                                            juce::ZipFile::Builder& zip)
{
    const auto temporary = ProjectFileNames::childFile (workingFolder, archive.getFileName() + ".part");

    if (temporary == juce::File())
        return "The project file " + archive.getFullPathName() + " cannot be created.";

    {
        // The enclosing braces close this stream before the rename below, which could otherwise
        // meet an open or incomplete file.
        juce::FileOutputStream stream (temporary, ProjectWriting::archiveStreamBuffer);

        if (! stream.openedOk())
            return "The project file " + archive.getFullPathName() + " cannot be created.";

        if (! zip.writeToStream (stream, nullptr))
            return "The layers could not be packed into the project file.";

        // Up to 32768 bytes may still wait in the buffer, so an error such as a full disk can show
        // only after this flush; the status is read afterwards for that reason.
        stream.flush();

        if (stream.getStatus().failed())
            return "The project file could not be written: " + stream.getStatus().getErrorMessage();
    }

    // A rename does not copy between volumes, so the working folder has to lie on the same one as
    // the archive. Any result but 0 is reported as a failed save.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), archive.getFullPathName().toRawUTF8()) != 0)
        return "The project file " + archive.getFullPathName() + " could not be replaced.";

    return {};
}

//==============================================================================
juce::ValueTree ProjectWriter::makeTracks (const juce::File& workingFolder)
{
    juce::ValueTree tracks ("tracks");

    // JUCE appends a child whose position lies past the end, so the order here is not guaranteed:
    // strips showing tracks 2, 1, 0 end up as 0, 2, 1. The stored "index" property is what
    // identifies a track.
    for (const auto& strip : strips)
        tracks.addChild (makeTrack (strip, workingFolder), strip.trackIndex, nullptr);

    return tracks;
}

juce::ValueTree ProjectWriter::makeTrack (const ProjectTrackStrip& strip, const juce::File& workingFolder)
{
    juce::ValueTree trackTree ("track");
    trackTree.setProperty ("index", strip.trackIndex, nullptr);
    trackTree.setProperty ("name", StorableText::cleanName (strip.name), nullptr);

    Track* track = nullptr;
    {
        const juce::ScopedLock lock (processor.tracks.getLock());
        track = processor.tracks[strip.trackIndex];
    }

    // A strip without a track, such as one with index -1, still leaves an entry with its index and
    // name.
    if (track == nullptr)
        return trackTree;

    for (const auto loopIndex : strip.loopIndices)
        if (auto* loop = track->loops[loopIndex])
            trackTree.addChild (makeLoop (strip, *loop, loopIndex, workingFolder), loopIndex, nullptr);

    {
        // The lock keeps the parameters from changing halfway through the copy. The copy is needed
        // too: a ValueTree node has a single parent and is shared by its handles, so appending the
        // live tree would tie it to the saved one.
        const juce::SpinLock::ScopedLockType lock (track->treeLock);
        trackTree.appendChild (track->trackParams.createCopy(), nullptr);
    }

    trackTree.appendChild (PluginHost::serializeChain (track->effectChain), nullptr);
    return trackTree;
}

// The refusal to save while a track plays or records keeps the audio thread off these layers.
juce::ValueTree ProjectWriter::makeLoop (const ProjectTrackStrip& strip, const Loop& loop, int loopIndex,
                                         const juce::File& workingFolder)
{
    juce::ValueTree loopTree ("loop");
    loopTree.setProperty ("index", loopIndex, nullptr);

    const auto fileStem = ProjectFileNames::legalName (strip.name, "Track " + juce::String (strip.trackIndex + 1));

    const auto layers = loop.layersCopy();

    // currentLayer is the last layer to save, counted in: at 1 with four layers present, layers 0
    // and 1 are written and 2 and 3 are left out. At -1, or with a loop length of 0, the loop is
    // stored without layers.
    for (int i = 0; i <= loop.currentLayer && loop.length > 0; ++i)
    {
        if (i >= (int) layers.size())
            break;

        const auto& layer = layers[(size_t) i];

        const auto buffer = layer != nullptr ? layer->bufferCopy() : nullptr;

        // A layer without audio is passed over and not listed as skipped. The layers after it keep
        // their own index, so the stored numbers can have gaps.
        if (buffer == nullptr || buffer->getNumSamples() == 0)
            continue;

        const auto stem = fileStem + "_" + juce::String (loopIndex) + "_" + juce::String (i);
        // Two tracks with the same name lead to the same stem, so a name not yet taken in the
        // folder is asked for; otherwise one track's audio would replace the other's.
        const auto file = ProjectFileNames::freeChildFile (workingFolder, stem, ProjectFileNames::layerExtension);
        // Audio past the loop's end is not saved: a buffer of 50000 samples in a loop of 48000
        // gives 48000 frames, while a shorter buffer is stored at its own length.
        const auto frames = juce::jmin (buffer->getNumSamples(), loop.length);

        if (file == juce::File() || ! writeLayerFile (file, *buffer, frames))
        {
            file.deleteFile();
            // Numbered from one for the performer: loopIndex 0 and i 2 read as "loop 1, layer 3",
            // although the file name carries 0 and 2.
            skippedLayers.add (strip.name + ", loop " + juce::String (loopIndex + 1) + ", layer " + juce::String (i + 1));
            continue;
        }

        // Reached only by files written in full, so the archive and the description list the same
        // layers.
        layerFiles.push_back (file);
        juce::ValueTree layerTree ("layer");
        layerTree.setProperty ("index", i, nullptr);
        // The plain name: the archive holds the file at its root wherever it is opened.
        layerTree.setProperty ("file", file.getFileName(), nullptr);
        loopTree.appendChild (layerTree, nullptr);
    }

    return loopTree;
}

bool ProjectWriter::writeLayerFile (const juce::File& file, const juce::AudioBuffer<float>& audio, int frames)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, ProjectWriting::layerStreamBuffer);

    if (! stream->openedOk())
        return false;

    const std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), (double) processor.context->sampleRate.load(), (unsigned int) audio.getNumChannels(), 24, {}, 0));

    // The stream is still owned here and closes on return, which lets makeLoop delete the file.
    if (writer == nullptr)
        return false;

    // From here the writer deletes the stream; keeping it in the unique_ptr as well would free it
    // twice.
    stream.release();
    // flush brings the WAV header up to the written length while a failure can still be returned;
    // the writer's destructor has no way to report one.
    return writer->writeFromAudioSampleBuffer (audio, 0, frames) && writer->flush();
}

//==============================================================================
// A MIDI track may be recording: its layers are taken under its loop lock and each layer's
// notes copied whole, so the list written is one the layer really held.
juce::ValueTree ProjectWriter::makeMidiTracks()
{
    juce::ValueTree midiTracks ("midiTracks");

    // Has no end condition of its own: the size is checked under the same lock that fetches the
    // track, so the index cannot go stale between the two.
    for (int p = 0;; ++p)
    {
        MidiTrack* track = nullptr;
        {
            const juce::ScopedLock lock (processor.midiTracks.getLock());

            if (p >= processor.midiTracks.size())
                break;

            track = processor.midiTracks.getUnchecked (p);
        }

        juce::ValueTree trackTree ("midiTrack");
        trackTree.setProperty ("index", p, nullptr);

        for (int j = 0; j < track->loops.size(); ++j)
        {
            std::vector<std::shared_ptr<MidiLayer>> layers;
            int length = 0;
            {
                // Length, current layer and layer list are read under one lock so that they belong
                // to the same moment. The shared pointers keep the layers alive afterwards, and
                // the slower tree building runs without holding up a recording.
                const juce::ScopedLock lock (track->loopLock);
                auto* loop = track->loops[j];
                length = loop->length;

                for (int k = 0; k <= loop->currentLayer && k < (int) loop->layers->size(); ++k)
                    layers.push_back ((*loop->layers)[(size_t) k]);
            }

            juce::ValueTree loopTree ("loop");
            loopTree.setProperty ("index", j, nullptr);
            loopTree.setProperty ("duration", length, nullptr);

            for (int k = 0; k < (int) layers.size(); ++k)
            {
                juce::ValueTree layerTree ("midiLayer");
                layerTree.setProperty ("index", k, nullptr);
                // Stored beside the loop's own duration because a layer carries its own length,
                // which need not equal the loop's.
                layerTree.setProperty ("duration", layers[(size_t) k]->lengthInSamples.load(), nullptr);

                for (const auto& note : layers[(size_t) k]->getNotesCopy())
                {
                    juce::ValueTree noteTree ("note");
                    noteTree.setProperty ("num", note.num, nullptr);
                    noteTree.setProperty ("vel", note.vel, nullptr);
                    noteTree.setProperty ("start", note.start, nullptr);
                    noteTree.setProperty ("length", note.length, nullptr);
                    layerTree.appendChild (noteTree, nullptr);
                }

                loopTree.addChild (layerTree, k, nullptr);
            }

            trackTree.addChild (loopTree, j, nullptr);
        }

        // An invalid ValueTree has no node to copy, so a track without parameters simply gets no
        // such child.
        if (track->params.isValid())
            trackTree.appendChild (track->params.createCopy(), nullptr);

        trackTree.appendChild (PluginHost::serializeChain (track->effectChain), nullptr);
        midiTracks.addChild (trackTree, p, nullptr);
    }

    return midiTracks;
}

juce::ValueTree ProjectWriter::makeGroups()
{
    juce::ValueTree groupsTree ("groups");
    // Held for the whole pass, since the groups point at tracks and read their index; a track
    // removed meanwhile would leave a dangling member.
    const juce::ScopedLock lock (processor.tracks.getLock());

    for (const auto& group : processor.groups)
    {
        juce::ValueTree groupTree ("group");
        groupTree.setProperty ("name", group->name, nullptr);
        groupTree.setProperty ("index", group->index, nullptr);
        // Members can still be added after this: ValueTree handles share one node, so what is
        // appended to groupTree below also appears under groupsTree.
        groupsTree.appendChild (groupTree, nullptr);

        for (const auto* member : group->members)
        {
            juce::ValueTree memberTree ("groupedTrack");
            // Membership is stored as the track's index alone, so it means something only together
            // with the indices written by makeTracks.
            memberTree.setProperty ("index", (int) member->index, nullptr);
            groupTree.appendChild (memberTree, nullptr);
        }
    }

    return groupsTree;
}

// Returns 0.0 when the host gives no position, or a position without a tempo, so a stored "bpm" of
// 0 means unknown and not a real tempo.
double ProjectWriter::storedTempo() const
{
    const auto position = processor.context->getHostPosition();

    if (position.hasValue())
        if (const auto bpm = position->getBpm())
            return *bpm;

    return 0.0;
}
