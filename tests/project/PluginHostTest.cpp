/*
 * Drives PluginHost against a temporary home and checks what it keeps on disk: the plug-in list
 * with its blacklist in one XML file, and the custom search paths in another. Tests either fill a
 * host and compare the saved text, or write a file by hand and look at what the restore calls make
 * of it. Restoring takes a second host or an explicit call, because a new host starts empty. The
 * rule that runs through the failure tests is that a file which can't be read or parsed leaves the
 * host as it was.
 */
#include "project/PluginHost.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
    // Every field is fixed, so that a test can spell out the saved text to the letter. The
    // descriptive name equals the name on purpose: the framework writes that attribute only when
    // the two differ.
    juce::PluginDescription makeHostTestDescription (const juce::String& name, int uniqueId)
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.pluginFormatName = "VST3";
        d.category = "Fx|Delay";
        d.manufacturerName = "Kavrel Tests";
        d.version = "1.2.3";
        d.fileOrIdentifier = "/plugins/" + name + ".vst3";
        d.uniqueId = uniqueId;
        // Saved in hex without a prefix, as uid="5678"; the unique id and both times are written
        // in hex the same way.
        d.deprecatedUid = 0x5678;
        d.isInstrument = false;
        d.lastFileModTime = juce::Time ((juce::int64) 0x18c0000000);
        d.lastInfoUpdateTime = juce::Time ((juce::int64) 0x18c0000001);
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
        d.hasSharedContainer = false;
        d.hasARAExtension = false;
        return d;
    }

    juce::StringArray hostTestBlacklist (const PluginHost& host)
    {
        return host.knownPlugins.getBlacklistedFiles();
    }

    // Puts one entry in each list, so that a restore which empties them can be told from one which
    // leaves them alone.
    void fillHostTestLists (PluginHost& host)
    {
        host.knownPlugins.addType (makeHostTestDescription ("Filled", 7));
        host.knownPlugins.addToBlacklist ("/plugins/Bad.vst3");
    }
}

// The temporary home is a member, so it is in place before a test body makes its first host and
// goes only after that host is gone.
class PluginHostTest : public ::testing::Test
{
protected:
    TemporaryHome home;

    juce::File listFile() const     { return home.getUserFolder().getChildFile ("plugin-list.xml"); }
    juce::File settingsFile() const { return home.getUserFolder().getChildFile ("plugin-host-settings.xml"); }

    // Makes the folder first, since none exists until a host is asked for one of its files. The
    // null line ending keeps the text as given, which the crash marker test needs for its exact
    // comparison. The assertions return from this helper only, so the calling test runs on after a
    // failure.
    void writeUserFile (const juce::File& file, const juce::String& text) const
    {
        ASSERT_TRUE (home.getUserFolder().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }
};

#if JUCE_LINUX
TEST_F (PluginHostTest, FormatManagerHoldsOnlyVst3OnLinux)
{
    PluginHost host;
    // Must stop the test on failure, because the next line reads format 0.
    ASSERT_EQ (host.formatManager.getNumFormats(), 1);
    EXPECT_EQ (host.formatManager.getFormat (0)->getName(), "VST3");
}
#endif

TEST_F (PluginHostTest, StartsWithEmptyLists)
{
    PluginHost host;
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 0);
    EXPECT_TRUE (hostTestBlacklist (host).isEmpty());
    EXPECT_TRUE (host.customPaths.isEmpty());
}

// Making a host touches no disk; asking it for a path makes the folder, but never the file.
TEST_F (PluginHostTest, FilesLieInTheUserFolderWhichIsCreatedOnDemand)
{
    const PluginHost host;
    ASSERT_FALSE (home.getUserFolder().exists());

    EXPECT_EQ (host.getPluginListFile(), listFile());
    EXPECT_TRUE (home.getUserFolder().isDirectory());

    // The folder goes again so that the settings path has to create it by itself, without help
    // from the earlier call for the list path.
    ASSERT_TRUE (home.getUserFolder().deleteRecursively());
    EXPECT_EQ (host.getSettingsFile(), settingsFile());
    EXPECT_TRUE (home.getUserFolder().isDirectory());

    EXPECT_EQ (host.getCrashMarkerFile(), home.getUserFolder().getChildFile ("plugin-scan-deadmanspedal.txt"));
    // The three paths have been handed out by now, yet none of the files may exist, or a later
    // restore would find a file that nobody saved.
    EXPECT_FALSE (host.getCrashMarkerFile().exists());
    EXPECT_FALSE (listFile().exists());
    EXPECT_FALSE (settingsFile().exists());
}

