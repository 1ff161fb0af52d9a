/*
 * Runs audio file import and audio-to-MIDI conversion against a real processor, with WAV files
 * written into a temporary folder. The helpers turn a function of channel and sample into such a
 * file. The fixture prepares the engine and waits until the allocator thread has stocked the ring
 * of spare layers, since an audio import takes its new layer from there and fails when none can be
 * had. The tests then import on their own thread and check the outcome's kind and message together
 * with the loop, its layers and the importInProgress flag.
 */
#include "engine/PluginProcessor.h"
#include "helpers/AudioThread.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"
#include "tracks/AudioImporter.h"
#include "tracks/MidiLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace PluginProcessorImportTestHelpers
{
    using Kind = KavrelAudioProcessor::ImportOutcome::Kind;
    using Signal = std::function<float (int channel, int sample)>;

    // Returns the written file, or an empty juce::File if no writer could be made or writing
    // failed. Samples are stored in 24 bits and so are slightly rounded, which is why the tests
    // compare levels with a tolerance.
    juce::File writeWav (const juce::File& file, double sampleRate, int channels, int samples, const Signal& signal)
    {
        juce::AudioBuffer<float> audio (channels, samples);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
                audio.setSample (channel, i, signal (channel, i));

        // A FileOutputStream on an existing file appends to it, so a file left by an earlier call
        // under the same name has to go first.
        file.deleteFile();
        // The writer owns the stream and finishes the file when it is destroyed at the return, so
        // the caller gets a complete file.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), sampleRate, (unsigned int) channels, 24, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, samples))
            return {};

        return file;
    }

    // A level per channel, so that each channel can be told apart.
    Signal steady (float level)
    {
        // With level 0.1, channel 0 holds 0.1 and channel 1 holds 0.2 throughout.
        return [level] (int channel, int) { return level * (float) (channel + 1); };
    }

    // Tones at 8000 Hz: each (from, to, frequency) in samples and hertz; silence elsewhere.
    Signal tones (std::vector<std::tuple<int, int, double>> parts)
    {
        // The parts are captured by value because the signal outlives this call. The end of a part
        // is exclusive, the first matching part wins, and the phase counts from the start of the
        // file rather than from the start of the part.
        return [parts] (int, int sample) {
            for (const auto& [from, to, frequency] : parts)
                if (sample >= from && sample < to)
                    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * sample / 8000.0);

            return 0.0f;
        };
    }
}

using namespace PluginProcessorImportTestHelpers;

// The processor at 8000 Hz with stereo in and out and its allocator thread stocking spare layers.
class PluginProcessorImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.enableAllBuses();
        processor.prepareToPlay (8000.0, 64);
        // A fatal failure here keeps the test body from running, so no test starts without spares.
        ASSERT_TRUE (waitForSpareLayers());
    }

    // The allocator thread fills the ring in the background, so its size has to be polled. Two
    // spares are asked for, one more than a single import needs.
    bool waitForSpareLayers()
    {
        return pollUntil ([&] { return processor.context->rings->spareLayers.size() >= 2; });
    }

    juce::File file (const juce::String& name) const { return home.getFolder().getChildFile (name); }

    // The position is not checked, so the track must exist.
    Track& track (int position) { return *processor.tracks.getUnchecked (position); }

    // Declared before the processor, so the temporary folder is there before the processor is
    // built and until after it is destroyed.
    const TemporaryHome home;
    KavrelAudioProcessor processor;
};

//==============================================================================
// A file longer than a spare layer fills an empty loop whole.
TEST_F (PluginProcessorImport, AFileLongerThanASpareLayerIsImportedWhole)
{
    // Preparing has already made track 0, so the added one is track 1.
    processor.addTrack (false);
    // The length is derived from the spare's own, so the file is 16000 samples too long for it
    // whatever that size is.
    const auto samples = processor.context->spareLayerSamples() + 16000;
    const auto wav = writeWav (file ("long.wav"), 8000.0, 2, samples, steady (0.25f));

    const auto outcome = processor.importAudioFile (1, 0, wav);
    ASSERT_EQ (outcome.kind, Kind::imported) << outcome.message;

    const auto* loop = track (1).loops[0];
    ASSERT_EQ (loop->length, samples);
    const auto& audio = *loop->layers->back()->buffer;
    ASSERT_GE (audio.getNumSamples(), samples);
    // Channel 1 carries twice the level, 0.5. Ten samples before the end lies well past the length
    // of a spare, so the tail must have been copied too.
    EXPECT_NEAR (audio.getSample (1, samples - 10), 0.5f, 1.0e-4);
    EXPECT_EQ (audio.getMagnitude (samples, audio.getNumSamples() - samples), 0.0f);
}

