#include "editor/FileDropImport.h"
#include "helpers/AudioThread.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"
#include "tracks/MidiLayer.h"
#include "views/StripListBench.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace FileDropImportTestHelpers
{
    using Signal = std::function<float (int channel, int sample)>;

    juce::File writeWav (const juce::File& file, double sampleRate, int channels, int samples, const Signal& signal,
                         int bitsPerSample = 24)
    {
        juce::AudioBuffer<float> audio (channels, samples);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
                audio.setSample (channel, i, signal (channel, i));

        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, samples))
            return {};

        return file;
    }

    // A level per channel, so that each channel can be told apart.
    Signal steady (float level)
    {
        return [level] (int channel, int) { return level * (float) (channel + 1); };
    }

    Signal tone (double frequency, double sampleRate)
    {
        return [=] (int, int sample) {
            return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * sample / sampleRate);
        };
    }

    // Overwrites a little-endian field of the "fmt " chunk of a WAV file.
    bool patchFormatField (const juce::File& wav, int offsetInChunk, juce::uint32 value, int bytes)
    {
        juce::MemoryBlock data;

        if (! wav.loadFileAsData (data))
            return false;

        const auto* start = static_cast<const char*> (data.getData());
        const auto* end = start + juce::jmin ((size_t) 256, data.getSize());
        const auto* found = std::search (start, end, "fmt ", "fmt " + 4);

        if (found == end)
            return false;

        const auto at = (int) (found - start);

        for (int i = 0; i < bytes; ++i)
            data[(size_t) (at + 8 + offsetInChunk + i)] = (char) ((value >> (8 * i)) & 0xff);

        return wav.replaceWithData (data.getData(), data.getSize());
    }

    struct Message
    {
        juce::MessageBoxIconType icon;
        juce::String title;
        juce::String text;

        bool operator== (const Message& other) const
        {
            return icon == other.icon && title == other.title && text == other.text;
        }
    };

    void PrintTo (const Message& message, std::ostream* os)
    {
        *os << "{" << (int) message.icon << ", \"" << message.title << "\", \"" << message.text << "\"}";
    }

    const juce::MessageBoxIconType warning = juce::MessageBoxIconType::WarningIcon;
    const juce::MessageBoxIconType info = juce::MessageBoxIconType::InfoIcon;

    // What a loop holds, to show that a refused import left it alone.
    struct LoopState
    {
        int length;
        size_t layers;
        const void* firstLayer;
        const void* currentLoop;

        bool operator== (const LoopState& other) const
        {
            return length == other.length && layers == other.layers && firstLayer == other.firstLayer
                   && currentLoop == other.currentLoop;
        }
    };

    void PrintTo (const LoopState& state, std::ostream* os)
    {
        *os << "{length " << state.length << ", " << state.layers << " layers}";
    }
}

using namespace FileDropImportTestHelpers;

