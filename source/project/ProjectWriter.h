#pragma once

#include "project/ProjectTrackStrip.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class KavrelAudioProcessor;
class Loop;

// Writes the session into a project archive: the layers as 24-bit WAV files and the description,
// first into a fresh working folder beside the archive, then packed into a temporary file inside
// it that replaces the archive only once it is complete. The working folder goes afterwards,
// whatever happened, or at the next save when this one was killed; the previous archive stays as
// it was unless the new one took its place.
class ProjectWriter
{
public:
    ProjectWriter (KavrelAudioProcessor& processor, std::vector<ProjectTrackStrip> strips);

    // Empty when the archive projectFolder/<projectName>.kvl was written, otherwise what failed.
    juce::String write (const juce::String& projectName, const juce::File& projectFolder);

    // The description written by the last write.
    juce::ValueTree getTree() const { return tree; }

    // Layers whose WAV file could not be written, left out of the archive.
    const juce::StringArray& getSkippedLayers() const { return skippedLayers; }

    static juce::File archiveFor (const juce::String& projectName, const juce::File& projectFolder);

private:
    juce::String writeInto (const juce::File& workingFolder, const juce::String& projectName, const juce::File& archive);
    juce::ValueTree makeTracks (const juce::File& workingFolder);
    juce::ValueTree makeTrack (const ProjectTrackStrip& strip, const juce::File& workingFolder);
    juce::ValueTree makeLoop (const ProjectTrackStrip& strip, const Loop& loop, int loopIndex,
                              const juce::File& workingFolder);
    bool writeLayerFile (const juce::File& file, const juce::AudioBuffer<float>& audio, int frames);
    juce::ValueTree makeMidiTracks();
    juce::ValueTree makeGroups();
    double storedTempo() const;
    static juce::String replaceArchive (const juce::File& archive, const juce::File& workingFolder,
                                        juce::ZipFile::Builder& zip);

    KavrelAudioProcessor& processor;
    const std::vector<ProjectTrackStrip> strips;
    juce::ValueTree tree;
    std::vector<juce::File> layerFiles;
    juce::StringArray skippedLayers;
};
