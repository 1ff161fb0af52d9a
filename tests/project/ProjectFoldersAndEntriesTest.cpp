#include "ProjectTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace FoldersAndEntriesTesting
{
    // While alive, the process acts as an ordinary user where it runs as root, so that folder
    // permissions hold for it too.
    class OrdinaryUser
    {
    public:
        OrdinaryUser() : wasRoot (::geteuid() == 0)
        {
            if (wasRoot)
                dropped = ::seteuid (65534) == 0;
        }

        ~OrdinaryUser()
        {
            if (wasRoot && dropped)
                [[maybe_unused]] const auto restored = ::seteuid (0);
        }

        bool holds() const { return ! wasRoot || dropped; }

    private:
        const bool wasRoot;
        bool dropped = false;
    };

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true))
            names.add (file.getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }
}

class ProjectFoldersAndEntries : public ProjectTesting::ProjectBench
{
protected:
    // A description of one track with one layer "good.wav", named as given (or not at all).
    juce::ValueTree describedProject (const juce::var& name)
    {
        auto tree = oneLoopProject ({ { 0, "good.wav" } });

        if (name.isVoid())
            tree.removeProperty ("name", nullptr);
        else
            tree.setProperty ("name", name, nullptr);

        return tree;
    }

    juce::MemoryBlock goodWav() const { return wavBytes (sampleRate, 2, 500, constant (0.25f)); }
};

// The project is named after the archive it was opened from, whatever its description says, so
// the next Save writes that archive again and nothing else: no folder next to it or above it is
// used or removed.
TEST_F (ProjectFoldersAndEntries, TheDescriptionsNameNeverDecidesWhereTheNextSaveWrites)
{
    using FoldersAndEntriesTesting::namesIn;

    const auto songs = folder ("Songs");
    const std::vector<juce::var> names { juce::var(), "", ".", "..", "../x", "/abs", "Docs", "Evil/../../x" };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toString());
        songs.deleteRecursively();
        songs.createDirectory();
        songs.getChildFile ("Docs").createDirectory();
        songs.getChildFile ("Docs/keep.txt").replaceWithText ("mine");
        folder ("x").getChildFile ("keep.txt").replaceWithText ("mine too");

        const auto archive = songs.getChildFile ("Evil.kvl");
        writeArchive (archive, { { "good.wav", goodWav() }, { "Evil.xml", xmlBytes (describedProject (name)) } });
        openThroughCommand (archive);

        EXPECT_EQ (manager.projectName, "Evil");
        EXPECT_EQ (track (0).loops[0]->length, 500);

        manager.saveProject();
        EXPECT_FALSE (manager.hasUnsavedChanges);
        EXPECT_EQ (namesIn (songs), juce::StringArray ({ "Docs", "Docs/keep.txt", "Evil.kvl" }));
        EXPECT_TRUE (home.getFolder().getChildFile ("x/keep.txt").existsAsFile());
        EXPECT_TRUE (chosenFiles.empty());
    }
}

// A folder of the performer's with the project's name, beside the archive, is neither written
// into nor removed by a save or an open.
TEST_F (ProjectFoldersAndEntries, AUsersFolderBesideTheArchiveSurvivesSaveAndOpen)
{
    using FoldersAndEntriesTesting::namesIn;

    const auto songs = folder ("Songs");
    const auto own = songs.getChildFile ("Song");
    own.createDirectory();
    own.getChildFile ("notes.txt").replaceWithText ("lyrics");
    own.getChildFile ("Song.xml").replaceWithText ("<project name=\"not this\"/>");
    addLayer (*track (0).loops[0], 700, noise (1));

    const auto archive = songs.getChildFile ("Song.kvl");
    ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);
    EXPECT_EQ (namesIn (songs), juce::StringArray ({ "Song", "Song.kvl", "Song/Song.xml", "Song/notes.txt" }));

    openThroughCommand (archive);
    EXPECT_EQ (track (0).loops[0]->length, 700) << "read from the archive, not from the folder";
    EXPECT_EQ (namesIn (songs), juce::StringArray ({ "Song", "Song.kvl", "Song/Song.xml", "Song/notes.txt" }));
    EXPECT_EQ (own.getChildFile ("notes.txt").loadFileAsString(), "lyrics");
}

