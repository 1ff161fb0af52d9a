/*
 * Runs whole plug-in scans on a PluginHost in a temporary home, over real VST3 test bundles and
 * over a made-up format that counts its loads. A test sets the custom paths, starts the scan and
 * lets a helper run it to its end; a recording listener keeps each message with its progress. The
 * checks then compare those reports, the known list in memory and the list file on disk. The last
 * test lets a child process crash in a scan and follows the crash marker it leaves into the next
 * scans.
 */
#include "project/PluginHost.h"
#include "helpers/TemporaryHome.h"
#include "TestPlugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace PluginScanTesting
{
    struct Report
    {
        juce::String message;
        float progress;
    };

    // Keeps the reports in the order they arrive and counts the finish calls apart from them, so a
    // test can see a scan that ends twice or not at all.
    class RecordingListener final : public PluginHost::Listener
    {
    public:
        void pluginScanProgress (const juce::String& message, float progress) override
        {
            reports.push_back ({ message, progress });
        }

        void pluginScanFinished() override { ++finished; }

        // Leaves out the progress, so that a test can compare the whole run of texts in one check.
        juce::StringArray messages() const
        {
            juce::StringArray result;

            for (const auto& r : reports)
                result.add (r.message);

            return result;
        }

        std::vector<Report> reports;
        int finished = 0;
    };

    // Finds files ending ".fake" and counts how often each one is loaded.
    class FakeFormat final : public juce::AudioPluginFormat
    {
    public:
        juce::String getName() const override { return "Fake"; }

        // Stands for loading the plug-in, so the count here is the number of real loads. The
        // results array owns the new description. The file's time is stored with it, since
        // pluginNeedsRescanning compares against that later.
        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override
        {
            ++loads[file];
            auto* description = results.add (new juce::PluginDescription());
            description->name = getNameOfPluginFromIdentifier (file);
            description->pluginFormatName = getName();
            description->fileOrIdentifier = file;
            description->uniqueId = file.hashCode();
            description->lastFileModTime = juce::File (file).getLastModificationTime();
        }

        bool fileMightContainThisPluginType (const juce::String& file) override
        {
            return juce::File (file).hasFileExtension (".fake");
        }

        juce::String getNameOfPluginFromIdentifier (const juce::String& file) override
        {
            return juce::File (file).getFileNameWithoutExtension();
        }

        // Any other time counts as a change, an earlier one as well as a later one.
        bool pluginNeedsRescanning (const juce::PluginDescription& description) override
        {
            return juce::File (description.fileOrIdentifier).getLastModificationTime() != description.lastFileModTime;
        }

        bool doesPluginStillExist (const juce::PluginDescription& description) override
        {
            return juce::File (description.fileOrIdentifier).exists();
        }

        bool canScanForPlugins() const override { return true; }
        bool isTrivialToScan() const override { return false; }

        // Returns full paths, and these same strings reach findAllTypesForFile, so tests look up
        // the load counts by full path name.
        juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool) override
        {
            juce::StringArray files;

            for (int i = 0; i < folders.getNumPaths(); ++i)
                for (const auto& f : folders[i].findChildFiles (juce::File::findFiles, recursive, "*.fake"))
                    files.add (f.getFullPathName());

            return files;
        }

        // Empty, so the folders scanned for this format are only those a test has added.
        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
        bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

        std::map<juce::String, int> loads;

    private:
        // The base class demands this method, but scanning only needs descriptions; a request for
        // an instance is answered with null and an error text.
        void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
        {
            callback (nullptr, "fake plug-ins cannot be made");
        }
    };

    // Reads the saved file and not the host, so it proves that the blacklist reached the disk. A
    // file that is missing or can't be parsed gives an empty list.
    juce::StringArray blacklistedIdsInListFile (const juce::File& listFile)
    {
        juce::StringArray ids;

        if (const auto xml = juce::parseXML (listFile))
            for (const auto* child : xml->getChildWithTagNameIterator ("BLACKLISTED"))
                ids.add (child->getStringAttribute ("id"));

        return ids;
    }
}

