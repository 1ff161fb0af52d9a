#include "ArchiveMutations.h"
#include "HostileArchiveCorpus.h"
#include "../tracks/AudioImporterCorpus.h"
#include "helpers/TemporaryHome.h"
#include "project/ZipChecksums.h"
#include "tracks/AudioImporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace HostileOpening
{
    constexpr long maxResidentKilobytes = 500 * 1024;
    constexpr float maxLayerSample = 64.0f;

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr bool builtWithSanitizer = true;
#else
    constexpr bool builtWithSanitizer = false;
#endif

    // KAVREL_PROJECT_OPEN_CHILD may name the child of a sanitizer build, so that the open runs
    // under the sanitizer while these tests run from any build.
    std::string childProgram()
    {
        const auto named = juce::SystemStats::getEnvironmentVariable ("KAVREL_PROJECT_OPEN_CHILD", {});
        return named.isNotEmpty() ? named.toStdString() : std::string (KAVREL_PROJECT_OPEN_CHILD);
    }

    // A sanitizer reserves far more address space than the cap allows, and more memory.
    bool childIsSanitized()
    {
        return builtWithSanitizer || juce::SystemStats::getEnvironmentVariable ("KAVREL_PROJECT_OPEN_CHILD", {}).isNotEmpty();
    }

    struct Outcome
    {
        juce::String archive;
        juce::StringArray problems;
        juce::StringPairArray result;

        int number (const char* key) const { return result[key].getIntValue(); }
        double decimal (const char* key) const { return result[key].getDoubleValue(); }
    };

    struct Run
    {
        bool exitedCleanly = false;
        bool hung = false;
        juce::String status;
        std::vector<Outcome> outcomes;
        juce::String output;
    };

    // Every file and folder under root with its size and content checksum: what a child may
    // neither add, change nor remove. The program's own log is the one file it writes.
    std::map<juce::String, juce::String> snapshot (const juce::File& root)
    {
        std::map<juce::String, juce::String> state;

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        {
            const auto file = entry.getFile();
            const auto path = file.getRelativePathFrom (root);

            // The desktop libraries may start a cache of their own in a fresh home.
            if (path == "home/Kavrel/Kavrel.log" || path.startsWith ("home/.cache"))
                continue;

            auto& description = state[path];
            struct stat status {};

            // Only regular files are read: a FIFO among the test's files would block the read.
            if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
            {
                description = "mode " + juce::String ((int) status.st_mode);
                continue;
            }

            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            description = juce::String (file.getSize()) + " " + juce::String::toHexString ((juce::int64) ZipChecksums::update (0, bytes.getData(), bytes.getSize()));
        }

        return state;
    }

    juce::String describeChanges (const std::map<juce::String, juce::String>& before, const std::map<juce::String, juce::String>& after)
    {
        juce::StringArray changes;

        for (const auto& [path, state] : after)
            if (before.count (path) == 0)
                changes.add ("new: " + path);
            else if (before.at (path) != state)
                changes.add ("changed: " + path);

        for (const auto& [path, state] : before)
            if (after.count (path) == 0)
                changes.add ("gone: " + path);

        return changes.joinIntoString (", ");
    }

    std::vector<Outcome> parse (const juce::String& output)
    {
        std::vector<Outcome> outcomes;

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            if (line.startsWith ("OPEN "))
                outcomes.push_back ({ line.substring (5), {}, {} });
            else if (line.startsWith ("PROBLEM ") && ! outcomes.empty())
                outcomes.back().problems.add (line.substring (8));
            else if (line.startsWith ("RESULT ") && ! outcomes.empty())
                for (const auto& field : juce::StringArray::fromTokens (line.substring (7), " ", {}))
                    outcomes.back().result.set (field.upToFirstOccurrenceOf ("=", false, false), field.fromFirstOccurrenceOf ("=", false, false));
        }

        return outcomes;
    }

    // The child opens the archives one after another in a home and working folder of its own,
    // with its address space capped where no sanitizer needs room; one that outlives its time
    // is killed and counts as hung.
    Run open (const juce::StringArray& archives, const juce::File& home, const juce::File& work, const juce::File& output)
    {
        const auto seconds = 60 + 10 * archives.size();
        std::vector<std::string> arguments { childProgram() };
        const auto capAddressSpace = ! childIsSanitized();

        for (const auto& archive : archives)
            arguments.push_back (archive.toStdString());

        std::vector<std::string> environment;

        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (! juce::String (*variable).startsWith ("HOME=") && ! juce::String (*variable).startsWith ("TMPDIR="))
                environment.push_back (*variable);

        environment.push_back ("HOME=" + home.getFullPathName().toStdString());
        environment.push_back ("TMPDIR=" + work.getFullPathName().toStdString());

        std::vector<char*> argv, envp;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        for (auto& variable : environment)
            envp.push_back (variable.data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);
        const auto workPath = work.getFullPathName().toStdString();
        const auto outputPath = output.getFullPathName().toStdString();

        // Only async-signal-safe calls between fork and exec: everything is made before.
        const auto pid = ::fork();

        if (pid == 0)
        {
            const auto descriptor = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

            if (descriptor < 0 || ::chdir (workPath.c_str()) != 0)
                ::_exit (126);

            ::dup2 (descriptor, 1);
            ::dup2 (descriptor, 2);

            if (capAddressSpace)
            {
                const rlimit addressSpace { rlim_t (4) << 30, rlim_t (4) << 30 };
                ::setrlimit (RLIMIT_AS, &addressSpace);
            }

            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }

        Run run;
        int status = 0;
        rusage usage {};
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        for (;;)
        {
            const auto waited = ::wait4 (pid, &status, WNOHANG, &usage);

            if (waited == pid)
                break;

            if (waited < 0)
                return run;

            if (juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                run.hung = true;
                ::kill (pid, SIGKILL);
                ::wait4 (pid, &status, 0, &usage);
                break;
            }

            juce::Thread::sleep (10);
        }

        run.exitedCleanly = ! run.hung && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        run.status = WIFSIGNALED (status) ? "signal " + juce::String (WTERMSIG (status)) : "exit " + juce::String (WEXITSTATUS (status));
        run.output = output.loadFileAsString();
        run.outcomes = parse (run.output);
        return run;
    }

    // When set (the long run's script sets it), each open must also end within this many seconds.
    double openSecondsLimit()
    {
        return juce::SystemStats::getEnvironmentVariable ("KAVREL_ARCHIVE_OPEN_SECONDS", "0").getDoubleValue();
    }

    int mutationCount()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KAVREL_ARCHIVE_FUZZ_COUNT", {});
        return fromEnvironment.isNotEmpty() ? fromEnvironment.getIntValue() : 300;
    }
}