// A save that cannot write keeps the flags, keeps the previous archive byte for byte and tells
// the performer.
TEST_F (ProjectFoldersAndEntries, ASaveIntoAReadOnlyFolderKeepsEverythingAndSaysSo)
{
    const auto songs = folder ("Songs");
    addLayer (*track (0).loops[0], 700, noise (1));
    const auto archive = songs.getChildFile ("Song.kvl");
    ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);

    juce::MemoryBlock before;
    archive.loadFileAsData (before);
    addLayer (*track (0).loops[0], 700, noise (2));
    manager.hasUnsavedChanges = true;

    ::chmod (home.getFolder().getFullPathName().toRawUTF8(), 0755);
    ::chmod (songs.getFullPathName().toRawUTF8(), 0555);
    auto outcome = ProjectManager::SaveOutcome::written;
    {
        const FoldersAndEntriesTesting::OrdinaryUser user;
        ASSERT_TRUE (user.holds());
        manager.saveProject ([&outcome] (ProjectManager::SaveOutcome result) { outcome = result; });
    }
    ::chmod (songs.getFullPathName().toRawUTF8(), 0755);

    EXPECT_EQ (outcome, ProjectManager::SaveOutcome::failed);
    EXPECT_TRUE (manager.hasUnsavedChanges);
    EXPECT_FALSE (manager.needsSaveAs);
    EXPECT_TRUE (reported ("Project not saved"));

    juce::MemoryBlock after;
    archive.loadFileAsData (after);
    EXPECT_TRUE (after == before);
    EXPECT_EQ (songs.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Entries that are not plain names at the root, or are links, are left out and reported:
// nothing lands outside the unpack folder and no link is ever made or followed.
TEST_F (ProjectFoldersAndEntries, EntriesThatLeaveTheRootOrAreLinksAreLeftOut)
{
    using FoldersAndEntriesTesting::namesIn;

    const auto songs = folder ("Songs");
    const auto secret = folder ("private").getChildFile ("secret.wav");
    ASSERT_TRUE (writeWav (secret, sampleRate, 2, 900, constant (0.5f)));
    const auto link = home.getFolder().getChildFile ("link.wav");
    ASSERT_TRUE (juce::File::createSymbolicLink (link, secret.getFullPathName(), true));

    auto tree = oneLoopProject ({ { 0, "evil.wav" }, { 1, "abs.wav" }, { 2, "x.wav" }, { 3, "link.wav" }, { 4, "good.wav" } });
    const auto archive = songs.getChildFile ("Song.kvl");
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (goodWav(), true), 1, "../evil.wav", juce::Time::getCurrentTime());
    builder.addEntry (new juce::MemoryInputStream (goodWav(), true), 1, "/abs.wav", juce::Time::getCurrentTime());
    builder.addEntry (new juce::MemoryInputStream (goodWav(), true), 1, "sub/x.wav", juce::Time::getCurrentTime());
    builder.addFile (link, 0, "link.wav");
    builder.addEntry (new juce::MemoryInputStream (goodWav(), true), 1, "good.wav", juce::Time::getCurrentTime());
    builder.addEntry (new juce::MemoryInputStream (xmlBytes (tree), true), 1, "Song.xml", juce::Time::getCurrentTime());
    {
        juce::FileOutputStream stream (archive);
        ASSERT_TRUE (builder.writeToStream (stream, nullptr));
    }

    const auto homeBefore = namesIn (home.getFolder());
    openThroughCommand (archive);

    EXPECT_EQ (namesIn (home.getFolder()), homeBefore);
    EXPECT_FALSE (juce::File ("/abs.wav").exists());
    EXPECT_EQ (track (0).loops[0]->layers->size(), 1u) << "only good.wav";
    EXPECT_EQ (track (0).loops[0]->length, 500);

    for (const auto* entry : { "../evil.wav", "/abs.wav", "sub/x.wav", "link.wav" })
        EXPECT_TRUE (reported (entry)) << entry;
}

// A layer is looked up by the last part of its stored path inside the unpack folder only: a
// path to a real file outside loads nothing from it.
TEST_F (ProjectFoldersAndEntries, StoredPathsThatPointOutsideReadNothingFromThere)
{
    const auto outside = folder ("outside").getChildFile ("outside.wav");
    ASSERT_TRUE (writeWav (outside, sampleRate, 2, 900, constant (0.5f)));

    for (const auto& path : { outside.getFullPathName(), juce::String ("../../outside/outside.wav"), juce::String ("/etc/passwd") })
    {
        SCOPED_TRACE (path);
        auto tree = oneLoopProject ({});
        tree.getChild (0).getChild (0).getChild (0).appendChild (element ("layer", { { "index", 0 }, { "file", path } }), nullptr);
        const auto archive = folder ("Songs").getChildFile ("Song.kvl");
        writeArchive (archive, { { "Song.xml", xmlBytes (tree) } });
        problems.clear();

        openThroughCommand (archive);

        EXPECT_TRUE (track (0).loops[0]->layers->empty());
        EXPECT_EQ (track (0).loops[0]->length, 0);
        EXPECT_TRUE (reported ("could not be read"));
    }
}

