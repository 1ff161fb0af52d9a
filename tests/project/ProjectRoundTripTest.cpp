/*
 * Saves a session, opens it again through the manager's open command and compares what comes back
 * with what went in. buildSession fills the bench's processor with audio layers, notes,
 * parameters, groups and plugin chains. It gives them distinct seeds and values, so that two items
 * swapped on the way show up as a mismatch. The tests generate the same signals again after the
 * open and compare the loaded layers with those. The helpers allow for 24-bit rounding and read
 * back plugin gains.
 */
#include "ProjectTestSupport.h"
#include "TestPlugins.h"

#include "core/EffectChain.h"

#include <cmath>

namespace RoundTripTesting
{
    // The 24-bit files keep each sample to within one step of their scale.
    constexpr float twentyFourBitStep = 1.0f / 8388607.0f;

    ::testing::AssertionResult holdsSignal (const Layer& layer, int length, const ProjectTesting::ProjectSignal& signal)
    {
        const auto& buffer = *layer.buffer;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            for (int i = 0; i < length; ++i)
                if (std::abs (buffer.getSample (channel, i) - signal (channel, i)) > twentyFourBitStep)
                    return ::testing::AssertionFailure() << "channel " << channel << " sample " << i << " is "
                                                         << buffer.getSample (channel, i) << ", not " << signal (channel, i);

            // The rest of the buffer is checked as one range from the loop's end. A layer exactly
            // as long as its loop leaves an empty range, whose magnitude is 0, so it passes.
            if (buffer.getMagnitude (channel, length, buffer.getNumSamples() - length) != 0.0f)
                return ::testing::AssertionFailure() << "channel " << channel << " is not silent past the loop";
        }

        return ::testing::AssertionSuccess();
    }

    float gainOf (const PluginSlot& slot)
    {
        // The parameter's value is normalised to 0..1 and the factor 4 turns it into a gain: 0.125
        // reads as 0.5. A missing parameter gives -1, which matches none of the expected gains.
        auto* parameter = TestPlugins::findParameter (*slot.instance, "Gain");
        return parameter != nullptr ? parameter->getValue() * 4.0f : -1.0f;
    }
}

class ProjectRoundTrip : public ProjectTesting::ProjectBench
{
protected:
    void addGainPlugin (std::vector<PluginSlot>& chain, std::atomic<bool>& busy, float gain)
    {
        PluginSlot slot;
        slot.description = gainType;
        slot.instance = TestPlugins::createPrepared (processor.pluginHost, gainType, sampleRate, blockSize);
        ASSERT_NE (slot.instance, nullptr);
        TestPlugins::setGain (*slot.instance, gain);
        EffectChain (chain, &busy).append (std::move (slot));
    }

    void buildSession()
    {
        processor.addTrack (false);
        track (0).AddLoop();

        addLayer (*track (0).loops[0], 1600, noise (10));
        addLayer (*track (0).loops[0], 1600, noise (11));
        addLayer (*track (0).loops[1], 800, noise (12));

        for (int i = 0; i < 5; ++i)
            addLayer (*track (1).loops[0], 1000, noise (20 + i));

        // addLayer has left layer 4 current. Stepping back to 3 makes layer 4 an undone one, and
        // the playback layer is moved along so that the two agree.
        track (1).loops[0]->currentLayer = 3;
        track (1).loops[0]->playbackLayer = (*track (1).loops[0]->layers)[3];

        {
            const juce::SpinLock::ScopedLockType lock (track (1).treeLock);
            track (1).trackParams.setProperty ("outputLevel", -6.5, nullptr);
            track (1).trackParams.setProperty ("mode", 2, nullptr);
        }

        addGainPlugin (track (0).effectChain, track (0).chainBusy, 0.5f);
        addGainPlugin (processor.masterChain, processor.masterChainBusy, 0.25f);

        processor.processNewMidiTrack();
        auto& midi = *processor.midiTracks[0];
        midi.loops[0]->length = 2000;
        midi.loops[0]->AddLayer (true, processor.context);
        // The first layer's notes start at 900, 10 and 400, out of time order, so a load that
        // sorted them would be noticed.
        midi.loops[0]->AddLayer (true, processor.context);
        (*midi.loops[0]->layers)[0]->replaceNotes ({ { 72, 0.25f, 900, 50 }, { 60, 0.5f, 10, 100 }, { 67, 1.0f, 400, 0 } });
        (*midi.loops[0]->layers)[1]->replaceNotes ({ { 48, 0.75f, 1500, 300 } });
        addGainPlugin (midi.effectChain, midi.chainBusy, 2.0f);

        // The group is selected before tracks are added to it. Track 1 goes in ahead of track 0,
        // so a load that rebuilt the members in track order would fail.
        processor.selectedGroup = processor.groups[1].get();
        processor.processAddToGroup (1);
        processor.processAddToGroup (0);
    }

