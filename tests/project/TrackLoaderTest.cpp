#include "ProjectTestSupport.h"

#include "project/TrackLoader.h"

// The loader on descriptions the tests write, with the layer files in a folder of their own,
// run as an open runs it: after the total reset, with the audio callback held off the tracks.
class TrackLoaderTest : public ProjectTesting::ProjectBench
{
protected:
    TrackLoaderTest() { processor.resetForProject(); }

    juce::StringArray load (juce::ValueTree tree)
    {
        TrackLoader loader (processor.tracks, processor.context, &processor, layers);
        processor.runWithTracksHeld ([&] { loader.loadFromValueTree (&tree); });
        return loader.getProblems();
    }

    void writeLayer (const juce::String& name, int samples, const Signal& signal, double rate = sampleRate,
                     int channels = 2)
    {
        ASSERT_TRUE (writeWav (layers.getChildFile (name), rate, channels, samples, signal));
    }

    static juce::ValueTree project (std::initializer_list<juce::ValueTree> children)
    {
        return element ("project", { { "name", "Song" } }, children);
    }

    static juce::ValueTree audioTrack (int index, std::initializer_list<juce::ValueTree> loops)
    {
        return element ("track", { { "index", index } }, loops);
    }

    static juce::ValueTree audioLoop (int index, const std::vector<std::pair<int, juce::String>>& layerFiles)
    {
        auto loop = element ("loop", { { "index", index } });

        for (const auto& [layer, file] : layerFiles)
            loop.appendChild (element ("layer", { { "index", layer }, { "file", file } }), nullptr);

        return loop;
    }

    static juce::ValueTree midiTrack (int index, std::initializer_list<juce::ValueTree> loops)
    {
        return element ("midiTrack", { { "index", index } }, loops);
    }

    juce::File layers = folder ("unpacked");
};

// Every stored layer loads however many there are, appended in the order listed, so a gap in
// the indices drops nothing after it; each layer takes the engine's shape.
TEST_F (TrackLoaderTest, EveryListedLayerLoadsInDocumentOrder)
{
    for (int i = 0; i < 8; ++i)
        writeLayer ("l" + juce::String (i) + ".wav", 400 + 10 * i, constant (0.01f * (float) (i + 1)));

    const auto problems = load (project ({ element ("tracks", {}, { audioTrack (0, {
        audioLoop (0, { { 0, "l0.wav" }, { 1, "l1.wav" }, { 2, "l2.wav" }, { 3, "l3.wav" }, { 4, "l4.wav" } }),
        audioLoop (1, { { 0, "l5.wav" }, { 2, "l6.wav" }, { 5, "l7.wav" } }) }) }) }));

    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    auto& many = *track (0).loops[0];
    ASSERT_EQ (many.layers->size(), 5u) << "more layers than the spare ring holds";
    EXPECT_EQ (many.currentLayer, 4);
    EXPECT_EQ (many.playbackLayer, (*many.layers)[4]);
    EXPECT_EQ (many.length, 440) << "the loop keeps the length of the last file read";

    auto& gaps = *track (0).loops[1];
    ASSERT_EQ (gaps.layers->size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        const auto& layer = *(*gaps.layers)[(size_t) i];
        EXPECT_EQ (layer.index, i);
        EXPECT_NEAR (layer.buffer->getSample (1, 0), 0.01f * (float) (6 + i), 1.0e-6);
        EXPECT_EQ (layer.buffer->getNumChannels(), 2);
        EXPECT_EQ (layer.buffer->getNumSamples(), 400 + 10 * (5 + i)) << "as long as its file";
    }
}

// A layer file of another shape is fitted as a dropped file is: a mono file feeds both
// channels, another rate is resampled; a take of the longest length loads, a longer one is
// refused as a drop refuses it, and said so.
TEST_F (TrackLoaderTest, ALayerFileOfAnotherShapeTakesTheEnginesLayout)
{
    const auto longest = processor.context->maxRecordSamples.load();
    writeLayer ("mono.wav", 600, constant (0.5f), sampleRate, 1);
    writeLayer ("fast.wav", 1200, constant (0.25f), 2 * sampleRate);
    writeLayer ("full.wav", longest, constant (0.125f), sampleRate, 1);
    writeLayer ("long.wav", longest + 5000, constant (0.125f), sampleRate, 1);

    const auto problems = load (project ({ element ("tracks", {}, { audioTrack (0, {
        audioLoop (0, { { 0, "mono.wav" } }), audioLoop (1, { { 0, "fast.wav" } }),
        audioLoop (2, { { 0, "full.wav" } }), audioLoop (3, { { 0, "long.wav" } }) }) }) }));

    const auto& mono = *(*track (0).loops[0]->layers)[0]->buffer;
    EXPECT_FLOAT_EQ (mono.getSample (0, 100), 0.5f);
    EXPECT_FLOAT_EQ (mono.getSample (1, 100), 0.5f);
    EXPECT_EQ (track (0).loops[1]->length, 600) << "resampled to the engine's rate";
    EXPECT_EQ (track (0).loops[2]->length, longest);
    EXPECT_TRUE (track (0).loops[3]->layers->empty());
    ASSERT_EQ (problems.size(), 1);
    EXPECT_TRUE (problems[0].contains ("long.wav") && problems[0].contains ("longer than the longest take")) << problems[0];
}