//==============================================================================
// An empty loop takes the file's length at the engine's rate; a loop with a length gets the file
// cut or padded to it. The layer is at least as long as the loop, silent past what was copied.
TEST_F (PluginProcessorImport, AnAudioFileBecomesANewLayerFittedToTheLoop)
{
    processor.addTrack (false);
    auto& target = track (1);
    target.AddLoop();

    struct Case
    {
        double fileRate;
        int fileSamples;
        float level;
        int expectedLoopLength;
        // How many samples at the engine's rate come from the file: the smaller of its converted
        // length and the loop's length. Silence is expected from there on.
        int expectedCopied;
    };

    // At 16000 Hz, 8000 samples are 4000 at the engine's rate.
    const Case cases[] = {
        { 16000.0, 8000, 0.1f, 4000, 4000 },
        { 8000.0, 2000, 0.2f, 4000, 2000 },
        { 8000.0, 6000, 0.3f, 4000, 4000 },
    };

    // The cases build on each other and must stay in this order. The first gives the empty loop
    // its length of 4000, the second is then padded from 2000 to 4000, and the third is cut from
    // 6000 to 4000.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE ((int) i);
        const auto wav = writeWav (file ("take.wav"), c.fileRate, 2, c.fileSamples, steady (c.level));
        // The import of the round before used up a spare, so the allocator thread gets time to
        // replace it.
        ASSERT_TRUE (waitForSpareLayers());

        const auto outcome = processor.importAudioFile (1, 1, wav);
        ASSERT_EQ (outcome.kind, Kind::imported) << outcome.message;

        const auto* loop = target.loops[1];
        // Each import adds a layer and keeps the earlier ones: after case 2 there are three layers
        // and the current one has index 2.
        ASSERT_EQ (loop->layers->size(), i + 1);
        EXPECT_EQ (loop->length, c.expectedLoopLength);
        EXPECT_EQ (target.currentLoop, loop);
        EXPECT_EQ (*target.playhead, 0);

        const auto& layer = loop->layers->back();
        EXPECT_EQ (loop->playbackLayer, layer);
        EXPECT_EQ (loop->currentLayer, (int) i);
        EXPECT_TRUE (layer->complete.load());
        EXPECT_GE (layer->buffer->getNumSamples(), c.expectedLoopLength);

        const auto& audio = *layer->buffer;
        EXPECT_NEAR (audio.getSample (0, c.expectedCopied / 2), c.level, 1.0e-4);
        // Close to the end of the copied part, this also shows that the second channel was
        // converted to the engine's rate over its full length.
        EXPECT_NEAR (audio.getSample (1, c.expectedCopied - 10), 2.0f * c.level, 1.0e-4);
        EXPECT_EQ (audio.getMagnitude (c.expectedCopied, audio.getNumSamples() - c.expectedCopied), 0.0f);
        // The import has to fill the data for drawing the layer as well as its audio.
        EXPECT_GT (layer->visualizationBuffer[100], 0.0f);
        EXPECT_FALSE (processor.context->importInProgress.load());
    }
}

// The prepared processor has one track with one loop, so index 1 is out of range for both, just as
// -1 is. The message tells which check refused the import.
TEST_F (PluginProcessorImport, AFailedAudioImportSaysWhyAndChangesNothing)
{
    const auto wav = writeWav (file ("take.wav"), 8000.0, 2, 800, steady (0.1f));
    const auto missing = file ("gone.wav");

    struct Case
    {
        int trackIndex;
        int loopIndex;
        juce::File source;
        juce::String message;
    };

    const Case cases[] = {
        { -1, 0, wav, "No valid track to import to." },
        { 1, 0, wav, "No valid track to import to." },
        { 0, 1, wav, "No valid loop to import to." },
        { 0, -1, wav, "No valid loop to import to." },
        { 0, 0, missing, "File does not exist: " + missing.getFileName() },
    };

    for (const auto& [trackIndex, loopIndex, source, message] : cases)
    {
        SCOPED_TRACE (message);
        const auto outcome = processor.importAudioFile (trackIndex, loopIndex, source);
        EXPECT_EQ (outcome.kind, Kind::importError);
        EXPECT_EQ (outcome.message, message);
        // The cases share one processor, so a layer or length left behind by one failure would
        // also show up in the cases after it.
        EXPECT_TRUE (track (0).layers->empty());
        EXPECT_EQ (*track (0).loopLength, 0);
    }
}