    // Initialised after the base class, whose constructor has already built the processor, so the
    // plugin host exists when the type is registered.
    juce::PluginDescription gainType = TestPlugins::addKnownType (processor.pluginHost, TestPlugins::gainBundle());
};

// Save, total reset, open: the audio comes back to 24-bit precision in every layer (five in
// one loop), with loop lengths, playback layers, notes in their order, parameters, groups and
// chains; and the engine then plays the loaded project without fault.
TEST_F (ProjectRoundTrip, AnOpenedProjectIsTheSessionThatWasSaved)
{
    using RoundTripTesting::holdsSignal;

    buildSession();
    const auto archive = folder ("Songs").getChildFile ("Round.kvl");
    ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);

    openThroughCommand (archive);
    // The streamed message is evaluated only when the check fails, and then the list has a first
    // entry to show.
    EXPECT_TRUE (problems.empty()) << problems.front().second;

    ASSERT_EQ (processor.tracks.size(), 2);
    ASSERT_EQ (track (0).loops.size(), 2);
    auto& first = *track (0).loops[0];
    ASSERT_EQ (first.layers->size(), 2u);
    EXPECT_EQ (first.length, 1600);
    EXPECT_EQ (first.currentLayer, 1);
    // This compares shared pointers: the playback layer has to be the very object in the list, not
    // an equal copy.
    EXPECT_EQ (first.playbackLayer, (*first.layers)[1]);
    EXPECT_TRUE (holdsSignal (*(*first.layers)[0], 1600, noise (10)));
    EXPECT_TRUE (holdsSignal (*(*first.layers)[1], 1600, noise (11)));
    EXPECT_EQ (track (0).loops[1]->length, 800);
    EXPECT_TRUE (holdsSignal (*(*track (0).loops[1]->layers)[0], 800, noise (12)));

    auto& many = *track (1).loops[0];
    ASSERT_EQ (many.layers->size(), 4u) << "layers 0 to the current one, the undone one left out";
    EXPECT_EQ (many.playbackLayer, (*many.layers)[3]);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (holdsSignal (*(*many.layers)[(size_t) i], 1000, noise (20 + i))) << "layer " << i;
        // Layers added by the bench are allocated at the engine's full record length, so this
        // shows that the loaded buffer was sized anew.
        EXPECT_EQ ((*many.layers)[(size_t) i]->buffer->getNumSamples(), 1000) << "as long as its file";
        EXPECT_TRUE ((*many.layers)[(size_t) i]->complete.load());
    }

    EXPECT_EQ ((double) track (1).trackParams["outputLevel"], -6.5);
    EXPECT_EQ ((int) track (1).trackParams["mode"], 2);
    EXPECT_EQ (track (1).trackParams.getNumChildren(), 26);

    ASSERT_EQ (processor.midiTracks.size(), 1);
    auto& midiLoop = *processor.midiTracks[0]->loops[0];
    EXPECT_EQ (midiLoop.length, 2000);
    ASSERT_EQ (midiLoop.layers->size(), 2u);
    const auto notes = (*midiLoop.layers)[0]->getNotesCopy();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].num, 72);
    EXPECT_EQ (notes[1].num, 60);
    EXPECT_EQ (notes[2].num, 67);
    EXPECT_EQ (notes[0].vel, 0.25f);
    EXPECT_EQ (notes[1].start, 10);
    EXPECT_EQ (notes[1].length, 100);
    EXPECT_EQ ((*midiLoop.layers)[1]->getNotesCopy()[0].num, 48);
    EXPECT_EQ (midiLoop.playbackLayer, (*midiLoop.layers)[1]);

    ASSERT_EQ (processor.groups[1]->members.size(), 2u);
    EXPECT_EQ (processor.groups[1]->members[0], &track (1));
    EXPECT_EQ (processor.groups[1]->members[1], &track (0));
    EXPECT_EQ (processor.selectedGroup, processor.groups[9].get()) << "the last group read stays selected";

    // The three chains carry the gains 0.5, 0.25 and 2, so a plugin state restored into the wrong
    // chain fails.
    ASSERT_EQ (track (0).effectChain.size(), 1u);
    EXPECT_FLOAT_EQ (RoundTripTesting::gainOf (track (0).effectChain[0]), 0.5f);
    ASSERT_EQ (processor.masterChain.size(), 1u) << "the open replaces the master chain, it does not add to it";
    EXPECT_FLOAT_EQ (RoundTripTesting::gainOf (processor.masterChain[0]), 0.25f);
    ASSERT_EQ (processor.midiTracks[0]->effectChain.size(), 1u);
    EXPECT_FLOAT_EQ (RoundTripTesting::gainOf (processor.midiTracks[0]->effectChain[0]), 2.0f);

    EXPECT_EQ (manager.projectName, "Round");
    EXPECT_FALSE (manager.needsSaveAs);
    EXPECT_FALSE (archive.getSiblingFile ("Round").exists()) << "the unpack folder is removed";

    track (0).StartPlaybackBefore();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float loudest = 0.0f;

    // 40 blocks of 64 samples make 2560, more than the longest loop in buildSession, 2000, so the
    // run covers more than a full pass of each.
    for (int block = 0; block < 40; ++block)
    {
        // The buffer is the engine's input as well as its output. Clearing it feeds in silence and
        // keeps the previous block from being heard again.
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));

        loudest = juce::jmax (loudest, buffer.getMagnitude (0, blockSize));
    }

    EXPECT_GT (loudest, 0.0f) << "the loaded loop plays";
}