// A window 1300 x 800 with three audio strips and one MIDI strip in a viewport below a free band,
// the processor at 8000 Hz with its allocator thread stocking spare layers, and a drop whose
// message boxes are recorded.
class FileDrop : public StripListBench
{
protected:
    FileDrop()
    {
        window.setBounds (0, 0, 1300, 800);
        window.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd4af37));
        viewport.setViewedComponent (&strips.stripContainer, false);
        viewport.setBounds (50, 300, 1220, 400);
        window.addAndMakeVisible (viewport);
        strips.trackViewport = &viewport;
        addAudioTracks (2);
        addMidiTracks (1);
        strips.createStripsForExistingTracks();
        EXPECT_TRUE (waitForSpareLayers());
        processor.context->contentChanged = false;
    }

    ~FileDrop() override
    {
        viewport.setViewedComponent (nullptr, false);
    }

    bool waitForSpareLayers()
    {
        // A full ring with no renewal pending: the allocator has nothing left to change in it.
        const auto& rings = *processor.context->rings;
        return pollUntil ([&] { return rings.spareLayers.isFull() && ! rings.renewSpares.load(); });
    }

    juce::File file (const juce::String& name) const { return home.getFolder().getChildFile (name); }

    // The middle of a strip in window coordinates.
    juce::Point<int> onStrip (const juce::Component& strip) const
    {
        return window.getLocalPoint (&strip, strip.getLocalBounds().getCentre());
    }

    juce::Point<int> onAudioStrip (int position) const { return onStrip (*strips.trackComponents[position]); }
    juce::Point<int> onMidiStrip (int position) const { return onStrip (*strips.midiTrackComponents[position]); }
    static juce::Point<int> onHeader() { return { 600, 40 }; }

    // Lets the message loop run until the import has ended.
    bool finishImport()
    {
        for (int i = 0; i < 4000 && drop.isImporting(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return ! drop.isImporting();
    }

    void dropFiles (const juce::StringArray& paths, juce::Point<int> at)
    {
        drop.filesDropped (paths, at.x, at.y);
        EXPECT_TRUE (finishImport());
    }

    void dropFile (const juce::File& dropped, juce::Point<int> at) { dropFiles ({ dropped.getFullPathName() }, at); }

    LoopState stateOf (int trackPosition, int loopIndex)
    {
        auto& track = audioTrack (trackPosition);
        const auto* loop = track.loops[loopIndex];
        return { loop->length, loop->layers->size(), loop->layers->empty() ? nullptr : loop->layers->front().get(),
                 track.currentLoop };
    }

    void emptySpareRing()
    {
        processor.allocatorThread.stop();
        std::shared_ptr<Layer> spare;

        while (processor.context->rings->takeSpareLayer (spare))
            spare.reset();
    }

    const TemporaryHome home;
    std::vector<Message> messages;
    int refreshes = 0;
    int activeTrack = 0;
    int activeLoop = 0;
    juce::Component window;
    juce::Viewport viewport;
    FileDropImport drop { processor, window, strips,
                          { [this] { return activeTrack; }, [this] { return activeLoop; }, [this] { ++refreshes; } },
                          [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text) {
                              messages.push_back ({ icon, title, text });
                          } };
};

//==============================================================================
TEST_F (FileDrop, OnlyADragCarryingAnAudioFileIsOfInterest)
{
    const struct
    {
        juce::StringArray paths;
        bool interested;
        juce::String firstAudio;
    } cases[] = {
        { {}, false, {} },
        { { "/tmp/notes.txt", "/tmp/picture.png", "/tmp/wav" }, false, {} },
        { { "/tmp/notes.txt", "/tmp/LOUD.WAV", "/tmp/quiet.flac" }, true, "/tmp/LOUD.WAV" },
        { { "/tmp/a.Aiff", "/tmp/b.wav" }, true, "/tmp/a.Aiff" },
        { { "/tmp/song.tar.OGG" }, true, "/tmp/song.tar.OGG" },
        { { "/tmp/take.mp3.txt" }, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paths.joinIntoString (", "));
        EXPECT_EQ (drop.isInterestedInFileDrag (c.paths), c.interested);
        EXPECT_EQ (FileDropImport::firstAudioPath (c.paths), c.firstAudio);
    }
}

// The tint shows in the window's own area: a faint fill and a stronger 2 px edge in the accent.
TEST_F (FileDrop, AHoveringDragHighlightsTheWindowUntilItLeavesOrDrops)
{
    const auto paint = [this] {
        juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        juce::Graphics g (image);
        drop.paintHighlight (g);
        return image;
    };

    EXPECT_FALSE (drop.isHighlighted());
    EXPECT_EQ (paint().getPixelAt (650, 400).getAlpha(), 0);

    drop.fileDragEnter ({ "/tmp/a.wav" }, 10, 10);
    ASSERT_TRUE (drop.isHighlighted());
    const auto image = paint();
    const auto inside = image.getPixelAt (650, 400);
    EXPECT_NEAR (inside.getAlpha(), 20, 1);
    EXPECT_NEAR (inside.getRed(), 0xd4, 14);
    EXPECT_NEAR (inside.getGreen(), 0xaf, 14);
    EXPECT_NEAR (inside.getBlue(), 0x37, 14);

    for (const auto& edge : { juce::Point<int> (0, 400), juce::Point<int> (1, 400), juce::Point<int> (650, 799) })
        EXPECT_NEAR (image.getPixelAt (edge.x, edge.y).getAlpha(), 20 + 102 * 235 / 255, 2);

    EXPECT_NEAR (image.getPixelAt (2, 400).getAlpha(), 20, 1);

    drop.fileDragExit ({ "/tmp/a.wav" });
    EXPECT_FALSE (drop.isHighlighted());

    // A drop ends the highlight whatever it carries.
    drop.fileDragEnter ({ "/tmp/a.wav" }, 10, 10);
    drop.filesDropped ({ "/tmp/a.txt" }, 10, 10);
    EXPECT_FALSE (drop.isHighlighted());
}

// MIDI strips first, then audio strips with their current loop; anywhere else, and the part of
// a strip that the viewport hides, means the active track's active loop.
TEST_F (FileDrop, TheStripUnderThePointerIsTheTargetElseTheActiveTrackAndLoop)
{
    audioTrack (1).AddLoop();
    strips.doCreateTrack (1);
    strips.trackComponents[1]->selectLoopTile (1);
    activeTrack = 0;
    activeLoop = 0;

    using Target = FileDropImport::Target;
    const auto same = [] (Target a, Target b) {
        return a.midi == b.midi && a.trackIndex == b.trackIndex && a.loopIndex == b.loopIndex;
    };

    EXPECT_TRUE (same (drop.findTarget (onAudioStrip (1)), { false, 1, 1 }));
    EXPECT_TRUE (same (drop.findTarget (onAudioStrip (0)), { false, 0, 0 }));
    EXPECT_TRUE (same (drop.findTarget (onMidiStrip (0)), { true, 0, -1 }));
    EXPECT_TRUE (same (drop.findTarget (onHeader()), { false, 0, 0 }));

    const auto stripArea = strips.trackComponents[1]->getBounds() + viewport.getPosition();
    EXPECT_TRUE (same (drop.findTarget (stripArea.getTopLeft()), { false, 1, 1 }));
    EXPECT_TRUE (same (drop.findTarget (stripArea.getBottomRight()), { false, 0, 0 }));

    // Scrolled up out of the viewport, the strip lies under the band above it.
    viewport.setBounds (50, 300, 1220, 40);
    viewport.setViewPosition (0, 200);
    const auto hidden = onAudioStrip (0);
    ASSERT_LT (hidden.y, 300);
    EXPECT_TRUE (same (drop.findTarget (hidden), { false, 0, 0 }));
    activeTrack = 1;
    EXPECT_TRUE (same (drop.findTarget (hidden), { false, 1, 0 }));
}

//==============================================================================
// An empty loop takes the file's length at the engine's rate (a 16 kHz file arrives resampled);
// a loop with a length gets the file cut or padded to exactly its length.
TEST_F (FileDrop, ADroppedFileBecomesANewLayerOfTheLoopUnderIt)
{
    const struct
    {
        double fileRate;
        int fileSamples;
        float level;
        int loopLength;
        int copied;
    } cases[] = {
        { 16000.0, 8000, 0.1f, 4000, 4000 },
        { 8000.0, 2000, 0.2f, 4000, 2000 },
        { 8000.0, 6000, 0.3f, 4000, 4000 },
        { 8000.005, 3000, 0.4f, 4000, 3000 },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE ((int) i);
        ASSERT_TRUE (waitForSpareLayers());
        const auto wav = writeWav (file ("take.wav"), c.fileRate, 2, c.fileSamples, steady (c.level));
        const auto refreshesBefore = refreshes;

        dropFiles ({ file ("readme.txt").getFullPathName(), wav.getFullPathName(),
                     writeWav (file ("other.wav"), 8000.0, 2, 100, steady (0.9f)).getFullPathName() },
                   onAudioStrip (1));

        EXPECT_TRUE (messages.empty()) << messages.front().text;
        auto& track = audioTrack (1);
        const auto* loop = track.loops[0];
        ASSERT_EQ (loop->layers->size(), i + 1);
        EXPECT_EQ (loop->length, c.loopLength);
        EXPECT_EQ (track.currentLoop, loop);
        const auto& layer = loop->layers->back();
        EXPECT_EQ (loop->playbackLayer, layer);
        EXPECT_TRUE (layer->complete.load());

        const auto& audio = *layer->buffer;
        EXPECT_NEAR (audio.getSample (0, c.copied - 1), c.level, 1.0e-4);
        EXPECT_NEAR (audio.getSample (1, c.copied / 2), 2.0f * c.level, 1.0e-4);
        EXPECT_EQ (audio.getMagnitude (c.copied, audio.getNumSamples() - c.copied), 0.0f);
        EXPECT_GT (loop->flattenedVisualizationBuffer[10], 0.0f);
        EXPECT_EQ (refreshes, refreshesBefore + 1);
        EXPECT_TRUE (processor.context->contentChanged.exchange (false));
        EXPECT_FALSE (processor.context->importInProgress.load());
        EXPECT_TRUE (audioTrack (0).layers->empty());
    }
}

// A drop on the header goes to the active track's active loop, which becomes its current loop.
TEST_F (FileDrop, ADropOutsideTheStripsGoesToTheActiveLoop)
{
    audioTrack (0).AddLoop();
    audioTrack (0).AddLoop();
    activeLoop = 2;

    dropFile (writeWav (file ("take.wav"), 8000.0, 1, 1200, steady (0.5f)), onHeader());

    auto& track = audioTrack (0);
    EXPECT_EQ (track.currentLoop, track.loops[2]);
    EXPECT_EQ (track.loops[2]->length, 1200);
    ASSERT_EQ (track.loops[2]->layers->size(), 1u);
    // A mono file feeds both channels of the layer.
    EXPECT_NEAR (track.loops[2]->layers->back()->buffer->getSample (1, 600), 0.5f, 1.0e-4);
    EXPECT_TRUE (track.loops[0]->layers->empty());
}

// Every refusal is told, leaves the loop exactly as it was (length included) and the engine
// running.
TEST_F (FileDrop, AFailedImportSaysWhyAndLeavesTheLoopAsItWas)
{
    const auto good = writeWav (file ("good.wav"), 8000.0, 2, 800, steady (0.1f));
    const auto text = file ("noise.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all, only words"));
    const auto manyChannels = writeWav (file ("channels.wav"), 8000.0, 2, 800, steady (0.1f));
    ASSERT_TRUE (patchFormatField (manyChannels, 2, 200, 2));
    const auto absurdRate = writeWav (file ("rate.wav"), 8000.0, 2, 800, steady (0.1f));
    ASSERT_TRUE (patchFormatField (absurdRate, 4, 50000000, 4));
    const auto tooLong = writeWav (file ("long.wav"), 8000.0, 1, 121 * 8000, steady (0.1f), 8);

    const struct
    {
        const char* name;
        juce::File source;
        int track;
        int loop;
        bool emptyRing;
        juce::String message;
    } cases[] = {
        { "no such track", good, 3, 0, false, "No valid track to import to." },
        { "negative track", good, -1, 0, false, "No valid track to import to." },
        { "no such loop", good, 0, 1, false, "No valid loop to import to." },
        { "negative loop", good, 0, -1, false, "No valid loop to import to." },
        { "not audio", text, 0, 0, false, "Could not read audio file: noise.wav" },
        { "200 channels", manyChannels, 0, 0, false, "Could not read audio file: channels.wav" },
        { "50 MHz", absurdRate, 0, 0, false, "Could not read audio file: rate.wav" },
        { "longer than a take", tooLong, 0, 0, false, "Audio file is longer than the longest take of 120 s: long.wav" },
        { "no spare layer", good, 0, 0, true, "Could not allocate a new layer." },
    };

    // One loop without length and layers, as the first take would find it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        messages.clear();
        activeTrack = c.track;
        activeLoop = c.loop;
        const auto before = stateOf (0, 0);

        if (c.emptyRing)
            emptySpareRing();

        dropFile (c.source, onHeader());

        EXPECT_EQ (messages, (std::vector<Message> { { warning, "Import Error", c.message } }));
        EXPECT_EQ (stateOf (0, 0), before);
        EXPECT_EQ (refreshes, 0);
        EXPECT_FALSE (processor.context->contentChanged.load());
        EXPECT_FALSE (processor.context->importInProgress.load());
    }

    // A loop that has layers keeps them and its length when no spare layer is left.
    processor.allocatorThread.start();
    ASSERT_TRUE (waitForSpareLayers());
    activeTrack = 0;
    activeLoop = 0;
    dropFile (good, onHeader());
    ASSERT_EQ (stateOf (0, 0).layers, 1u);
    const auto withLayer = stateOf (0, 0);
    emptySpareRing();
    messages.clear();
    dropFile (writeWav (file ("next.wav"), 8000.0, 2, 3000, steady (0.3f)), onHeader());
    EXPECT_EQ (messages, (std::vector<Message> { { warning, "Import Error", "Could not allocate a new layer." } }));
    EXPECT_EQ (stateOf (0, 0), withLayer);
    EXPECT_NEAR (audioTrack (0).layers->front()->buffer->getSample (0, 400), 0.1f, 1.0e-4);
}