// What the file holds is imported; the outcome carries the warning for the window to show.
TEST_F (PluginProcessorImport, ACutFileIsImportedAsFarAsItGoesWithAWarning)
{
    const auto whole = writeWav (file ("whole.wav"), 8000.0, 2, 2000, steady (0.1f));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto cut = file ("cut.wav");
    // The header and 1000 of the 2000 stereo 24-bit frames.
    const auto headerSize = bytes.getSize() - 2000 * 6;
    // A frame takes 6 bytes, 3 for each of two channels, so the 2000 frames fill the last 12000
    // bytes and the rest is header. The header is kept as it was and still announces 2000 frames
    // while only 1000 follow.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), headerSize + 1000 * 6));

    const auto outcome = processor.importAudioFile (0, 0, cut);

    ASSERT_EQ (outcome.kind, Kind::imported);
    EXPECT_EQ (outcome.message, "Audio file is cut short or damaged; only the part that could be read was imported: cut.wav");
    EXPECT_EQ (*track (0).loopLength, 1000);
    // Sample 999 is the last one that could be read, and channel 1 holds twice 0.1.
    EXPECT_NEAR (track (0).layers->back()->buffer->getSample (1, 999), 0.2f, 1.0e-4);
    // A whole file imported afterwards carries no message, so the warning belongs to one import
    // and does not stick.
    EXPECT_TRUE (processor.importAudioFile (0, 0, whole).message.isEmpty());
}

// With the spare ring empty the loop's layers stay as they were; the engine is let go.
TEST_F (PluginProcessorImport, AnEmptySpareRingIsReportedAndLeavesTheLayersAlone)
{
    const auto wav = writeWav (file ("take.wav"), 8000.0, 2, 800, steady (0.1f));
    ASSERT_EQ (processor.importAudioFile (0, 0, wav).kind, Kind::imported);
    const auto first = track (0).layers->front();

    // The thread has to stop before the ring is emptied, or it would put new spares in while the
    // loop below takes them out.
    processor.allocatorThread.stop();
    std::shared_ptr<Layer> spare;

    // takeSpareLayer returns false once the ring is empty, which ends the loop.
    while (processor.context->rings->takeSpareLayer (spare))
        spare.reset();

    const auto outcome = processor.importAudioFile (0, 0, wav);
    EXPECT_EQ (outcome.kind, Kind::importError);
    EXPECT_EQ (outcome.message, "Could not allocate a new layer.");
    ASSERT_EQ (track (0).layers->size(), 1u);
    EXPECT_EQ (track (0).layers->front(), first);
    EXPECT_EQ (*track (0).loopLength, 800);
    // The flag has to be lowered on the failing path too, not just after a successful import.
    EXPECT_FALSE (processor.context->importInProgress.load());
}

// Right after the audio setup changes the allocator thread renews its spares; a file dropped
// then waits for the new ones instead of failing.
TEST_F (PluginProcessorImport, AFileDroppedWhileTheSparesAreRenewedComesIn)
{
    const auto wav = writeWav (file ("take.wav"), 8000.0, 2, 800, steady (0.1f));

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // Raises the same request that a changed audio setup leaves and wakes the allocator
        // thread. There is deliberately no waitForSpareLayers before the import, so that it meets
        // the ring while the spares are being replaced.
        processor.context->rings->renewSpares.store (true);
        processor.context->rings->wakeup.signal();

        const auto outcome = processor.importAudioFile (0, 0, wav);
        EXPECT_EQ (outcome.kind, Kind::imported) << outcome.message;
    }

    // One layer for each round: none of the three imports failed or replaced an earlier layer.
    EXPECT_EQ (track (0).layers->size(), 3u);
}

//==============================================================================
TEST_F (PluginProcessorImport, ATuneBecomesNotesOfANewLayerAndTheMidiTrackPlays)
{
    processor.processNewMidiTrack();
    auto& midi = *processor.midiTracks[0];
    // One second of 440 Hz, which is MIDI note 69, so a single note starting at 0 is expected.
    const auto wav = writeWav (file ("tune.wav"), 8000.0, 1, 8000, tones ({ { 0, 8000, 440.0 } }));

    const auto outcome = processor.importAudioAsMidi (0, wav);
    ASSERT_EQ (outcome.kind, Kind::imported) << outcome.message;

    EXPECT_EQ (processor.selectedMidiTrack.load(), 0);
    EXPECT_TRUE (midi.isPlaying.load());
    EXPECT_TRUE (midi.needsRefresh.load());

    const auto& loop = *midi.currentLoop;
    EXPECT_EQ (loop.length, 8000);
    ASSERT_EQ (loop.layers->size(), 1u);
    const auto& layer = loop.layers->back();
    EXPECT_EQ (loop.playbackLayer, layer);
    EXPECT_EQ (layer->lengthInSamples.load(), 8000);
    // The track reaches the layers and the length of its loop through pointers of its own. They
    // have to lead to the current loop, so the length is compared by address and not by value.
    EXPECT_EQ (midi.layers, loop.layers);
    EXPECT_EQ (midi.loopLength, &loop.length);

    const auto notes = layer->getNotesCopy();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].num, 69);
    EXPECT_EQ (notes[0].start, 0);
    EXPECT_FALSE (processor.context->importInProgress.load());
}

