/*
 * Saves one small project with audio and MIDI layers, then for each seed writes a damaged copy of
 * that archive, opens it and plays a few blocks from whatever was loaded. The intact archive is
 * built once before the loop, while the processor, the list of problems and the damaged file are
 * shared by the cases. Each case therefore clears the problems and resets the processor before it
 * opens, and closes dialogs before it plays.
 */
#include "ArchiveMutations.h"
#include "ProjectTestSupport.h"

#include <cmath>

namespace ArchiveFuzzTesting
{
    // A few hundred in the test suite; scripts/fuzz-project-archives.sh runs thousands.
    int caseCount()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KAVREL_ARCHIVE_FUZZ_COUNT", {});
        // Text that is not a number counts as 0, which runs no cases at all.
        return fromEnvironment.isNotEmpty() ? fromEnvironment.getIntValue() : 300;
    }
}

// Damaged archives of a small project: bytes flipped in the file or in the description,
// numbers pushed to extremes, files cut short, entries swapped. Each opens without a crash or
// a hang, with a message or a (partial) project, and the engine then plays blocks without fault.
class ProjectArchiveFuzz : public ProjectTesting::ProjectBench
{
protected:
    void buildIntactArchive()
    {
        processor.addTrack (false);
        track (0).AddLoop();
        addLayer (*track (0).loops[0], 300, noise (1));
        addLayer (*track (0).loops[0], 300, noise (2));
        addLayer (*track (0).loops[1], 200, noise (3));
        addLayer (*track (1).loops[0], 250, noise (4));
        processor.processNewMidiTrack();
        auto& midiLoop = *processor.midiTracks[0]->loops[0];
        midiLoop.length = 500;
        midiLoop.AddLayer (true, processor.context);
        (*midiLoop.layers)[0]->replaceNotes ({ { 60, 0.5f, 10, 100 }, { 64, 0.75f, 200, 50 } });
        processor.processAddToGroup (1);
        ASSERT_EQ (saveAs (intact), ProjectManager::SaveOutcome::written);
    }

    void damage (juce::Random& random) { ArchiveMutations::writeMutation (intact, damaged, random); }

    void closeDialogs()
    {
        // Leaving the modal state is completed through the message loop, so each pass runs it for
        // 5 ms before looking for the next dialog. Ten passes bound the wait if dialogs keep
        // appearing.
        for (int i = 0; i < 10; ++i)
        {
            auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);

            if (modal == nullptr)
                break;

            modal->exitModalState (0);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }

    ::testing::AssertionResult playsWithoutFault()
    {
        track (0).StartPlaybackBefore();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 6; ++block)
        {
            // Cleared for each block, so a sample that is not finite comes from this block and not
            // from the one before.
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        return ::testing::AssertionFailure() << "block " << block << " is not finite";
        }

        return ::testing::AssertionSuccess();
    }

    // Both archives have the same file name in separate folders, because an opened project is
    // named after its archive.
    const juce::File intact = folder ("Songs").getChildFile ("Intact.kvl");
    const juce::File damaged = folder ("Damaged").getChildFile ("Intact.kvl");
};

TEST_F (ProjectArchiveFuzz, DamagedArchivesOpenWithAMessageOrAPartialProject)
{
    buildIntactArchive();
    const auto count = ArchiveFuzzTesting::caseCount();
    int reported = 0;

    for (int seed = 0; seed < count; ++seed)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        // A fresh generator for each case makes its draws depend on the seed alone, so a failing
        // seed can be repeated without the cases before it.
        juce::Random random (seed);
        damage (random);
        problems.clear();
        processor.resetForProject();

        const auto loaded = manager.openFile (damaged);
        closeDialogs();

        // A partial project may come with messages too; only a failed open that says nothing is
        // refused here.
        ASSERT_TRUE (loaded || ! problems.empty()) << "neither a project nor a message";
        ASSERT_TRUE (playsWithoutFault());
        ASSERT_EQ (damaged.getParentDirectory().getNumberOfChildFiles (juce::File::findDirectories), 0)
            << "the unpack folder is removed";
        reported += problems.empty() ? 0 : 1;
    }

    // With 300 cases the bound is 75, so at least 76 must report a problem.
    EXPECT_GT (reported, count / 4) << "most damage is noticed";
}