using namespace PluginScanTesting;

// The order of the members matters: the home has to exist before the fake folder is derived from
// it and before the host is made. The listener is declared last and so is destroyed first, while
// the host still lives.
class PluginScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (fakeFolder.createDirectory().wasOk());
        host.addListener (&listener);
    }

    // The host outlives the listener by the order of the members, so its pointer is taken back
    // here.
    void TearDown() override
    {
        host.removeListener (&listener);
    }

    // The format manager takes ownership of the format, so the reference is good for as long as
    // the host. Call it before the scan; the format comes after VST3 in the scanning order.
    FakeFormat& addFakeFormat()
    {
        auto* format = new FakeFormat();
        host.formatManager.addFormat (format);
        return *format;
    }

    // The file is empty, because the fake format looks only at its name and time.
    juce::File addFakeFile (const juce::String& name) const
    {
        const auto file = fakeFolder.getChildFile (name + ".fake");
        (void) file.create();
        return file;
    }

    // Starting only sets the scan going; the helper then runs it to its end. Afterwards the
    // reports, the known types and the list file are all final.
    void scan()
    {
        host.startScan();
        TestPlugins::runScanToEnd (host);
        ASSERT_FALSE (host.isScanning());
    }

    juce::File listFile() const { return home.getUserFolder().getChildFile ("plugin-list.xml"); }
    juce::File crashMarker() const { return home.getUserFolder().getChildFile ("plugin-scan-deadmanspedal.txt"); }

    TemporaryHome home;
    juce::File fakeFolder { home.getFolder().getChildFile ("fake plug-ins") };
    PluginHost host;
    RecordingListener listener;
};

// With no folder to search the scan doesn't even begin: there is no report, no finish call and no
// list file, so a caller must not wait for the finish.
TEST_F (PluginScanTest, WithoutFoldersNothingHappens)
{
    host.startScan();
    EXPECT_FALSE (host.isScanning());
    EXPECT_TRUE (listener.reports.empty());
    EXPECT_EQ (listener.finished, 0);
    EXPECT_FALSE (listFile().exists());
}

TEST_F (PluginScanTest, EmptyFolderReportsEachFormatAndTheKnownCountThenSavesTheList)
{
    // Entered by hand and not found by the scan. It shows that the closing count is the size of
    // the known list, here 1, and not the number of plug-ins found in this run.
    juce::PluginDescription known;
    known.name = "Known";
    known.pluginFormatName = "VST3";
    known.fileOrIdentifier = "/plugins/Known.vst3";
    host.knownPlugins.addType (known);
    host.customPaths.add (fakeFolder.getFullPathName());

    scan();

    EXPECT_EQ (listener.messages(), juce::StringArray ("Starting scan...", "Scanning VST3 plugins...",
                                                       "Scan complete - 1 plugins found"));
    ASSERT_EQ (listener.reports.size(), 3u);
    EXPECT_EQ (listener.reports[0].progress, 0.0f);
    EXPECT_EQ (listener.reports[1].progress, 0.0f);
    EXPECT_EQ (listener.reports[2].progress, 1.0f);
    EXPECT_EQ (listener.finished, 1);
    EXPECT_TRUE (listFile().existsAsFile());
}

TEST_F (PluginScanTest, StartingAgainWhileScanningDoesNothing)
{
    // A folder with a real bundle gives the scan work to do, so it is still running when the
    // second start comes.
    host.customPaths.add (TestPlugins::folderOf (TestPlugins::gainBundle()).getFullPathName());
    host.startScan();
    ASSERT_TRUE (host.isScanning());
    host.startScan();
    TestPlugins::runScanToEnd (host);

    // Kept in a variable because each call returns a new array, and the begin and end handed to
    // the count must belong to the same one.
    const auto messages = listener.messages();
    EXPECT_EQ (std::count (messages.begin(), messages.end(), "Starting scan..."), 1);
    EXPECT_EQ (messages[0], "Starting scan...");
    EXPECT_EQ (listener.finished, 1);
}