// A note that starts inside the loop keeps its whole length; one that starts past its end is
// left out.
TEST_F (PluginProcessorImport, NotesPastTheEndOfALoopWithALengthAreLeftOut)
{
    processor.processNewMidiTrack();
    auto& midi = *processor.midiTracks[0];
    // The loop is given a length and a first layer by hand, so the import has to fit into it and
    // adds the second layer.
    midi.currentLoop->length = 5000;
    midi.currentLoop->AddLayer (true, processor.context);
    // The loop ends at 5000: the first tone starts inside it and runs on to 6000, the second
    // starts at 8000 and must be dropped.
    const auto wav = writeWav (file ("tune.wav"), 8000.0, 1, 12000,
                               tones ({ { 0, 6000, 440.0 }, { 8000, 12000, 659.26 } }));

    ASSERT_EQ (processor.importAudioAsMidi (0, wav).kind, Kind::imported);

    const auto& loop = *midi.currentLoop;
    EXPECT_EQ (loop.length, 5000);
    ASSERT_EQ (loop.layers->size(), 2u);
    const auto notes = loop.layers->back()->getNotesCopy();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].num, 69);
    // The note's end lies beyond the loop, so it was not shortened to fit.
    EXPECT_GT (notes[0].start + notes[0].length, 5000);
}

// Three ways to end without a new layer: silence gives noNotes, a missing file gives importError
// with its reason, and an index without a MIDI track gives nothingDone with no message. In none of
// them may the MIDI track become selected, which the value -1 shows.
TEST_F (PluginProcessorImport, NothingToConvertLeavesTheMidiTrackUnselected)
{
    processor.processNewMidiTrack();
    const auto silent = writeWav (file ("silence.wav"), 8000.0, 1, 8000, steady (0.0f));
    const auto missing = file ("gone.wav");

    struct Case
    {
        int midiTrackIndex;
        juce::File source;
        Kind kind;
        juce::String message;
    };

    const Case cases[] = {
        { 0, silent, Kind::noNotes, "No notes detected in audio" },
        { 0, missing, Kind::importError, "File does not exist: " + missing.getFileName() },
        { 1, silent, Kind::nothingDone, {} },
        { -1, silent, Kind::nothingDone, {} },
    };

    for (const auto& [midiTrackIndex, source, kind, message] : cases)
    {
        SCOPED_TRACE (midiTrackIndex);
        const auto outcome = processor.importAudioAsMidi (midiTrackIndex, source);
        EXPECT_EQ (outcome.kind, kind);
        EXPECT_EQ (outcome.message, message);
        EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
        EXPECT_TRUE (processor.midiTracks[0]->currentLoop->layers->empty());
    }
}

//==============================================================================
// Meant for the ThreadSanitizer build: imports change loops that blocks play and record.
TEST_F (PluginProcessorImport, ImportsHoldTheAudioThreadOffTheLoopsTheyChange)
{
    processor.processNewMidiTrack();
    processor.addTrack (false);
    const auto wav = writeWav (file ("take.wav"), 8000.0, 2, 4000, steady (0.1f));
    const auto tune = writeWav (file ("tune.wav"), 8000.0, 1, 4000, tones ({ { 0, 4000, 440.0 } }));
    auto* parameter = processor.parameters.getParameter ("play");

    {
        // The inner scope ends the life of the AudioThread before the layers are counted below, so
        // those reads do not meet a running block.
        AudioThread audio (processor, 64, 0.25f);

        for (int round = 0; round < 8; ++round)
        {
            SCOPED_TRACE (round);
            // Imports follow each other quickly here and each audio import takes a spare, so every
            // round waits for new ones.
            ASSERT_TRUE (waitForSpareLayers());
            ASSERT_EQ (processor.importAudioFile (round % 2, 0, wav).kind, Kind::imported);
            parameter->setValueNotifyingHost (1.0f);
            ASSERT_EQ (processor.importAudioAsMidi (0, tune).kind, Kind::imported);
            // The MIDI import has selected its track, so the selection is taken back before the
            // next round. Waiting for two blocks makes sure the audio thread has run over the
            // changed loops.
            processor.deselectMidiTrack();
            audio.waitForTwoBlocks();
        }
    }

    // Eight rounds alternate between tracks 0 and 1, which gives four layers each, while the MIDI
    // loop gets one in every round.
    EXPECT_EQ (track (0).layers->size(), 4u);
    EXPECT_EQ (track (1).layers->size(), 4u);
    EXPECT_EQ (processor.midiTracks[0]->currentLoop->layers->size(), 8u);
    EXPECT_FALSE (processor.context->importInProgress.load());
}