// Nothing to import says nothing: no audio path, an empty or relative path, a missing file, a
// folder.
TEST_F (FileDrop, ADropWithoutAnAudioFileDoesNothing)
{
    const auto folder = file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& paths : { juce::StringArray { file ("a.txt").getFullPathName() }, juce::StringArray { "" },
                               juce::StringArray { "take.wav" }, juce::StringArray { file ("gone.wav").getFullPathName() },
                               juce::StringArray { folder.getFullPathName() } })
    {
        SCOPED_TRACE (paths[0]);
        drop.filesDropped (paths, onHeader().x, onHeader().y);
        EXPECT_FALSE (drop.isImporting());
    }

    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (stateOf (0, 0), (LoopState { 0, 0, nullptr, audioTrack (0).loops[0] }));
}

// A cut file comes in as far as it goes, and the performer is told.
TEST_F (FileDrop, ACutFileIsImportedWithAWarning)
{
    const auto whole = writeWav (file ("whole.wav"), 8000.0, 2, 2000, steady (0.1f));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto cut = file ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 1000 * 6));

    dropFile (cut, onHeader());

    EXPECT_EQ (messages, (std::vector<Message> { { warning, "Import Warning",
                                                   "Audio file is cut short or damaged; only the part that could be read was imported: cut.wav" } }));
    EXPECT_EQ (audioTrack (0).loops[0]->length, 1000);
}