// Renamed after saving, an archive still opens: its one description is found under the old
// name and its layers by their own names.
TEST_F (ProjectFoldersAndEntries, ARenamedArchiveStillOpens)
{
    addLayer (*track (0).loops[0], 640, noise (3));
    const auto archive = folder ("Songs").getChildFile ("Song.kvl");
    ASSERT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);

    const auto renamed = folder ("Elsewhere").getChildFile ("Renamed.kvl");
    ASSERT_TRUE (archive.moveFileTo (renamed));
    openThroughCommand (renamed);

    EXPECT_TRUE (problems.empty());
    EXPECT_EQ (manager.projectName, "Renamed");
    ASSERT_EQ (track (0).loops[0]->layers->size(), 1u);
    EXPECT_EQ (track (0).loops[0]->length, 640);
}

// What cannot be opened at all is said, and leaves the reset session and a Save that asks for
// a file rather than replacing the one chosen.
TEST_F (ProjectFoldersAndEntries, AnArchiveWithoutAProjectIsReported)
{
    const auto songs = folder ("Songs");
    const auto noDescription = songs.getChildFile ("Bare.kvl");
    writeArchive (noDescription, { { "good.wav", goodWav() } });
    const auto notZip = songs.getChildFile ("Text.kvl");
    notZip.replaceWithText ("just text");
    const auto otherRoot = songs.getChildFile ("Other.kvl");
    writeArchive (otherRoot, { { "Other.xml", textBytes ("<settings name=\"x\"/>") } });
    const auto brokenXml = songs.getChildFile ("Broken.kvl");
    writeArchive (brokenXml, { { "Broken.xml", textBytes ("<project name=\"x\"><tracks>") } });

    for (const auto& archive : { noDescription, notZip, otherRoot, brokenXml })
    {
        SCOPED_TRACE (archive.getFileName());
        problems.clear();
        manager.needsSaveAs = true;
        openThroughCommand (archive);

        EXPECT_TRUE (reported ("Project not opened"));
        EXPECT_TRUE (manager.needsSaveAs);
        EXPECT_EQ (processor.tracks.size(), 1);
        EXPECT_TRUE (track (0).loops[0]->layers->empty());
        EXPECT_EQ (songs.getNumberOfChildFiles (juce::File::findDirectories), 0) << "no unpack folder is left";
    }
}

// Names that start with "~" are names like any other: a project "~Song" with a track "~bass"
// is saved into the chosen folder and opened from there, and nothing lands in the working or
// home folder.
TEST_F (ProjectFoldersAndEntries, NamesStartingWithATildeStayInTheirFolder)
{
    using FoldersAndEntriesTesting::namesIn;

    const auto work = folder ("work");
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (work.setAsCurrentWorkingDirectory());

    const auto songs = folder ("Songs");
    editor.stripNames[0] = "~bass";
    addLayer (*track (0).loops[0], 640, noise (5));
    manager.projectName = "~Song";
    manager.projectFolder = songs;
    manager.needsSaveAs = false;
    manager.saveProject();

    const auto archive = juce::File (songs.getFullPathName() + "/~Song.kvl");
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_EQ (namesIn (songs), juce::StringArray ({ "~Song.kvl" }));
    EXPECT_EQ (namesIn (work), juce::StringArray());

    juce::ZipFile zip (archive);
    EXPECT_NE (zip.getIndexOfFileName ("~bass_0_0.wav"), -1);
    EXPECT_NE (zip.getIndexOfFileName ("~Song.xml"), -1);

    openThroughCommand (archive);
    EXPECT_TRUE (problems.empty()) << (problems.empty() ? "" : problems.front().second);
    EXPECT_EQ (track (0).loops[0]->length, 640);
    EXPECT_EQ (namesIn (work), juce::StringArray());
    EXPECT_EQ (namesIn (songs), juce::StringArray ({ "~Song.kvl" }));
    EXPECT_TRUE (home.getFolder().getChildFile ("~Song.kvl").exists() == false);
    EXPECT_TRUE (previous.setAsCurrentWorkingDirectory());
}