// An unreadable or missing layer file is reported and adds no layer that would later be saved
// as silence; the layers after it still load. A layer file that is a link is not followed.
TEST_F (TrackLoaderTest, UnreadableLayersAreReportedAndNotKept)
{
    writeLayer ("good.wav", 300, constant (0.5f));
    layers.getChildFile ("garbage.wav").replaceWithText ("RIFF but not really");
    const auto outside = folder ("outside").getChildFile ("real.wav");
    ASSERT_TRUE (writeWav (outside, sampleRate, 2, 900, constant (0.75f)));
    ASSERT_TRUE (juce::File::createSymbolicLink (layers.getChildFile ("link.wav"), outside.getFullPathName(), true));

    const auto problems = load (project ({ element ("tracks", {}, { audioTrack (0, { audioLoop (0, {
        { 0, "garbage.wav" }, { 1, "missing.wav" }, { 2, "link.wav" }, { 3, "good.wav" } }) }) }) }));

    auto& loop = *track (0).loops[0];
    ASSERT_EQ (loop.layers->size(), 1u);
    EXPECT_EQ (loop.length, 300);
    EXPECT_EQ (problems.size(), 3) << problems.joinIntoString ("\n");

    for (const auto* name : { "garbage.wav", "missing.wav", "link.wav" })
        EXPECT_TRUE (problems.joinIntoString ("\n").contains (name)) << name;
}

// Indices from the file name an existing element or the next one; anything further is skipped
// and reported, so no index makes elements the file never describes.
TEST_F (TrackLoaderTest, IndicesBeyondTheNextElementCreateNothing)
{
    constexpr int huge = 2147483647;
    const auto note = element ("note", { { "num", 60 } });

    const std::vector<std::pair<juce::String, juce::ValueTree>> cases {
        { "track", element ("tracks", {}, { audioTrack (huge, {}) }) },
        { "loop", element ("tracks", {}, { audioTrack (0, { audioLoop (huge, {}) }) }) },
        { "MIDI track", element ("midiTracks", {}, { midiTrack (huge, {}) }) },
        { "MIDI loop", element ("midiTracks", {}, { midiTrack (0, { element ("loop", { { "index", huge } }) }) }) },
        { "MIDI layer", element ("midiTracks", {}, { midiTrack (0, { element ("loop", { { "index", 0 } }, {
              element ("midiLayer", { { "index", huge } }, { note }) }) }) }) },
        { "grouped track", element ("groups", {}, { element ("group", { { "index", 0 } }, {
              element ("groupedTrack", { { "index", huge } }) }) }) },
        { "group", element ("groups", {}, { element ("group", { { "index", huge } }) }) },
    };

    for (const auto& [what, part] : cases)
    {
        SCOPED_TRACE (what);
        processor.resetForProject();
        const auto problems = load (project ({ part.createCopy() }));

        EXPECT_EQ (processor.tracks.size(), 1);
        EXPECT_EQ (track (0).loops.size(), 1);
        EXPECT_LE (processor.midiTracks.size(), 1);

        if (processor.midiTracks.size() == 1)
        {
            EXPECT_EQ (processor.midiTracks[0]->loops.size(), 1);
            EXPECT_TRUE (processor.midiTracks[0]->loops[0]->layers->empty());
        }

        for (const auto& group : processor.groups)
            EXPECT_TRUE (group->members.empty());

        EXPECT_EQ (processor.selectedGroup, processor.groups[0].get());
        EXPECT_EQ (problems.isEmpty(), what == "grouped track" || what == "group") << problems.joinIntoString ("\n");
    }
}

// The index the reset leaves or the next one: track 1 and MIDI track 0 are made, each once.
TEST_F (TrackLoaderTest, TheNextIndexMakesTheNextElement)
{
    writeLayer ("a.wav", 200, constant (0.5f));

    load (project ({ element ("tracks", {}, { audioTrack (0, {}), audioTrack (1, { audioLoop (0, { { 0, "a.wav" } }),
                                                                                  audioLoop (1, {}) }) }),
                     element ("midiTracks", {}, { midiTrack (0, { element ("loop", { { "index", 0 }, { "duration", 900 } }),
                                                                   element ("loop", { { "index", 1 } }) }) }),
                     element ("groups", {}, { element ("group", { { "index", 3 } }, { element ("groupedTrack", {}) }) }) }));

    ASSERT_EQ (processor.tracks.size(), 2);
    EXPECT_EQ (track (1).loops.size(), 2);
    EXPECT_EQ (track (1).loops[0]->length, 200);
    ASSERT_EQ (processor.midiTracks.size(), 1);
    EXPECT_EQ (processor.midiTracks[0]->loops.size(), 2);
    EXPECT_EQ (processor.midiTracks[0]->loops[0]->length, 900);
    ASSERT_EQ (processor.groups[3]->members.size(), 1u) << "a grouped track without an index is track 0";
    EXPECT_EQ (processor.groups[3]->members[0], &track (0));
    EXPECT_EQ (processor.selectedGroup, processor.groups[3].get());
}