// The host is made before the second home, so the path can only match if it is worked out at each
// call and not stored at construction.
TEST_F (PluginHostTest, UserFolderFollowsHome)
{
    const PluginHost host;
    const TemporaryHome otherHome;
    EXPECT_EQ (host.getPluginListFile(), otherHome.getUserFolder().getChildFile ("plugin-list.xml"));
}

// Pins the bytes of the list file: attribute order, wrapped lines, CR LF ends, types first and
// then the blacklist in the order added. A change here means that the format of the saved file has
// changed.
TEST_F (PluginHostTest, PluginListIsWrittenExactly)
{
    PluginHost host;
    host.knownPlugins.addType (makeHostTestDescription ("Test Delay", 0x1234abcd));
    host.knownPlugins.addToBlacklist ("/plugins/Crashes.vst3");
    host.knownPlugins.addToBlacklist ("com.example.broken");
    host.savePluginList();

    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<KNOWNPLUGINS>\r\n"
        "  <PLUGIN name=\"Test Delay\" format=\"VST3\" category=\"Fx|Delay\" manufacturer=\"Kavrel Tests\"\r\n"
        "          version=\"1.2.3\" file=\"/plugins/Test Delay.vst3\" uniqueId=\"1234abcd\"\r\n"
        "          isInstrument=\"0\" fileTime=\"18c0000000\" infoUpdateTime=\"18c0000001\"\r\n"
        "          numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\"\r\n"
        "          uid=\"5678\"/>\r\n"
        "  <BLACKLISTED id=\"/plugins/Crashes.vst3\"/>\r\n"
        "  <BLACKLISTED id=\"com.example.broken\"/>\r\n"
        "</KNOWNPLUGINS>\r\n";

    // A file that was never written is reported as such here, before the comparison of its text.
    ASSERT_TRUE (listFile().existsAsFile());
    EXPECT_EQ (listFile().loadFileAsString(), expected);
}

TEST_F (PluginHostTest, PluginListRoundTrips)
{
    // Kept outside the block below, because the restored type is compared with it after the first
    // host is gone.
    const auto description = makeHostTestDescription ("Test Delay", 0x1234abcd);

    {
        PluginHost host;
        host.knownPlugins.addType (description);
        host.knownPlugins.addToBlacklist ("/plugins/Crashes.vst3");
        host.knownPlugins.addToBlacklist ("com.example.broken");
        host.savePluginList();
    }

    // Taken before the second save overwrites the file, for the comparison at the end.
    const auto text = listFile().loadFileAsString();

    PluginHost restored;
    restored.restorePluginList();

    const auto types = restored.knownPlugins.getTypes();
    ASSERT_EQ (types.size(), 1);
    // The false asks for the same attribute order too, so this is stricter than comparing values
    // alone.
    EXPECT_TRUE (types[0].createXml()->isEquivalentTo (description.createXml().get(), false));
    EXPECT_EQ (types[0].lastFileModTime, description.lastFileModTime);
    EXPECT_EQ (types[0].uniqueId, description.uniqueId);
    EXPECT_EQ (hostTestBlacklist (restored), juce::StringArray ("/plugins/Crashes.vst3", "com.example.broken"));

    // Writing the restored list again gives the same file.
    restored.savePluginList();
    EXPECT_EQ (listFile().loadFileAsString(), text);
}

