#include "ProjectTestSupport.h"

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
// archive at the path is always a whole one that opens, the previous or the new.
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
    }
}