//==============================================================================
// The selection comes first, so "play" keeps the state the MIDI track had before (stopped).
TEST_F (FileDrop, AToneDroppedOnAMidiStripBecomesNotesAndTheMidiTrackPlays)
{
    auto& midi = midiTrack (0);
    ASSERT_EQ (parameterValue ("play"), 0.0f);

    dropFile (writeWav (file ("tune.wav"), 8000.0, 2, 8000, tone (440.0, 8000.0)), onMidiStrip (0));

    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (processor.selectedMidiTrack.load(), 0);
    EXPECT_TRUE (midi.isPlaying.load());
    EXPECT_TRUE (midi.needsRefresh.load());
    EXPECT_EQ (parameterValue ("play"), 0.0f);
    EXPECT_EQ (refreshes, 1);
    EXPECT_TRUE (processor.context->contentChanged.load());

    const auto& loop = *midi.currentLoop;
    EXPECT_EQ (loop.length, 8000);
    ASSERT_EQ (loop.layers->size(), 1u);
    EXPECT_EQ (loop.playbackLayer, loop.layers->back());
    const auto notes = loop.layers->back()->getNotesCopy();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].num, 69);
    EXPECT_TRUE (audioTrack (0).layers->empty());
    EXPECT_FALSE (processor.context->importInProgress.load());
}