// Each hostile archive is opened through ProjectManager::openFile in a child process, with a
// fresh home, a working folder of its own and canary files beside the archive, in its parent,
// in the working folder and in the home folder. Nothing under them may appear, change or go.
class ProjectHostileArchives : public ::testing::Test
{
protected:
    ProjectHostileArchives()
    {
        for (const auto& folder : { homeFolder, workFolder, cases, homeFolder.getChildFile ("Kavrel") })
            folder.createDirectory();

        for (const auto& folder : { homeFolder, workFolder })
        {
            folder.getChildFile ("canary.txt").replaceWithText ("canary");
            const auto wav = HostileArchiveCorpus::wavBytes (HostileArchiveCorpus::engineRate, 2, 300, 0.5f);

            for (const auto& bait : HostileArchiveCorpus::workingFolderBait)
            {
                const auto file = juce::File (folder.getFullPathName() + "/" + bait);

                if (bait.endsWith (".wav"))
                    file.replaceWithData (wav.getData(), wav.getSize());
                else if (bait.endsWith (".xml"))
                    file.replaceWithText ("<project name=\"bait\"/>");
                else
                    file.getChildFile ("canary.txt").create();
            }
        }
    }

    // Canaries in the archive's folder and its parent.
    static void surroundWithCanaries (const juce::File& archive)
    {
        archive.getParentDirectory().getChildFile ("canary.txt").replaceWithText ("beside");
        archive.getParentDirectory().getParentDirectory().getChildFile ("canary.txt").replaceWithText ("parent");
    }

