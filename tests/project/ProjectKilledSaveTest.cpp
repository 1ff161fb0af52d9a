#include "ProjectTestSupport.h"

#include "project/ScratchFolder.h"

#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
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

    // The names removed from a folder, in the order the kernel saw them go.
    class RemovalWatch
    {
    public:
        explicit RemovalWatch (const juce::File& folder)
            : descriptor (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
        {
            ::inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), IN_DELETE);
        }

        ~RemovalWatch() { ::close (descriptor); }

        juce::StringArray removedNames() const
        {
            juce::StringArray names;
            alignas (inotify_event) char events[8192];

            for (auto bytes = ::read (descriptor, events, sizeof (events)); bytes > 0;
                 bytes = ::read (descriptor, events, sizeof (events)))
            {
                for (auto* next = events; next < events + bytes;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (next);

                    if (event->len > 0)
                        names.add (juce::String (juce::CharPointer_UTF8 (event->name)));

                    next += sizeof (inotify_event) + event->len;
                }
            }

            return names;
        }

    private:
        int descriptor;
    };

    // The open child opening the archive again and again, until it is killed.
    pid_t startOpening (const juce::File& archive)
    {
        std::vector<std::string> arguments { KAVREL_PROJECT_OPEN_CHILD };

        for (int i = 0; i < 200; ++i)
            arguments.push_back (archive.getFullPathName().toStdString());

        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);
        const auto pid = ::fork();

        if (pid == 0)
        {
            const auto quiet = ::open ("/dev/null", O_WRONLY);
            ::dup2 (quiet, 1);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        return pid;
    }

    void fillLikeASave (const juce::File& folder)
    {
        for (int layer = 0; layer < 12; ++layer)
            folder.getChildFile ("Track 1_0_" + juce::String (layer) + ".wav").replaceWithText ("samples");

        folder.getChildFile ("Big.kvd").replaceWithText ("<project/>");
        folder.getChildFile ("Big.kvl.part").replaceWithText ("zip");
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
        ASSERT_EQ (strays (archive), juce::StringArray()) << "the open cleared what the killed save left: " << strays (archive).joinIntoString (", ");
    }

    const auto pid = startSaving (archive, "loop");
    juce::Thread::sleep (300 + random.nextInt (700));
    ::kill (pid, SIGKILL);
    waitForExit (pid);
    ASSERT_EQ (waitForExit (startSaving (archive, "once")), 0);
    EXPECT_EQ (strays (archive), juce::StringArray()) << "the next save cleared what the killed one left";
    EXPECT_TRUE (opensWhole (archive));
}

// Killed at any moment of removing a working folder, the removal leaves the folder either marked
// or empty, both of which the next save or open takes: the marker goes last, whether the save that
// made the folder removes it or a later save removes what a killed one left.
TEST_F (ProjectKilledSave, RemovalCutShortLeavesWhatTheNextRemovalTakes)
{
    using namespace KilledSaveTesting;

    const auto songs = folder ("Songs");

    {
        SCOPED_TRACE ("removed by the save that made it");
        auto running = std::make_unique<ScratchFolder> (songs, "Big");
        ASSERT_TRUE (running->isValid());
        const auto working = running->getFolder();
        fillLikeASave (working);

        const RemovalWatch watch (working);
        running.reset();
        const auto removed = watch.removedNames();

        EXPECT_FALSE (working.exists());
        ASSERT_GT (removed.size(), 1);
        EXPECT_EQ (removed.indexOf (ScratchFolder::markerName), removed.size() - 1) << removed.joinIntoString (", ");
    }

    {
        SCOPED_TRACE ("removed by a later save");
        const auto left = songs.getChildFile ("Big(2)");
        left.createDirectory();
        left.getChildFile (ScratchFolder::markerName).replaceWithText ("");
        fillLikeASave (left);
        left.getChildFile ("inner").createDirectory();
        left.getChildFile ("inner").getChildFile ("Track 2_0_0.wav").replaceWithText ("samples");

        const RemovalWatch watch (left);
        EXPECT_EQ (ScratchFolder::removeAbandoned (songs, "Big"), 1);
        const auto removed = watch.removedNames();

        EXPECT_FALSE (left.exists());
        ASSERT_GT (removed.size(), 1);
        EXPECT_EQ (removed.indexOf (ScratchFolder::markerName), removed.size() - 1) << removed.joinIntoString (", ");
    }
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

// A process opening a large project is killed while its unpack folder stands beside the archive:
// the folder goes at the next start of the program and at the next open of any other project,
// not only at the next open or save of that one.
TEST_F (ProjectKilledSave, AKilledOpenLeavesNothingPastTheNextStartOrOpen)
{
    using namespace KilledSaveTesting;

    const auto archive = folder ("Songs").getChildFile ("Big.kvl");
    ASSERT_EQ (waitForExit (startSaving (archive, "once")), 0);
    const auto other = folder ("Other").getChildFile ("Small.kvl");
    ASSERT_EQ (saveAs (other), ProjectManager::SaveOutcome::written);
    int left = 0;

    for (int kill = 0; kill < 6; ++kill)
    {
        SCOPED_TRACE ("kill " + juce::String (kill));
        const auto pid = startOpening (archive);
        ASSERT_GT (pid, 0);

        while (strays (archive).isEmpty() && ::waitpid (pid, nullptr, WNOHANG) == 0)
            juce::Thread::sleep (1);

        ::kill (pid, SIGKILL);
        waitForExit (pid);
        left += strays (archive).isEmpty() ? 0 : 1;

        if (kill % 2 == 0)
        {
            const ProjectManager restarted (&processor, &editor);
        }
        else
        {
            EXPECT_TRUE (manager.openFile (other));
        }

        EXPECT_EQ (strays (archive), juce::StringArray()) << (kill % 2 == 0 ? "the start" : "the other open")
                                                          << " left what the killed open left";
    }

    EXPECT_GT (left, 0) << "no open was killed while its folder stood";
    EXPECT_FALSE (home.getUserFolder().getChildFile (ScratchFolder::listName).exists()) << "the list goes when nothing is left";
}
