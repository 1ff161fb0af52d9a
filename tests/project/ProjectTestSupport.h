/*
 * Wires a prepared processor, a fake editor and a project manager together, so that tests can save
 * and open projects without any window. The manager's questions are answered from a queue of
 * files, and its calls to the editor and its problem reports are logged for the tests to check.
 * Other helpers fill loops with repeatable signals or build WAV files, project descriptions and
 * archives by hand, so that a test can also open content the manager didn't write. A test queues
 * its answers before it starts a save or an open.
 */
#pragma once

#include "engine/PluginProcessor.h"
#include "helpers/SilentBlocks.h"
#include "helpers/TemporaryHome.h"
#include "project/ProjectManager.h"
#include "tracks/MidiLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ProjectTesting
{
    constexpr double projectSampleRate = 8000.0;
    constexpr int projectBlockSize = 64;

    using ProjectSignal = std::function<float (int channel, int sample)>;

    // The editor's side of the project manager: strips that follow the processor's tracks, the
    // engine's own total reset, and a log of what the manager asked for, in order.
    class FakeEditor : public ProjectManager::Delegate
    {
    public:
        explicit FakeEditor (KavrelAudioProcessor& processorToShow) : processor (processorToShow) {}

        void onProjectNameChanged (const juce::String& name) override { events.add ("name:" + name); }

        void onTotalResetRequested() override
        {
            events.add ("reset");
            processor.resetForProject();
            // Names set by a test belong to the old session; without this they would be handed out
            // for the new tracks at the same indices.
            stripNames.clear();

            // The reset counts as a change, so the flag is up again when control returns to the
            // manager. The pointer is null until the bench's constructor has set it.
            if (manager != nullptr)
                manager->hasUnsavedChanges = true;
        }

        void onTrackCreated (int index) override { events.add ("strip:" + juce::String (index)); }
        void onTracksLoaded() override {}
        void onThumbnailVisibilityChanged (bool) override {}
        void onGroupComboReset() override { events.add ("groupCombo"); }
        void markActiveTrackForRefresh (bool value) override { events.add (value ? "refresh:on" : "refresh:off"); }

        // The strips are built afresh from the processor at each call, under the lock of its track
        // list, so they can't lag behind added or removed tracks.
        std::vector<ProjectTrackStrip> getTrackComponents() override
        {
            std::vector<ProjectTrackStrip> strips;
            const juce::ScopedLock lock (processor.tracks.getLock());

            for (int i = 0; i < processor.tracks.size(); ++i)
            {
                ProjectTrackStrip strip;
                strip.trackIndex = i;
                // count comes first because operator[] would insert an empty name for a missing
                // index. An entry that is set but empty is passed on as an empty name; without an
                // entry, index 0 becomes "Track 1".
                strip.name = stripNames.count (i) > 0 ? stripNames[i] : "Track " + juce::String (i + 1);

                for (int loop = 0; loop < processor.tracks[i]->loops.size(); ++loop)
                    strip.loopIndices.add (loop);

                strips.push_back (strip);
            }

            return strips;
        }

        int getActiveTrackIdx() override
        {
            const juce::ScopedLock lock (processor.tracks.getLock());
            return processor.activeTrack != nullptr ? (int) processor.activeTrack->index : -1;
        }

        int getActiveLoopIdx() override { return 0; }
        void markActiveStrip (int stripIndex) override { activeStrip = stripIndex; }

        KavrelAudioProcessor& processor;
        ProjectManager* manager = nullptr;
        std::map<int, juce::String> stripNames;
        juce::StringArray events;
        int activeStrip = -1;
    };

    // The processor prepared at a low rate in stereo, a fake editor, and a manager whose choosers
    // take their answers from `chosenFiles` and whose problem reports are kept.
    class ProjectBench : public ::testing::Test
    {
    protected:
        static constexpr double sampleRate = projectSampleRate;
        static constexpr int blockSize = projectBlockSize;
        using Signal = ProjectSignal;

        // A layer of the engine's shape holding the signal over the loop's length, appended to the
        // loop as its newest layer; the loop takes that length.
        Layer& addLayer (Loop& loop, int length, const Signal& signal)
        {
            // The buffer gets the engine's full record length whatever the loop's length, so the
            // length passed in must not exceed maxRecordSamples.
            auto layer = std::make_shared<Layer> (processor.context->numInputChannels.load(),
                                                  processor.context->maxRecordSamples.load());

            for (int channel = 0; channel < layer->buffer->getNumChannels(); ++channel)
                for (int i = 0; i < length; ++i)
                    layer->buffer->setSample (channel, i, signal (channel, i));

            // Taken before the layer is appended, so the first layer gets 0 and the index equals
            // its position in the list.
            layer->index = (int) loop.layers->size();
            layer->complete = true;
            loop.layers->push_back (layer);
            loop.currentLayer = layer->index;
            loop.playbackLayer = layer;
            loop.length = length;
            // Called once the layer, index and length are in place. A test that changes these
            // fields by hand afterwards calls it again.
            loop.publishPosition();
            return *layer;
        }

        // A distinct, repeatable signal per seed, well inside full scale.
        static Signal noise (int seed)
        {
            // A new generator for each sample makes the value depend on seed, channel and sample
            // alone, not on call order, so a test can rebuild the signal after a load. Seed 10,
            // channel 1, sample 5 gives 79190 + 104729 + 5 = 183924. Seeds one apart give the same
            // sequence shifted by 7919 samples, so keep loops shorter than that. The result lies
            // from -0.8 up to 0.8.
            return [seed] (int channel, int sample) {
                juce::Random random ((juce::int64) seed * 7919 + channel * 104729 + sample);
                return random.nextFloat() * 1.6f - 0.8f;
            };
        }

        static Signal constant (float value)
        {
            return [value] (int, int) { return value; };
        }

        static bool writeWav (const juce::File& file, double rate, int channels, int samples, const Signal& signal,
                              int bits = 24)
        {
            juce::AudioBuffer<float> audio (channels, samples);

            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < samples; ++i)
                    audio.setSample (channel, i, signal (channel, i));

            // FileOutputStream continues at the end of an existing file, so an old one has to go
            // first.
            file.deleteFile();
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            // The writer takes over the stream only if it could be created. Until that is known
            // the unique_ptr keeps it, and release() then prevents a double delete.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));

            if (writer == nullptr)
                return false;

            stream.release();
            // The writer is destroyed on return, which completes the header and closes the file
            // before the caller reads it.
            return writer->writeFromAudioSampleBuffer (audio, 0, samples);
        }

        static juce::MemoryBlock wavBytes (double rate, int channels, int samples, const Signal& signal)
        {
            const auto file = juce::File::createTempFile (".wav");
            writeWav (file, rate, channels, samples, signal);
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            file.deleteFile();
            return bytes;
        }

        // An archive with these entries in this order, each under its stored name as given.
        static void writeArchive (const juce::File& archive, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
        {
            juce::ZipFile::Builder builder;

            // The builder takes ownership of each stream, and the stream keeps its own copy of the
            // bytes. Entries are added as given, so duplicate or odd names can be tested.
            for (const auto& [name, bytes] : entries)
                builder.addEntry (new juce::MemoryInputStream (bytes, true), 1, name, juce::Time::getCurrentTime());

            archive.deleteFile();
            juce::FileOutputStream stream (archive);
            builder.writeToStream (stream, nullptr);
        }

        static juce::MemoryBlock textBytes (const juce::String& text)
        {
            // The size is in bytes, not characters, and leaves out the terminating null.
            return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
        }

        static juce::MemoryBlock xmlBytes (const juce::ValueTree& tree)
        {
            return textBytes (tree.toXmlString());
        }

        static juce::ValueTree element (const juce::String& type, std::initializer_list<std::pair<const char*, juce::var>> properties,
                                        std::initializer_list<juce::ValueTree> children = {})
        {
            juce::ValueTree tree (type);

            for (const auto& [name, value] : properties)
                tree.setProperty (name, value, nullptr);

            // A ValueTree is a shared handle, so the child itself is attached, not a copy; give
            // each child to one parent only.
            for (const auto& child : children)
                tree.appendChild (child, nullptr);

            return tree;
        }

        // A description with one audio track whose loop 0 lists these layers as (index, file name).
        static juce::ValueTree oneLoopProject (const std::vector<std::pair<int, juce::String>>& layers)
        {
            juce::ValueTree loop ("loop");
            loop.setProperty ("index", 0, nullptr);

            // Indices and order are taken as given, gaps and duplicates included. The folder has
            // nothing to do with the archive: "a.wav" is stored as "/somewhere/else/a.wav", so
            // just the last part can match an entry.
            for (const auto& [index, file] : layers)
                loop.appendChild (element ("layer", { { "index", index }, { "file", "/somewhere/else/" + file } }), nullptr);

            return element ("project", { { "name", "Song" }, { "bpm", 120.0 } },
                            { element ("tracks", {}, { element ("track", { { "index", 0 }, { "name", "Track 1" } }, { loop }) }) });
        }

        ProjectBench()
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            editor.manager = &manager;
            // The answer comes at once, from inside the call, so a save or open doesn't wait for a
            // message loop. Files are used in the order they were queued, and an empty queue gives
            // an empty File, as a cancelled chooser would. The event is logged before the
            // callback, which keeps it ahead of what the answer sets off.
            manager.launchChooser = [this] (const ProjectManager::ChooserRequest& request,
                                            ProjectManager::ChooserCallback callback) {
                chooserRequests.push_back (request);
                editor.events.add ("chooser:" + request.title);
                auto answer = chosenFiles.empty() ? juce::File() : chosenFiles.front();

                if (! chosenFiles.empty())
                    chosenFiles.pop_front();

                callback (answer);
            };
            manager.reportProblem = [this] (const juce::String& title, const juce::String& message) {
                problems.push_back ({ title, message });
                editor.events.add ("problem:" + title);
            };
        }

        juce::File folder (const juce::String& name) const
        {
            auto result = home.getFolder().getChildFile (name);
            result.createDirectory();
            return result;
        }

        // There is no range check, so the track must exist.
        Track& track (int position) { return *processor.tracks.getUnchecked (position); }

        void runBlocks (int count) { runSilentBlocks (processor, blockSize, count); }

        // Saves through the Save As chooser into this file.
        ProjectManager::SaveOutcome saveAs (const juce::File& archive)
        {
            // Starts as failed, so a save that never reports back isn't taken for a success. The
            // callback writes to this local and so has to run before saveProject returns.
            auto outcome = ProjectManager::SaveOutcome::failed;
            manager.needsSaveAs = true;
            chosenFiles.push_back (archive);
            manager.saveProject ([&outcome] (ProjectManager::SaveOutcome result) { outcome = result; });
            return outcome;
        }

        // The open as the "Open..." command does it, the chooser answered with this file.
        void openThroughCommand (const juce::File& archive)
        {
            // The open starts with nothing to save, so the file queued next is meant for the open
            // chooser.
            manager.hasUnsavedChanges = false;
            chosenFiles.push_back (archive);
            manager.askUserToOpenFile();
        }

        bool reported (const juce::String& text) const
        {
            for (const auto& [title, message] : problems)
                if (title.contains (text) || message.contains (text))
                    return true;

            return false;
        }

        // The order of these members matters. The temporary home is made before the processor and
        // manager and removed after them. The manager holds pointers to the processor and the
        // editor, so it is declared after both and destroyed before them.
        const TemporaryHome home;
        KavrelAudioProcessor processor;
        FakeEditor editor { processor };
        ProjectManager manager { &processor, &editor };
        std::deque<juce::File> chosenFiles;
        std::vector<ProjectManager::ChooserRequest> chooserRequests;
        std::vector<std::pair<juce::String, juce::String>> problems;
    };
}