TEST_F (PluginScanTest, FormatsAreScannedInTurnAndShareTheProgress)
{
    auto& fake = addFakeFormat();
    // Three files, so that more than one fake report comes and the progress can be followed inside
    // the second format.
    const auto fakeFiles = { addFakeFile ("one"), addFakeFile ("two"), addFakeFile ("three") };
    host.customPaths.add (TestPlugins::folderOf (TestPlugins::gainBundle()).getFullPathName());
    host.customPaths.add (TestPlugins::folderOf (TestPlugins::toneBundle()).getFullPathName());
    host.customPaths.add (fakeFolder.getFullPathName());

    scan();

    const auto messages = listener.messages();
    const auto fakeStart = messages.indexOf ("Scanning Fake plugins...");
    ASSERT_EQ (messages.indexOf ("Scanning VST3 plugins..."), 1);
    // Of two files a format reports the first one; of three, the first two.
    ASSERT_EQ (fakeStart, 3);
    // The seven are the start, the VST3 heading and one bundle, the Fake heading and two files,
    // then the end. The count of 5 is the two bundles and the three fake files.
    ASSERT_EQ (messages.size(), 7);
    EXPECT_TRUE (messages[2].endsWith (".vst3"));
    EXPECT_EQ (messages[6], "Scan complete - 5 plugins found");

    for (size_t i = 1; i < listener.reports.size(); ++i)
        EXPECT_GE (listener.reports[i].progress, listener.reports[i - 1].progress) << i;

    // Two formats share the bar in halves: reports on VST3 files stay below 0.5 and those on fake
    // files start from there.
    EXPECT_LT (listener.reports[2].progress, 0.5f);
    EXPECT_GE (listener.reports[4].progress, 0.5f);
    EXPECT_GE (listener.reports[5].progress, 0.5f);
    EXPECT_EQ (listener.reports.back().progress, 1.0f);

    // The third file has no report of its own, so the load counts are what show that it was
    // scanned too.
    for (const auto& file : fakeFiles)
        EXPECT_EQ (fake.loads[file.getFullPathName()], 1) << file.getFullPathName();
}

TEST_F (PluginScanTest, FoundTypesAreSavedAtTheEnd)
{
    host.customPaths.add (TestPlugins::folderOf (TestPlugins::gainBundle()).getFullPathName());
    scan();

    const auto xml = juce::parseXML (listFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "KavrelTestGain");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("file"), TestPlugins::gainBundle().getFullPathName());
}

TEST_F (PluginScanTest, FolderListedTwiceIsSearchedOnce)
{
    auto& fake = addFakeFormat();
    const auto file = addFakeFile ("one");
    // The host keeps repeated paths in its list, so it is for the scan to cope with them. The
    // third path lies below the first and was never created; it must neither add a load nor stop
    // the scan.
    host.addCustomPath (fakeFolder.getFullPathName());
    host.addCustomPath (fakeFolder.getFullPathName());
    host.addCustomPath (fakeFolder.getChildFile ("inside").getFullPathName());

    scan();

    EXPECT_EQ (fake.loads.size(), 1u);
    EXPECT_EQ (fake.loads[file.getFullPathName()], 1);
}