// Notes keep their order; numbers are clamped to 0..127 and missing attributes take their
// defaults; a layer without a duration takes its loop's.
TEST_F (TrackLoaderTest, NotesAreReadWithinTheirRanges)
{
    load (project ({ element ("midiTracks", {}, { midiTrack (0, { element ("loop", { { "index", 0 }, { "duration", 1200 } }, {
        element ("midiLayer", { { "index", 0 } }, {
            element ("note", { { "num", -5 }, { "vel", 0.5 }, { "start", 30 }, { "length", 40 } }),
            element ("note", { { "num", 300 }, { "vel", 7.0 }, { "start", -8 }, { "length", -2 } }),
            element ("note", {}) }) }) }) }) }));

    ASSERT_EQ (processor.midiTracks.size(), 1);
    const auto& loop = *processor.midiTracks[0]->loops[0];
    ASSERT_EQ (loop.layers->size(), 1u);
    EXPECT_EQ ((*loop.layers)[0]->lengthInSamples.load(), 1200);
    EXPECT_EQ (loop.playbackLayer, (*loop.layers)[0]);

    const auto notes = (*loop.layers)[0]->getNotesCopy();
    ASSERT_EQ (notes.size(), 3u);

    struct Expected { int num; float vel; int start; int length; };
    const Expected expected[] = { { 0, 0.5f, 30, 40 }, { 127, 1.0f, 0, 0 }, { 60, 1.0f, 0, 0 } };

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (notes[i].num, expected[i].num) << i;
        EXPECT_EQ (notes[i].vel, expected[i].vel) << i;
        EXPECT_EQ (notes[i].start, expected[i].start) << i;
        EXPECT_EQ (notes[i].length, expected[i].length) << i;
    }
}

// A layer without a file is logged as a failed load, and the rest of its track is not read;
// the next track is.
TEST_F (TrackLoaderTest, ALayerWithoutAFileEndsItsTrack)
{
    writeLayer ("a.wav", 200, constant (0.5f));
    auto first = audioTrack (0, { audioLoop (0, { { 0, "a.wav" }, { 1, "" }, { 2, "a.wav" } }), audioLoop (1, { { 0, "a.wav" } }) });
    first.appendChild (element ("TrackParams", { { "mode", 3 } }), nullptr);

    const auto problems = load (project ({ element ("tracks", {}, { first, audioTrack (1, { audioLoop (0, { { 0, "a.wav" } }) }) }) }));

    EXPECT_EQ (track (0).loops[0]->layers->size(), 1u);
    EXPECT_EQ (track (0).loops.size(), 1);
    EXPECT_FALSE (track (0).trackParams.hasProperty ("mode") && (int) track (0).trackParams["mode"] == 3);
    ASSERT_EQ (processor.tracks.size(), 2);
    EXPECT_EQ (track (1).loops[0]->layers->size(), 1u);
    EXPECT_EQ (problems.size(), 1);
}

// A description of anything but a project loads nothing.
TEST_F (TrackLoaderTest, OnlyAProjectIsLoaded)
{
    auto other = element ("settings", {}, { element ("tracks", {}, { audioTrack (1, {}) }) });
    const auto problems = load (other);

    EXPECT_EQ (processor.tracks.size(), 1);
    EXPECT_EQ (problems.size(), 1);
}

// A track that is not the bound one plays by the snap mode, record mode and levels stored with
// it, not by those it was made with: a loop recorded without sync is not pulled to the bar.
TEST_F (TrackLoaderTest, ATrackThatIsNotBoundTakesItsStoredSettings)
{
    writeLayer ("a.wav", 200, constant (0.5f));
    auto second = audioTrack (1, { audioLoop (0, { { 0, "a.wav" } }) });
    second.appendChild (element ("TrackParams", { { "snap", "0.0" }, { "mode", 3 }, { "monitor", 1 }, { "outputLevel", 1.0 } }),
                        nullptr);

    load (project ({ element ("tracks", {}, { audioTrack (0, { audioLoop (0, { { 0, "a.wav" } }) }), second }) }));

    ASSERT_EQ (processor.tracks.size(), 2);
    ASSERT_FALSE (track (1).isActive());
    EXPECT_EQ (track (1).snapMode.load(), 0);
    EXPECT_EQ (track (1).recordMode.load(), 3);
    EXPECT_TRUE (track (1).monitoring.load());
    EXPECT_GT (track (1).outputGain.load(), track (0).outputGain.load()) << "the stored level, above the new track's";
    EXPECT_EQ (track (0).snapMode.load(), 1) << "a track stored without settings keeps a new track's";
}
