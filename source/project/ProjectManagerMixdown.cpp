/*
 * Sums the layers of one loop into a 24-bit WAV in the drag folder and returns its path. The strip
 * leads to the track, the track to the loop, and the loop's published length fixes the length of
 * the mix. Any failure on the way returns an empty string, and a file that could not be completed
 * is deleted first. The first mixdown that gets as far as the folder also clears out WAV files
 * from before this run.
 */
#include "project/ProjectManager.h"

#include "engine/PluginProcessor.h"
#include "project/ProjectFileNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace ProjectMixdown
{
    // Files in the drag folder from before this run of the program are no longer being dragged.
    const juce::Time sessionStart = juce::Time::getCurrentTime();
}

juce::File ProjectManager::getDragFolder()
{
    return getUserFolder().getChildFile ("UsedByHost");
}

juce::String ProjectManager::saveBufferFromLoop (int trackIndex, int loopIndex)
{
    const auto strips = delegate->getTrackComponents();

    // trackIndex is a position among the strips, not a track number: with position 0 showing track
    // 2, the lookup below uses 2.
    if (! juce::isPositiveAndBelow (trackIndex, (int) strips.size()))
        return {};

    const auto& strip = strips[(size_t) trackIndex];
    Track* track = nullptr;
    {
        const juce::ScopedLock lock (processor->tracks.getLock());
        track = processor->tracks[strip.trackIndex];
    }

    auto* loop = track != nullptr ? track->loops[loopIndex] : nullptr;

    // The blocks publish the length they move.
    const auto length = loop != nullptr ? loop->publishedLength.load() : 0;

    if (length < 1)
        return {};

    juce::AudioBuffer<float> mix (juce::jmax (processor->context->numInputChannels.load(), 1), length);
    mix.clear();

    for (const auto& layer : loop->layersCopy())
    {
        const auto buffer = layer != nullptr ? layer->bufferCopy() : nullptr;

        if (buffer == nullptr)
            continue;

        // In a mix of 48000 samples, a layer of 44100 leaves the last 3900 without its sound, and
        // a layer of 50000 is cut at 48000.
        const auto n = juce::jmin (length, buffer->getNumSamples());

        for (int channel = 0; n > 0 && channel < juce::jmin (buffer->getNumChannels(), mix.getNumChannels()); ++channel)
            mix.addFrom (channel, 0, *buffer, channel, 0, n);
    }

    const auto folder = getDragFolder();

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};

    removeEarlierDragFiles (folder);

    const auto stem = ProjectFileNames::legalName (strip.name, "Track " + juce::String (strip.trackIndex + 1)) + "_"
                      + juce::String (loopIndex);
    const auto file = ProjectFileNames::freeChildFile (folder, stem, ProjectFileNames::layerExtension);

    if (file == juce::File())
        return {};

    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (! stream->openedOk())
        return {};

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), (double) processor->context->sampleRate.load(), (unsigned int) mix.getNumChannels(), 24, {}, 0));

    if (writer == nullptr)
    {
        // Without a writer the stream still belongs to this method; closing it first lets the file
        // be deleted on systems that refuse to delete open files.
        stream.reset();
        file.deleteFile();
        return {};
    }

    // The writer now owns the stream and will delete it, so the unique_ptr must let go.
    stream.release();
    const auto written = writer->writeFromAudioSampleBuffer (mix, 0, length);
    // Destroying the writer completes the WAV header and closes the file before its path is handed
    // out.
    writer.reset();

    if (! written)
    {
        file.deleteFile();
        return {};
    }

    return file.getFullPathName();
}

// Once per manager: the mixdowns left by earlier runs go, so that the folder does not grow for ever.
void ProjectManager::removeEarlierDragFiles (const juce::File& folder)
{
    if (earlierDragFilesRemoved)
        return;

    earlierDragFilesRemoved = true;

    // Files written since this run began stay, as they may still be in a drag, even one started
    // from another manager.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        if (! file.isSymbolicLink() && file.getLastModificationTime() < ProjectMixdown::sessionStart)
            file.deleteFile();
}