TEST_F (PluginHostTest, PluginListKeepsEveryTypeInTheFrameworksOrder)
{
    const auto first = makeHostTestDescription ("Test Delay", 0x1234abcd);
    // Differs from the first in name, id, descriptive name, instrument flag and input count, so a
    // mix-up between the two types shows up in the XML comparison.
    auto second = makeHostTestDescription ("Test Reverb", 0x0badf00d);
    second.descriptiveName = "A reverb for tests";
    second.isInstrument = true;
    second.numInputChannels = 0;

    {
        PluginHost host;
        host.knownPlugins.addType (first);
        host.knownPlugins.addType (second);
        host.savePluginList();
    }

    // The file holds the types in the list's order; the framework's addType puts each new type in
    // front, so the rebuilt list holds them in the reverse order of the file.
    const auto xml = juce::parseXML (listFile());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "Test Reverb");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("name"), "Test Delay");

    PluginHost restored;
    restored.restorePluginList();

    // Worked through: Delay then Reverb are added, so the list and the file hold Reverb, Delay.
    // Reading adds Reverb first and Delay in front of it, which gives Delay, Reverb.
    const auto types = restored.knownPlugins.getTypes();
    ASSERT_EQ (types.size(), 2);
    EXPECT_TRUE (types[0].createXml()->isEquivalentTo (first.createXml().get(), false));
    EXPECT_TRUE (types[1].createXml()->isEquivalentTo (second.createXml().get(), false));
}

// The root and the blacklist tag are spelled in other cases and must still count, while a child
// with an unknown tag is passed over without stopping the read.
TEST_F (PluginHostTest, PluginListTagsAreComparedIgnoringCase)
{
    writeUserFile (listFile(),
                   "<knownplugins>"
                   "<PLUGIN name=\"P\" format=\"VST3\" file=\"/p.vst3\" uniqueId=\"1\"/>"
                   "<Blacklisted id=\"/bad.vst3\"/>"
                   "<OTHER id=\"/ignored.vst3\"/>"
                   "</knownplugins>");

    PluginHost host;
    host.restorePluginList();
    ASSERT_EQ (host.knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (host.knownPlugins.getTypes()[0].fileOrIdentifier, "/p.vst3");
    EXPECT_EQ (hostTestBlacklist (host), juce::StringArray ("/bad.vst3"));
}

// Well-formed XML with another root is not treated like a broken file: it clears both lists, and
// the children below that root are not read although their tags are known. The lists are filled
// first so that the zero counts prove the clearing.
TEST_F (PluginHostTest, ForeignRootEmptiesBothLists)
{
    writeUserFile (listFile(),
                   "<OTHERPLUGINS>"
                   "<PLUGIN name=\"P\" format=\"VST3\" file=\"/p.vst3\" uniqueId=\"1\"/>"
                   "<BLACKLISTED id=\"/bad.vst3\"/>"
                   "</OTHERPLUGINS>");

    PluginHost host;
    fillHostTestLists (host);
    host.restorePluginList();
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 0);
    EXPECT_TRUE (hostTestBlacklist (host).isEmpty());
}

TEST_F (PluginHostTest, MissingPluginListChangesNothing)
{
    PluginHost host;
    host.restorePluginList();
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 0);
    EXPECT_TRUE (hostTestBlacklist (host).isEmpty());

    // The first restore ran on empty lists and could not show a loss; with one entry in each, this
    // one shows that a missing file clears nothing.
    fillHostTestLists (host);
    host.restorePluginList();
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (hostTestBlacklist (host).size(), 1);
    // Restoring must not leave a list file behind either.
    EXPECT_FALSE (listFile().exists());
}

TEST_F (PluginHostTest, MalformedPluginListChangesNothing)
{
    for (const auto* text : { "", "not xml at all", "<<<", "<KNOWNPLUGINS><PLUGIN name=\"P\"/>",
                              "<KNOWNPLUGINS><PLUGIN name=\"P/></KNOWNPLUGINS>",
                              "<KNOWNPLUGINS><BLACKLISTED id \"/bad.vst3\"/></KNOWNPLUGINS>" })
    {
        // Makes sure the framework itself refuses the text. If it parsed, the host would take the
        // path for a foreign root and the case would test something else.
        ASSERT_EQ (juce::parseXML (juce::String (text)), nullptr) << text;
        writeUserFile (listFile(), text);

        PluginHost host;
        host.restorePluginList();
        EXPECT_EQ (host.knownPlugins.getNumTypes(), 0) << text;
        EXPECT_TRUE (hostTestBlacklist (host).isEmpty()) << text;
    }
}