TEST_F (FileDrop, NothingToConvertOrAMidiTrackGoneLeavesTheMidiTracksAlone)
{
    const auto silent = writeWav (file ("silence.wav"), 8000.0, 1, 8000, steady (0.0f));

    dropFile (silent, onMidiStrip (0));
    EXPECT_EQ (messages, (std::vector<Message> { { info, "Audio to MIDI", "No notes detected in audio" } }));
    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
    EXPECT_TRUE (midiTrack (0).currentLoop->layers->empty());
    EXPECT_FALSE (processor.context->contentChanged.load());

    // The strip is still there, its MIDI track no longer.
    messages.clear();
    const auto onStripOfRemoved = onMidiStrip (0);
    processor.deleteAllMidiTracks();
    dropFile (writeWav (file ("tune.wav"), 8000.0, 1, 8000, tone (440.0, 8000.0)), onStripOfRemoved);
    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (processor.selectedMidiTrack.load(), -1);
    EXPECT_TRUE (audioTrack (0).layers->empty());
}

//==============================================================================
// The file is read off the message thread: the drop returns at once, the window keeps handling
// messages and takes no other drop, and the bar shows the import until the loop has changed.
TEST_F (FileDrop, ALongFileIsReadWhileTheWindowKeepsResponding)
{
    const auto longFile = writeWav (file ("long.wav"), 44100.0, 2, 110 * 44100, tone (220.0, 44100.0), 16);
    const auto shortFile = writeWav (file ("short.wav"), 8000.0, 2, 800, steady (0.1f));

    drop.filesDropped ({ longFile.getFullPathName() }, onHeader().x, onHeader().y);

    ASSERT_TRUE (drop.isImporting());
    EXPECT_EQ (drop.getProgressBar().getParentComponent(), &window);
    EXPECT_TRUE (drop.getProgressBar().isVisible());
    EXPECT_TRUE (audioTrack (0).layers->empty());
    EXPECT_FALSE (drop.isInterestedInFileDrag ({ shortFile.getFullPathName() }));

    drop.filesDropped ({ shortFile.getFullPathName() }, onAudioStrip (1).x, onAudioStrip (1).y);
    auto importingWhenHandled = false;
    juce::MessageManager::callAsync ([&] { importingWhenHandled = drop.isImporting(); });

    ASSERT_TRUE (finishImport());
    EXPECT_TRUE (importingWhenHandled);
    EXPECT_EQ (drop.getProgressBar().getParentComponent(), nullptr);
    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (audioTrack (0).loops[0]->length, 110 * 8000);
    EXPECT_TRUE (audioTrack (1).layers->empty());
    EXPECT_TRUE (drop.isInterestedInFileDrag ({ shortFile.getFullPathName() }));
}