// Saving what was opened writes the same description again, apart from the layers' paths.
TEST_F (ProjectRoundTrip, SavingAnOpenedProjectWritesTheSameDescription)
{
    buildSession();
    const auto archive = folder ("Songs").getChildFile ("Again.kvl");
    ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);
    // A ValueTree is a shared handle, so only a deep copy is sure to stay as it was through the
    // open and the second save.
    const auto before = manager.projectTree->createCopy();

    openThroughCommand (archive);
    manager.saveProject();
    ASSERT_FALSE (manager.hasUnsavedChanges) << "saved straight to the opened archive";

    auto after = manager.projectTree->createCopy();
    EXPECT_TRUE (after.isEquivalentTo (before)) << after.toXmlString() << "\n---\n" << before.toXmlString();
}

// Names holding every control character, the characters XML cannot hold and a few beyond the
// basic plane, as a paste could bring them: the project saves and opens again without a word,
// and its names and layer files are the saved names without the characters that were dropped.
TEST_F (ProjectRoundTrip, NamesWithAnyCharacterSaveAndOpenAgain)
{
    juce::Array<juce::juce_wchar> dropped;

    // These 32 include tab and the line breaks, which XML could hold but which are expected to go
    // too.
    for (juce::juce_wchar c = 0; c < 0x20; ++c)
        dropped.add (c);

    dropped.addArray ({ 0x7F, 0x85, 0x2028, 0xFFFE, 0xFFFF });

    juce::String typed ("Esc"), kept ("Esc");

    for (const auto c : dropped)
    {
        // The x after each character marks its place: 32 + 5 characters leave 37 of them in both
        // strings, so a neighbour lost along with a dropped character would show. NUL adds nothing
        // to the typed name, because a JUCE string ends there.
        typed << juce::String::charToString (c) << "x";
        kept << "x";
    }

    // Each of these takes four bytes in UTF-8 and a surrogate pair in UTF-16. XML allows them, so
    // they must come through whole.
    const juce::String astral = juce::String::charToString (0x1F3B8) + juce::String::charToString (0x10348)
                                + juce::String::charToString (0x1D11E);
    const struct
    {
        // In the second name only the escape character is expected to go; the printable text after
        // it stays.
        juce::String saved, reopened;
    } names[] = {
        { typed, kept },
        { "Bass" + astral + juce::String::charToString (0x1B) + "[31m", "Bass" + astral + "[31m" },
    };

    processor.addTrack (false);

    for (int i = 0; i < 2; ++i)
    {
        editor.stripNames[i] = names[i].saved;
        addLayer (*track (i).loops[0], 400, constant (0.25f * (float) (i + 1)));
    }

    const auto archive = folder ("Songs").getChildFile ("Names.kvl");
    ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);
    openThroughCommand (archive);

    EXPECT_TRUE (problems.empty()) << problems.front().second;
    ASSERT_EQ (processor.tracks.size(), 2);
    const auto tracks = manager.projectTree->getChildWithName ("tracks");

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const auto stored = tracks.getChild (i);
        // The name is read from the manager's tree, because the reset during the open clears the
        // fake editor's own names.
        EXPECT_EQ (stored["name"].toString(), names[i].reopened);
        // The children lead from track to loop to layer. Cutting at the last slash leaves the bare
        // file name, and startsWith leaves its ending open.
        EXPECT_TRUE (stored.getChild (0).getChild (0)["file"].toString().fromLastOccurrenceOf ("/", false, false).startsWith (names[i].reopened + "_0_0"));
        ASSERT_EQ (track (i).loops[0]->layers->size(), 1u);
        EXPECT_EQ ((*track (i).loops[0]->layers)[0]->buffer->getSample (0, 10), 0.25f * (float) (i + 1));
    }
}