TEST_F (PluginHostTest, FolderInPlaceOfPluginListChangesNothing)
{
    // Creating a file below the list path makes the list path itself a folder, and a non-empty one
    // that a save can't simply replace.
    ASSERT_TRUE (listFile().getChildFile ("inside").create().wasOk());

    PluginHost host;
    host.restorePluginList();
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 0);
    EXPECT_TRUE (hostTestBlacklist (host).isEmpty());

    // A write over the (non-empty) folder fails quietly and leaves the folder.
    fillHostTestLists (host);
    host.savePluginList();
    EXPECT_TRUE (listFile().isDirectory());
}

// Adding a path saves at once, with no separate save call, so the file can be read straight after
// each addition.
TEST_F (PluginHostTest, SettingsAreWrittenExactly)
{
    PluginHost host;
    host.addCustomPath ("/plugins/one");
    EXPECT_EQ (settingsFile().loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<PluginHostSettings customPaths=\"/plugins/one\"/>\r\n");

    // The semicolon separates paths in the attribute, so a path that contains one is put in
    // quotes, which XML writes as &quot;. The repeated path is kept, both in memory and in the
    // file.
    host.addCustomPath ("/plugins/semi;colon");
    host.addCustomPath ("/plugins/one");
    EXPECT_EQ (host.customPaths, juce::StringArray ("/plugins/one", "/plugins/semi;colon", "/plugins/one"));
    EXPECT_EQ (settingsFile().loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<PluginHostSettings customPaths=\"/plugins/one;&quot;/plugins/semi;colon&quot;;/plugins/one\"/>\r\n");
}

TEST_F (PluginHostTest, SettingsRoundTrip)
{
    {
        PluginHost host;
        host.addCustomPath ("/plugins/one");
        host.addCustomPath ("/plugins/semi;colon");
        host.addCustomPath ("/plugins/one");
    }

    // Only the file links the two hosts, so the order, the repeat and the unquoted semicolon path
    // must all come from its text.
    PluginHost restored;
    restored.restoreSettings();
    EXPECT_EQ (restored.customPaths, juce::StringArray ("/plugins/one", "/plugins/semi;colon", "/plugins/one"));
}

// The host has its own join and split, and both must agree with the framework's search path:
// joining gives the same text, and splitting that text gives the same folders in the same order.
TEST_F (PluginHostTest, SearchPathTextMatchesTheFramework)
{
    const juce::StringArray paths ("/plugins/one", "/plugins/semi;colon", "/plugins/one", "/with space");

    juce::FileSearchPath frameworkPath;
    for (const auto& p : paths)
        frameworkPath.add (juce::File (p));

    const auto text = PluginHost::joinSearchPath (paths);
    EXPECT_EQ (text, frameworkPath.toString());

    const juce::FileSearchPath parsed (text);
    const auto split = PluginHost::splitSearchPath (text);
    // Both results are indexed together below, so their sizes have to match first.
    ASSERT_EQ (split.size(), parsed.getNumPaths());
    for (int i = 0; i < split.size(); ++i)
        EXPECT_EQ (split[i], parsed[i].getFullPathName());
}

// Traced through the text: " /a " is trimmed to /a, the empty piece after it is dropped, the
// quoted piece gives /b;c without its quotes, the blank piece is dropped, and the second /a is
// kept. The name of the root plays no part, unlike that of the plug-in list.
TEST_F (PluginHostTest, SettingsAcceptAnyRootAndTheSearchPathRules)
{
    writeUserFile (settingsFile(), "<Whatever customPaths=\" /a ;;&quot;/b;c&quot; ; ;/a\"/>");

    PluginHost host;
    host.restoreSettings();
    EXPECT_EQ (host.customPaths, juce::StringArray ("/a", "/b;c", "/a"));
}