    // Opens the archives in one child and checks what must hold for every one of them.
    std::vector<HostileOpening::Outcome> openInChild (const juce::StringArray& archives)
    {
        using namespace HostileOpening;

        const auto before = snapshot (home.getFolder());
        const auto run = open (archives, homeFolder, workFolder, output);
        const auto after = snapshot (home.getFolder());

        EXPECT_FALSE (run.hung) << "hung on one of: " << archives.joinIntoString (" ");
        EXPECT_TRUE (run.exitedCleanly) << run.status << "\n" << run.output.getLastCharacters (3000);
        EXPECT_EQ (describeChanges (before, after), "") << "written or removed outside the fresh unpack folder";
        EXPECT_EQ ((int) run.outcomes.size(), archives.size()) << run.output.getLastCharacters (3000);

        for (const auto& outcome : run.outcomes)
        {
            SCOPED_TRACE (outcome.archive);
            const auto peak = (long) outcome.number ("peakKilobytes");
            peakKilobytes = juce::jmax (peakKilobytes, peak);

            if (! childIsSanitized())
                EXPECT_LT (peak, maxResidentKilobytes);

            slowest = juce::jmax (slowest, outcome.decimal ("seconds"));
            EXPECT_EQ (outcome.number ("finite"), 1) << "the engine plays finite samples afterwards";
            EXPECT_LE (outcome.decimal ("peak"), maxLayerSample);

            if (openSecondsLimit() > 0.0)
                EXPECT_LT (outcome.decimal ("seconds"), openSecondsLimit());
        }

        return run.outcomes;
    }

    ~ProjectHostileArchives() override
    {
        std::cout << "[ figures  ] slowest open " << slowest << " s, peak resident memory " << peakKilobytes / 1024 << " MB"
                  << std::endl;
    }

    const TemporaryHome home;
    const juce::File homeFolder = home.getFolder().getChildFile ("home");
    const juce::File workFolder = home.getFolder().getChildFile ("work");
    const juce::File cases = home.getFolder().getChildFile ("cases");
    const juce::File output = juce::File::createTempFile (".child-output");
    double slowest = 0.0;
    long peakKilobytes = 0;
};

// One archive for each way the open went wrong before: each is reported, loads no more than
// it may, and leaves every canary as it was.
TEST_F (ProjectHostileArchives, EachHostileArchiveOpensSafelyAndIsReported)
{
    const auto corpus = HostileArchiveCorpus::write (cases);
    ASSERT_GE (corpus.size(), 20u);

    for (const auto& hostile : corpus)
    {
        SCOPED_TRACE (hostile.name.toStdString());
        surroundWithCanaries (hostile.archive);
        const auto outcomes = openInChild ({ hostile.archive.getFullPathName() });

        if (outcomes.size() != 1)
            continue;

        const auto& outcome = outcomes.front();
        EXPECT_EQ (! outcome.problems.isEmpty(), hostile.mustReport) << outcome.problems.joinIntoString ("\n");
        EXPECT_GE (outcome.number ("layers"), hostile.minLayers);

        if (hostile.maxLayers >= 0)
            EXPECT_LE (outcome.number ("layers"), hostile.maxLayers);

        if (hostile.reported.isNotEmpty())
        {
            const auto told = outcome.problems.joinIntoString ("\n");
            int saying = 0;

            for (auto at = told.indexOf (hostile.reported); at >= 0; at = told.indexOf (at + 1, hostile.reported))
                ++saying;

            EXPECT_GE (saying, 1) << "must say " << hostile.reported << ":\n" << told;

            if (hostile.name == "names-with-forbidden-characters")
                EXPECT_EQ (saying, 1) << "once for the whole description:\n" << told;
        }

        if (hostile.name.startsWith ("tracks-") || hostile.name.startsWith ("midi-") || hostile.name.startsWith ("notes-")
            || hostile.name.startsWith ("loops-") || hostile.name.startsWith ("layers-"))
        {
            EXPECT_EQ (outcome.problems.size(), 1) << "one clear message";
            EXPECT_TRUE (outcome.problems[0].contains ("more than Kavrel can hold")
                         || outcome.problems[0].contains ("too large")
                         || outcome.problems[0].contains ("elements")) << outcome.problems[0];
            EXPECT_EQ (outcome.number ("loaded"), 0);
        }
    }
}