TEST_F (PluginScanTest, FilesKnownAndUpToDateAreNotLoadedAgain)
{
    auto& fake = addFakeFormat();
    const auto unchanged = addFakeFile ("unchanged");
    const auto changed = addFakeFile ("changed");
    host.customPaths.add (fakeFolder.getFullPathName());
    scan();

    // Ten seconds is well above the time step of common file systems, so the stored time and the
    // new one are sure to differ.
    ASSERT_TRUE (changed.setLastModificationTime (changed.getLastModificationTime() + juce::RelativeTime::seconds (10)));
    scan();

    // The first scan loads both files once. The second finds the unchanged one up to date and
    // loads only the other, which gives 1 and 2.
    EXPECT_EQ (fake.loads[unchanged.getFullPathName()], 1);
    EXPECT_EQ (fake.loads[changed.getFullPathName()], 2);
}

TEST_F (PluginScanTest, KnownVst3BundlesAreSkippedWithoutAName)
{
    host.customPaths.add (TestPlugins::folderOf (TestPlugins::gainBundle()).getFullPathName());
    host.customPaths.add (TestPlugins::folderOf (TestPlugins::toneBundle()).getFullPathName());
    scan();
    ASSERT_EQ (listener.messages().size(), 4);
    EXPECT_TRUE (listener.messages()[2].endsWith (".vst3"));

    // Only the reports are cleared; the host keeps its known types, and those are what make the
    // second scan skip both bundles. It still sends four reports, as the first did, and the
    // closing count stays 2.
    listener.reports.clear();
    scan();
    EXPECT_EQ (listener.messages(), juce::StringArray ("Starting scan...", "Scanning VST3 plugins...", "",
                                                       "Scan complete - 2 plugins found"));
}

TEST_F (PluginScanTest, PluginThatCrashedAScanIsBlacklistedByTheNextAndNeverLoaded)
{
    // Loading this bundle ends the process that does it, so the first scan of it has to run in a
    // child and not in the test.
    const auto crasher = TestPlugins::crashBundle().getFullPathName();
    const auto crashFolder = TestPlugins::folderOf (TestPlugins::crashBundle()).getFullPathName();

    // The child inherits this test's HOME, and with it the user folder.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray (KAVREL_SCAN_CHILD, crashFolder)));
    // Reads until the child closes its output, and only then waits for its end. The other way
    // round, a child with more output than the pipe holds would block while the test waited for
    // it.
    const auto childOutput = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));

    // Together these place the crash inside the scan: it had reached the VST3 format but had not
    // finished.
    EXPECT_TRUE (childOutput.contains ("Scanning VST3 plugins...")) << childOutput;
    EXPECT_FALSE (childOutput.contains ("finished")) << childOutput;
    // The child died before it could clear the marker, which therefore still names the file it was
    // loading.
    ASSERT_TRUE (crashMarker().existsAsFile());
    EXPECT_EQ (crashMarker().loadFileAsString().trim(), crasher);

    host.customPaths.add (crashFolder);
    host.customPaths.add (TestPlugins::folderOf (TestPlugins::gainBundle()).getFullPathName());
    // This host finds the marker, blacklists the file and goes on to the next one. If it loaded
    // the bundle instead, the whole test program would go down here.
    scan();

    EXPECT_TRUE (host.knownPlugins.getBlacklistedFiles().contains (crasher));
    ASSERT_EQ (host.knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (host.knownPlugins.getTypes()[0].fileOrIdentifier, TestPlugins::gainBundle().getFullPathName());
    EXPECT_EQ (blacklistedIdsInListFile (listFile()), juce::StringArray (crasher));
    EXPECT_EQ (listener.messages()[listener.messages().size() - 1], "Scan complete - 1 plugins found");
    // Once the name is in the saved blacklist the marker must no longer hold it.
    EXPECT_FALSE (crashMarker().loadFileAsString().contains (crasher));

    // A later scan in another run still never loads it.
    PluginHost later;
    // The new host learns of the crasher only from the saved list, as the marker no longer names
    // it, so the restore has to come before the scan.
    later.restorePluginList();
    later.customPaths.add (crashFolder);
    later.startScan();
    TestPlugins::runScanToEnd (later);
    EXPECT_TRUE (later.knownPlugins.getBlacklistedFiles().contains (crasher));
}