TEST_F (PluginHostTest, EmptyOrAbsentCustomPathsChangeNothing)
{
    PluginHost host;
    // Added to the array directly, because addCustomPath would also write a settings file.
    host.customPaths.add ("/kept");

    writeUserFile (settingsFile(), "<PluginHostSettings customPaths=\"\"/>");
    host.restoreSettings();
    EXPECT_EQ (host.customPaths, juce::StringArray ("/kept"));

    // The first file had the attribute without a path in it; this one lacks the attribute, and
    // both must leave the kept path alone.
    writeUserFile (settingsFile(), "<PluginHostSettings/>");
    host.restoreSettings();
    EXPECT_EQ (host.customPaths, juce::StringArray ("/kept"));
}

TEST_F (PluginHostTest, MissingMalformedOrFolderSettingsChangeNothing)
{
    {
        PluginHost host;
        host.restoreSettings();
        EXPECT_TRUE (host.customPaths.isEmpty());
    }

    for (const auto* text : { "", "customPaths=/a", "<<<", "<PluginHostSettings customPaths=\"/a/>",
                              "<PluginHostSettings customPaths \"/a\"/>", "<PluginHostSettings customPaths=\"/a\"><x/>" })
    {
        // As for the plug-in list, this proves that the text is broken for the framework's parser
        // before the host gets to see it.
        ASSERT_EQ (juce::parseXML (juce::String (text)), nullptr) << text;
        writeUserFile (settingsFile(), text);

        PluginHost host;
        host.restoreSettings();
        EXPECT_TRUE (host.customPaths.isEmpty()) << text;
    }

    // The loop leaves its last text as a file at this path, and a folder of the same name can't be
    // made until that is gone.
    ASSERT_TRUE (settingsFile().deleteFile());
    ASSERT_TRUE (settingsFile().getChildFile ("inside").create().wasOk());
    {
        PluginHost host;
        host.restoreSettings();
        EXPECT_TRUE (host.customPaths.isEmpty());

        // A write over the (non-empty) folder fails quietly; the path is still kept in memory.
        host.addCustomPath ("/plugins/one");
        EXPECT_EQ (host.customPaths, juce::StringArray ("/plugins/one"));
        EXPECT_TRUE (settingsFile().isDirectory());
    }
}

TEST_F (PluginHostTest, UserFolderThatIsAFileGivesEmptyListsAndNoCrash)
{
    // With a file where the folder should be, no path below it can be read or written.
    ASSERT_TRUE (home.getUserFolder().replaceWithText ("not a folder"));

    PluginHost host;
    host.restoreSettings();
    host.restorePluginList();
    EXPECT_TRUE (host.customPaths.isEmpty());
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 0);

    // Both calls try to write, and neither may remove or replace the file that stands in the way.
    host.addCustomPath ("/plugins/one");
    host.savePluginList();
    EXPECT_TRUE (home.getUserFolder().existsAsFile());
}

// The marker names the plug-in that brought down the last scan, and the next scan blacklists it
// from there. If restoring, saving or adding a path cleared it at start-up, that name would be
// lost before a scan could use it.
TEST_F (PluginHostTest, StartUpReadersLeaveTheCrashMarkerInPlace)
{
    const juce::String marker = "/plugins/Crashes.vst3\n";
    const auto markerFile = home.getUserFolder().getChildFile ("plugin-scan-deadmanspedal.txt");
    writeUserFile (markerFile, marker);
    writeUserFile (listFile(), "<KNOWNPLUGINS/>");
    writeUserFile (settingsFile(), "<PluginHostSettings customPaths=\"/a\"/>");

    PluginHost host;
    host.restoreSettings();
    host.restorePluginList();
    host.savePluginList();
    host.addCustomPath ("/b");

    ASSERT_TRUE (markerFile.existsAsFile());
    EXPECT_EQ (markerFile.loadFileAsString(), marker);
}