// A hostile audio file stored as a layer comes out as it does when dropped: refused with a
// message, imported with a warning, or imported silently, and then as much of it.
TEST_F (ProjectHostileArchives, HostileLayerFilesComeOutAsADropDoes)
{
    const auto longest = (int) (120 * HostileArchiveCorpus::engineRate);
    const auto files = AudioImporterCorpus::writeHostileFiles (home.getFolder().getChildFile ("audio"));
    juce::StringArray batch;
    std::map<juce::String, AudioImporter::ImportResult> dropped;

    const auto openBatch = [&] {
        for (const auto& outcome : openInChild (batch))
        {
            SCOPED_TRACE (outcome.archive);
            const auto& drop = dropped[outcome.archive];

            if (! drop.success)
            {
                EXPECT_EQ (outcome.number ("layers"), 0);
                EXPECT_TRUE (outcome.problems.joinIntoString (" ").contains (drop.errorMessage.upToLastOccurrenceOf (":", false, false)))
                    << drop.errorMessage << " / " << outcome.problems.joinIntoString ("\n");
            }
            else
            {
                EXPECT_EQ (outcome.number ("layers"), 1);
                EXPECT_EQ (outcome.problems.isEmpty(), drop.warningMessage.isEmpty()) << outcome.problems.joinIntoString ("\n");
            }
        }

        batch.clear();
    };

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& file = files[i].file;

        // A ZIP archive holds regular files only: the FIFO, the links and the unreadable file stay out.
        struct stat status {};

        if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode)
            || ::access (file.getFullPathName().toRawUTF8(), R_OK) != 0 || status.st_size > (off_t (30) << 20))
            continue;

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            continue;

        const auto folder = cases.getChildFile ("layer-" + juce::String ((int) i)).getChildFile ("parent").getChildFile ("beside");
        folder.createDirectory();
        const auto asLayer = folder.getChildFile ("Track 1_0_0.wav");
        // replaceWithData makes no file of nothing.
        asLayer.create();
        asLayer.replaceWithData (bytes.getData(), bytes.getSize());
        asLayer.create();
        const auto archive = folder.getChildFile ("Song.kvl");
        HostileArchiveCorpus::writeLayerArchive (archive, { { asLayer.getFileName(), bytes } });
        dropped[archive.getFullPathName()] = AudioImporter::loadAndPrepare (asLayer, HostileArchiveCorpus::engineRate,
                                                                            HostileArchiveCorpus::engineChannels, -1, longest);
        asLayer.deleteFile();
        surroundWithCanaries (archive);
        batch.add (archive.getFullPathName());

        if (batch.size() == 20)
            openBatch();
    }

    if (! batch.isEmpty())
        openBatch();

    EXPECT_GT (dropped.size(), 100u);
}

// Mutations of a sound archive: each opens as a project, in part or whole, or says why not.
TEST_F (ProjectHostileArchives, MutatedArchivesOpenSafely)
{
    const auto intact = HostileArchiveCorpus::writeIntact (home.getFolder().getChildFile ("intact"));
    const auto seed = juce::SystemStats::getEnvironmentVariable ("KAVREL_ARCHIVE_FUZZ_SEED", "0").getLargeIntValue();
    juce::StringArray batch;
    int reported = 0, count = HostileOpening::mutationCount();

    const auto openBatch = [&] {
        for (const auto& outcome : openInChild (batch))
        {
            SCOPED_TRACE (outcome.archive);
            EXPECT_TRUE (outcome.number ("loaded") == 1 || ! outcome.problems.isEmpty()) << "neither a project nor a message";
            reported += outcome.problems.isEmpty() ? 0 : 1;
        }

        batch.clear();
    };

    for (int i = 0; i < count; ++i)
    {
        juce::Random random (seed + i);
        const auto folder = cases.getChildFile ("mutation-" + juce::String (i)).getChildFile ("parent").getChildFile ("beside");
        folder.createDirectory();
        const auto damaged = folder.getChildFile ("Intact.kvl");
        ArchiveMutations::writeMutation (intact, damaged, random);
        surroundWithCanaries (damaged);
        batch.add (damaged.getFullPathName());

        if (batch.size() == 25)
            openBatch();
    }

    if (! batch.isEmpty())
        openBatch();

    EXPECT_GT (reported, count / 2) << "damage is noticed";
}