// Closing the window while a file is read stops the reading; nothing changes.
TEST_F (FileDrop, AnImportUnderWayEndsWithTheWindow)
{
    const auto longFile = writeWav (file ("long.wav"), 44100.0, 2, 60 * 44100, tone (220.0, 44100.0), 16);
    auto closing = std::make_unique<FileDropImport> (processor, window, strips,
                                                     FileDropImport::WindowState { [] { return 0; }, [] { return 0; }, [] {} },
                                                     [this] (auto icon, auto& title, auto& text) {
                                                         messages.push_back ({ icon, title, text });
                                                     });
    closing->filesDropped ({ longFile.getFullPathName() }, 600, 40);
    ASSERT_TRUE (closing->isImporting());

    closing.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (audioTrack (0).layers->empty());
    EXPECT_EQ (window.getNumChildComponents(), 1);
}

//==============================================================================
// A take under way goes on untouched: the drop onto its track is refused, at the drop or, when
// the take started while the file was read, when the loop would change.
TEST_F (FileDrop, ADropOntoARecordingTrackIsRefusedAndTheTakeGoesOn)
{
    const auto wav = writeWav (file ("take.wav"), 8000.0, 2, 4000, steady (0.1f));
    const std::vector<Message> refused { { warning, "Import Error",
                                           "The track is recording. Stop the recording before importing into it." } };
    setParameter ("snap", (float) SnapMode::noSync);
    auto& track = audioTrack (0);
    AudioThread audio (processor, blockSize, 0.25f);

    drop.filesDropped ({ wav.getFullPathName() }, onHeader().x, onHeader().y);
    toggle ("record");
    ASSERT_TRUE (pollUntil ([&] { return track.isRecording.load(); }));
    ASSERT_TRUE (finishImport());
    EXPECT_EQ (messages, refused);

    messages.clear();
    dropFile (wav, onAudioStrip (0));
    EXPECT_EQ (messages, refused);

    // The take's own state, read while no block runs.
    struct Take
    {
        int recorded = 0;
        int loopLength = -1;
        size_t layers = 0;
        bool recordsIntoItsLayer = false;
    };

    const auto readTake = [&] {
        Take take;
        processor.runWithTracksHeld ([&] {
            take = { track.recordPosition, track.loops[0]->length, track.layers->size(),
                     ! track.layers->empty() && track.loops[0]->recordingLayer == track.layers->front() };
        });
        return take;
    };

    const auto before = readTake();
    audio.waitForBlocks (20);
    const auto after = readTake();
    EXPECT_TRUE (track.isRecording.load());
    EXPECT_EQ (after.loopLength, 0);
    EXPECT_EQ (after.layers, 1u);
    EXPECT_TRUE (after.recordsIntoItsLayer);
    EXPECT_GT (after.recorded, before.recorded);
    EXPECT_FALSE (processor.context->importInProgress.load());
}

