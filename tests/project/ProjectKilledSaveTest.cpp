#include "ProjectTestSupport.h"

#include "project/ScratchFolder.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace KilledSaveTesting
{
    constexpr int layersInChildProject = 12;

    pid_t startSaving (const juce::File& archive, const char* mode)
    {
        // Everything the child needs is made before the fork: it only calls exec.
        const auto layers = juce::String (layersInChildProject);
        const auto path = archive.getFullPathName();
        const auto* pathText = path.toRawUTF8();
        const auto* layersText = layers.toRawUTF8();
        const auto pid = ::fork();

        if (pid == 0)
        {
            ::execl (KAVREL_PROJECT_SAVE_CHILD, KAVREL_PROJECT_SAVE_CHILD, pathText, layersText, mode,
                     static_cast<char*> (nullptr));
            ::_exit (127);
        }

        return pid;
    }

    int waitForExit (pid_t pid)
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        return status;
    }
}

class ProjectKilledSave : public ProjectTesting::ProjectBench
{
protected:
    // Whatever lies beside the archive besides the archive itself.
    static juce::StringArray strays (const juce::File& archive)
    {
        juce::StringArray names;

        for (const auto& file : archive.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
            if (file != archive)
                names.add (file.getFileName());

        return names;
    }

    // The archive opens as the whole project the child saves.
    ::testing::AssertionResult opensWhole (const juce::File& archive)
    {
        problems.clear();
        processor.resetForProject();

        if (! manager.openFile (archive))
            return ::testing::AssertionFailure() << "does not open";

        if (! problems.empty())
            return ::testing::AssertionFailure() << problems.front().second;

        const auto& loop = *track (0).loops[0];

        if ((int) loop.layers->size() != KilledSaveTesting::layersInChildProject || loop.length != (int) sampleRate * 30)
            return ::testing::AssertionFailure() << loop.layers->size() << " layers of " << loop.length << " samples";

        return ::testing::AssertionSuccess();
    }
};

// A process saving a large project is killed (SIGKILL) at random moments, twenty times: the
// archive at the path is always a whole one that opens, the previous or the new, and the next
// open or save of the project removes what the killed saves left beside it.
TEST_F (ProjectKilledSave, AKilledSaveAlwaysLeavesAWholeArchive)
{
    using namespace KilledSaveTesting;

    const auto archive = folder ("Songs").getChildFile ("Big.kvl");
    ASSERT_EQ (waitForExit (startSaving (archive, "once")), 0);
    ASSERT_TRUE (opensWhole (archive));

    const auto seed = juce::Time::currentTimeMillis();
    juce::Random random (seed);
    SCOPED_TRACE ("seed " + juce::String (seed));

    for (int kill = 0; kill < 20; ++kill)
    {
        SCOPED_TRACE ("kill " + juce::String (kill));
        const auto pid = startSaving (archive, "loop");
        ASSERT_GT (pid, 0);
        juce::Thread::sleep (100 + random.nextInt (1400));
        ::kill (pid, SIGKILL);
        const auto status = waitForExit (pid);

        ASSERT_TRUE (WIFSIGNALED (status)) << "the child ended by itself";
        ASSERT_TRUE (opensWhole (archive));
        ASSERT_EQ (strays (archive), juce::StringArray()) << "the open cleared what the killed save left";
    }

    const auto pid = startSaving (archive, "loop");
    juce::Thread::sleep (300 + random.nextInt (700));
    ::kill (pid, SIGKILL);
    waitForExit (pid);
    ASSERT_EQ (waitForExit (startSaving (archive, "once")), 0);
    EXPECT_EQ (strays (archive), juce::StringArray()) << "the next save cleared what the killed one left";
    EXPECT_TRUE (opensWhole (archive));
}

// A folder of the performer's named like the project, and a running save's own working folder,
// are never taken for what a killed save left.
TEST_F (ProjectKilledSave, OnlyAbandonedWorkingFoldersAreRemoved)
{
    const auto songs = folder ("Songs");
    const auto own = songs.getChildFile ("Big");
    own.createDirectory();
    own.getChildFile ("lyrics.txt").replaceWithText ("mine");
    const auto marked = songs.getChildFile ("Big(3)");
    marked.createDirectory();
    marked.getChildFile (ScratchFolder::markerName).replaceWithText ("");
    marked.getChildFile ("Track 1_0_0.wav").replaceWithText ("left by a killed save");
    const ScratchFolder running (songs, "Big");
    ASSERT_TRUE (running.isValid());

    EXPECT_EQ (ScratchFolder::removeAbandoned (songs, "Big"), 1);
    EXPECT_FALSE (marked.exists());
    EXPECT_TRUE (own.getChildFile ("lyrics.txt").existsAsFile());
    EXPECT_TRUE (running.getFolder().isDirectory());
    EXPECT_EQ (ScratchFolder::removeAbandoned (songs, "Other"), 0);
}