// Meant for the ThreadSanitizer and AddressSanitizer builds: drops onto the other tracks while
// blocks play one track and record another. The blocks come every 10 ms and the loop is long,
// so that a pass takes over half a second: once the take has ended, its overdub takes a spare
// layer on every pass, and blocks as fast as they come would empty the ring before a busy
// machine's allocator thread refills it for the drops, which then rightly report no layer.
TEST_F (FileDrop, DropsWhileBlocksPlayAndRecord)
{
    const auto wav = writeWav (file ("take.wav"), 16000.0, 2, 64000, steady (0.1f));
    const auto tune = writeWav (file ("tune.wav"), 8000.0, 1, 4000, tone (440.0, 8000.0));
    setParameter ("snap", (float) SnapMode::noSync);
    dropFile (wav, onAudioStrip (1));
    audioTrack (1).StartPlaybackBefore();

    {
        AudioThread audio (processor, blockSize, 0.25f, std::chrono::milliseconds (10));
        toggle ("record");
        ASSERT_TRUE (pollUntil ([&] { return audioTrack (0).isRecording.load(); }));

        for (int round = 0; round < 6; ++round)
        {
            SCOPED_TRACE (round);
            ASSERT_TRUE (waitForSpareLayers());
            dropFile (wav, onAudioStrip (1));
            audio.waitForTwoBlocks();
        }

        EXPECT_TRUE (audioTrack (1).isPlaying.load());

        // Selecting the MIDI track hands the shared controls over, so these run while track 1 plays.
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (round);
            dropFile (tune, onMidiStrip (0));
            processor.deselectMidiTrack();
            audio.waitForTwoBlocks();
        }

        EXPECT_TRUE (audioTrack (1).isPlaying.load());
    }

    EXPECT_TRUE (messages.empty()) << messages.front().text;
    EXPECT_EQ (audioTrack (1).layers->size(), 7u);
    EXPECT_EQ (audioTrack (1).loops[0]->length, 32000);
    EXPECT_EQ (midiTrack (0).currentLoop->layers->size(), 3u);
    EXPECT_FALSE (processor.context->importInProgress.load());
}
