/*
 * Drives the project manager's new, open, save and warning flows from the user's side and checks
 * what they leave behind. A typical case puts the manager, the first track and the recorded events
 * into a known state, queues a chooser answer if the user is to pick a file, starts the command,
 * then answers the alert on top with a button or key. Results are read from the shared event list,
 * the problem list, the chooser requests, the manager's flags and the files on disk. Because table
 * rows share one bench, state and open windows must be put back before the next row starts.
 */
#include "ProjectTestSupport.h"
#include "helpers/ModalAlerts.h"

#include <cstring>
#include <functional>

using ModalAlerts::press;
using ModalAlerts::pump;
using ModalAlerts::topAlert;
using ModalAlerts::topTitle;

// The project flows with their real alert windows, found and answered through the modal
// component manager, and the choosers answered by the bench.
class ProjectManagerDialogs : public ProjectTesting::ProjectBench
{
protected:
    // A failed ASSERT leaves a test early with its alert still up; dismissing here keeps that
    // window from being the top alert of the next test.
    ~ProjectManagerDialogs() override { ModalAlerts::dismissAll(); }

    // Hands the key straight to the top alert's keyPressed, so the outcome does not depend on
    // which window has keyboard focus. The ASSERT returns from this helper alone; a calling test
    // carries on after a failure.
    static void pressKey (int keyCode)
    {
        pump();
        ASSERT_NE (topAlert(), nullptr);
        static_cast<juce::Component*> (topAlert())->keyPressed (juce::KeyPress (keyCode));
        pump();
    }

    // Gives the first loop a real layer of 500 samples as well as raising the flag, so a test can
    // tell from the layer whether the tracks were kept or reset.
    void makeUnsavedWork()
    {
        addLayer (*track (0).loops[0], 500, noise (7));
        manager.hasUnsavedChanges = true;
    }

    // Sets nothing but the bpm in the host position; the other optional fields stay empty.
    void setCurrentTempo (double bpm)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (bpm);
        processor.context->setHostPosition (position);
    }
};

// The name dialog: its text, its two buttons and their keys; "Ok" names and resets the
// project, an empty name keeps the old one, "Cancel" changes nothing.
TEST_F (ProjectManagerDialogs, TheNameDialogStartsANewProject)
{
    struct Case
    {
        juce::String typed;
        bool confirm;
        bool byKey;
        // "Before" is the name set at the start of a row, so this value stands for a project that
        // kept its name.
        juce::String nameAfter;
    };

    // The untouched default and a typed name are both confirmed, and return and escape stand in
    // for the two buttons. The fourth row confirms an empty text: the name stays "Before", yet the
    // reset still happens.
    const Case cases[] = {
        { "Untitled", true, false, "Untitled" },
        { "Gig", true, false, "Gig" },
        { "Gig", true, true, "Gig" },
        { "", true, false, "Before" },
        { "Gig", false, false, "Before" },
        { "Gig", false, true, "Before" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed + (c.confirm ? " ok" : " cancel") + (c.byKey ? " by key" : ""));
        // Both flags start lowered, so finding them raised after "Ok" proves that this row's
        // confirmation did it.
        manager.projectName = "Before";
        manager.needsSaveAs = false;
        manager.hasUnsavedChanges = false;
        editor.events.clear();

        manager.createNewProject();
        ASSERT_EQ (topTitle(), "New Kavrel Project");
        auto* alert = topAlert();
        EXPECT_EQ (alert->getTextEditorContents ("projectNameBox"), "Untitled");
        EXPECT_EQ (alert->getNumButtons(), 2);
        EXPECT_TRUE (alert->containsAnyExtraComponents());
        alert->getTextEditor ("projectNameBox")->setText (c.typed);

        if (c.byKey)
            pressKey (c.confirm ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey);
        else
            press (c.confirm ? "Ok" : "Cancel");

        EXPECT_EQ (topAlert(), nullptr);
        EXPECT_EQ (manager.projectName, c.nameAfter);

        if (c.confirm)
        {
            // The whole list is compared, order included. Typing "Gig" must give "name:Gig",
            // "reset", "groupCombo"; an empty text gives just "reset", "groupCombo".
            auto expected = juce::StringArray ({ "reset", "groupCombo" });

            // Inserted at the front because the new name is announced before the reset.
            if (c.typed.isNotEmpty())
                expected.insert (0, "name:" + c.typed);

            EXPECT_EQ (editor.events, expected);
            EXPECT_TRUE (manager.needsSaveAs);
            EXPECT_TRUE (manager.hasUnsavedChanges);
        }
        else
        {
            // The list was cleared before the command, so an empty one shows that cancelling told
            // the editor nothing at all.
            EXPECT_TRUE (editor.events.isEmpty());
            EXPECT_FALSE (manager.needsSaveAs);
            EXPECT_FALSE (manager.hasUnsavedChanges);
        }
    }
}

// With unsaved work the question comes first. "No" goes on at once; "Yes" saves first and goes
// on only when the save wrote the archive, which then holds the tracks as they were. A cancelled
// or refused save stops the new project, and a refusal says why.
TEST_F (ProjectManagerDialogs, UnsavedWorkIsSavedBeforeANewProjectOrKept)
{
    const auto archive = folder ("Songs").getChildFile ("Kept.kvl");

    struct Case
    {
        const char* answer;
        bool chooserAnswered;
        bool playing;
        bool goesOn;
        // Null when no report is expected, as for a cancelled chooser, which is the user's own
        // choice and not a failure.
        const char* report;
    };

    // Three rows answer "Yes" and differ in how the save ends: written, chooser cancelled, or
    // refused because a track plays. Just the written one may go on to the name dialog.
    const Case cases[] = {
        { "No", false, false, true, nullptr },
        { "Yes", true, false, true, nullptr },
        { "Yes", false, false, false, nullptr },
        { "Yes", false, true, false, "Stop all tracks before saving" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.answer) + (c.chooserAnswered ? " chosen" : "") + (c.playing ? " playing" : ""));
        processor.resetForProject();
        makeUnsavedWork();
        manager.needsSaveAs = true;
        // Without this, the archive written by the second row would still exist in the third and
        // look like the result of a cancelled save.
        archive.deleteFile();
        editor.events.clear();
        problems.clear();
        track (0).isPlaying = c.playing;

        // With no file queued, the chooser comes back as cancelled.
        if (c.chooserAnswered)
            chosenFiles.push_back (archive);

        manager.createNewProject();
        ASSERT_EQ (topTitle(), "Save current project?");
        EXPECT_EQ (topAlert()->getNumButtons(), 2);
        press (c.answer);
        // The refusal has happened by the time press returns, so the track can be stopped before
        // the results are checked.
        track (0).isPlaying = false;

        EXPECT_EQ (topTitle() == "New Kavrel Project", c.goesOn);
        EXPECT_EQ (archive.existsAsFile(), c.chooserAnswered);
        EXPECT_FALSE (editor.events.contains ("reset")) << "nothing is reset before the name is confirmed";
        // The null test comes first so that reported is not called without a text; the row passes
        // when a report was both expected and found, or not expected.
        EXPECT_EQ (c.report != nullptr && reported (c.report), c.report != nullptr);

        // The playing row is left out because its save is refused before a chooser opens.
        if (std::strcmp (c.answer, "Yes") == 0 && ! c.playing)
            EXPECT_EQ (editor.events[0], "chooser:Save As") << "the chooser comes before the name dialog";

        if (c.chooserAnswered)
        {
            juce::ZipFile zip (archive);
            EXPECT_EQ (zip.getNumEntries(), 2) << "the layer and the description";
        }

        // Rows that went on leave the name dialog open; it has to go, or the next row would find
        // it on top instead of the save question.
        if (topAlert() != nullptr)
            press ("Cancel");
    }
}

// Open: the chooser comes first and the session is reset only for an archive that holds a
// readable project; a cancelled chooser or a file that is no project keeps the tracks, the
// name and the save state as they were.
TEST_F (ProjectManagerDialogs, OpeningResetsOnlyForAReadableArchive)
{
    const auto songs = folder ("Songs");
    const auto good = songs.getChildFile ("Good.kvl");
    // The archive's entry is named after the project, and the project has one loop without layers,
    // which the check on empty layers below relies on.
    writeArchive (good, { { "Good.xml", xmlBytes (oneLoopProject ({})) } });
    const auto broken = songs.getChildFile ("Broken.kvl");
    broken.replaceWithText ("not a zip archive");

    struct Case
    {
        const char* what;
        juce::File answer;
        bool resets;
    };

    // An empty File marks the cancelled chooser. The second file exists and has the right
    // extension, so it can be turned down for its content alone.
    const Case cases[] = {
        { "cancelled", {}, false },
        { "no project", broken, false },
        { "a project", good, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.resetForProject();
        makeUnsavedWork();
        // Lowers the flag that makeUnsavedWork has just raised, since this test expects the
        // chooser as the first event, with no save question ahead of it. The layer stays as the
        // thing to lose.
        manager.hasUnsavedChanges = false;
        manager.needsSaveAs = true;
        manager.projectName = "Old";
        editor.events.clear();
        chooserRequests.clear();

        if (c.answer != juce::File())
            chosenFiles.push_back (c.answer);

        manager.askUserToOpenFile();

        ASSERT_EQ (chooserRequests.size(), 1u);
        EXPECT_EQ (editor.events[0], "chooser:Open Project") << "nothing happens before the chooser";
        EXPECT_EQ (chooserRequests[0].patterns, "*.kvl");
        EXPECT_FALSE (chooserRequests[0].forSaving);
        EXPECT_EQ (chooserRequests[0].startFolder, ProjectManager::getUserFolder());
        EXPECT_EQ (editor.events.contains ("reset"), c.resets);
        EXPECT_EQ (track (0).loops[0]->layers->empty(), c.resets) << "the unsaved take stays unless a project replaced it";
        EXPECT_EQ (manager.projectName, c.resets ? "Good" : "Old");
        // Starts out raised, so it must fall for the opened project, whose file is now known, and
        // stay up in the other two rows.
        EXPECT_EQ (manager.needsSaveAs, ! c.resets);
        EXPECT_FALSE (manager.hasUnsavedChanges);

        // indexOf gives -1 for a missing event, so the comparison also fails if the name was not
        // announced.
        if (c.resets)
            EXPECT_LT (editor.events.indexOf ("reset"), editor.events.indexOf ("name:Good")) << "reset before loading";
    }
}

// Content that changed by any path, not only through the Record command, makes New ask first;
// once the session was saved, New goes straight to the name dialog.
TEST_F (ProjectManagerDialogs, AnyChangeOfContentMakesNewAskFirst)
{
    const auto wav = folder ("Takes").getChildFile ("hit.wav");
    ASSERT_TRUE (writeWav (wav, sampleRate, 2, 800, noise (3)));

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };

    // The last row changes nothing and is the control: it shows that the question comes from the
    // change and not from the setup.
    const Case cases[] = {
        { "a take started by a strip's button", [this] { track (0).StartRecordingBefore(); } },
        { "an undo", [this] { track (0).SetPreviousAfter(); } },
        { "a cleared track", [this] { track (0).StartResetAfter(); } },
        { "an imported file", [this, wav] { processor.importAudioFile (0, 0, wav); } },
        { "nothing", [] {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.resetForProject();
        // Two layers, so that the undo row has an earlier one to go back to.
        addLayer (*track (0).loops[0], 500, noise (1));
        addLayer (*track (0).loops[0], 500, noise (2));
        // The save sets the point that later content is compared with; the assertion below makes
        // sure a row does not begin with work already at risk.
        ASSERT_EQ (saveAs (folder ("Songs").getChildFile ("Saved.kvl")), ProjectManager::SaveOutcome::written);
        ASSERT_FALSE (manager.hasWorkToLose());

        c.change();
        // Ends the take begun in the first row, so that the track is not left busy.
        track (0).isRecording = false;
        // The texts are compared with strcmp because == on two const char pointers would compare
        // addresses.
        const bool changed = std::strcmp (c.what, "nothing") != 0;
        EXPECT_EQ (manager.hasWorkToLose(), changed);
        EXPECT_FALSE (manager.hasUnsavedChanges) << "the flag itself is left to the window";

        manager.createNewProject();
        EXPECT_EQ (topTitle(), changed ? "Save current project?" : "New Kavrel Project");

        // A changed row takes two passes: "No" to the question brings up the name dialog, which is
        // then cancelled. The unchanged row takes one.
        while (topAlert() != nullptr)
            press (topTitle() == "New Kavrel Project" ? "Cancel" : "No");
    }
}

// A refused save in answer to "Yes" keeps the tracks: no reset, no chooser, and the reason.
TEST_F (ProjectManagerDialogs, ARefusedSaveStopsTheOpen)
{
    makeUnsavedWork();
    // Recording makes the save refuse, and the flag has to stay up until "Yes" has been pressed.
    track (0).isRecording = true;

    manager.askUserToOpenFile();
    press ("Yes");
    track (0).isRecording = false;

    // Comparing the whole list rules out a chooser or reset before the problem as well as after
    // it.
    EXPECT_EQ (editor.events, juce::StringArray ({ "problem:Project not saved" })) << "no reset, no chooser";
    EXPECT_TRUE (reported ("Stop all tracks before saving"));
    EXPECT_EQ (track (0).loops[0]->layers->size(), 1u);
}

// Save As: the chooser's request, the name from the chosen file without any ".kvl", and a
// chooser every time after a new project even when the old folder is still there.
TEST_F (ProjectManagerDialogs, SaveAsAsksForTheFileAndNamesTheProjectAfterIt)
{
    const auto songs = folder ("Songs");
    // With the user folder gone, the chooser has to start in the home folder instead.
    ProjectManager::getUserFolder().deleteRecursively();
    // Both endings are dropped whatever their case: "Song.KVL.kvl" names the project "Song" and
    // the file written is "Song.kvl".
    EXPECT_EQ (saveAs (songs.getChildFile ("Song.KVL.kvl")), ProjectManager::SaveOutcome::written);
    EXPECT_EQ (manager.projectName, "Song");
    EXPECT_TRUE (songs.getChildFile ("Song.kvl").existsAsFile());
    EXPECT_TRUE (editor.events.contains ("name:Song"));
    ASSERT_EQ (chooserRequests.size(), 1u);
    EXPECT_EQ (chooserRequests[0].title, "Save As");
    EXPECT_EQ (chooserRequests[0].patterns, "*.kvl");
    EXPECT_TRUE (chooserRequests[0].forSaving);
    EXPECT_EQ (chooserRequests[0].startFolder, home.getFolder()) << "no ~/Kavrel yet";

    manager.saveProject();
    EXPECT_EQ (chooserRequests.size(), 1u) << "a known folder saves at once";

    ProjectManager::getUserFolder().createDirectory();
    // The last save left nothing to lose, so the name dialog comes up directly and "Ok" takes its
    // default text. Confirming it raises needsSaveAs, which is why the next save asks for a file
    // again.
    manager.createNewProject();
    press ("Ok");
    manager.saveProject();
    ASSERT_EQ (chooserRequests.size(), 2u);
    EXPECT_EQ (chooserRequests[1].startFolder, ProjectManager::getUserFolder());
}

// A save while an audio track plays or waits for an After step writes nothing and says
// nothing; a playing MIDI track does not stop it.
TEST_F (ProjectManagerDialogs, ASaveIsRefusedWhileAnAudioTrackIsBusy)
{
    const auto songs = folder ("Songs");
    ASSERT_EQ (saveAs (songs.getChildFile ("Busy.kvl")), ProjectManager::SaveOutcome::written);
    const auto written = songs.getChildFile ("Busy.kvl").getLastModificationTime();
    processor.processNewMidiTrack();

    // Each setter turns one busy state on or off, so a row tests that state by itself once the
    // previous one was undone.
    const std::vector<std::pair<const char*, std::function<void (bool)>>> states {
        { "playing", [this] (bool on) { track (0).isPlaying = on; } },
        { "recording", [this] (bool on) { track (0).isRecording = on; } },
        { "loop change pending", [this] (bool on) { track (0).loopChangePending = on; } },
        { "After step queued", [this] (bool on) {
              // The queue is changed under its own lock, both when the step is added and when it
              // is cleared.
              const juce::SpinLock::ScopedLockType lock (track (0).afterQueueLock);
              if (on)
                  track (0).afterQueue.push_back (&Track::StopPlaybackAfter);
              else
                  track (0).afterQueue.clear();
          } },
    };

    for (const auto& [name, set] : states)
    {
        SCOPED_TRACE (name);
        set (true);
        // Starts at the opposite of the expected result, so a callback that did not run fails the
        // check too.
        auto outcome = ProjectManager::SaveOutcome::written;
        manager.saveProject ([&outcome] (ProjectManager::SaveOutcome result) { outcome = result; });
        set (false);

        EXPECT_EQ (outcome, ProjectManager::SaveOutcome::refused);
        // Unlike the refusal after "Yes" to the save question, this one reaches the caller through
        // the outcome alone.
        EXPECT_TRUE (problems.empty());
        EXPECT_EQ (songs.getChildFile ("Busy.kvl").getLastModificationTime(), written);
    }

    // The first track is idle again here, so the MIDI track is the one thing playing. The flag is
    // raised by hand because its fall is the sign that the save went through.
    processor.midiTracks[0]->isPlaying = true;
    manager.hasUnsavedChanges = true;
    manager.saveProject();
    EXPECT_FALSE (manager.hasUnsavedChanges);
}

// The tempo warning after an open compares the texts of the two tempi; it only warns.
TEST_F (ProjectManagerDialogs, ATempoThatDiffersIsWarnedAbout)
{
    struct Case
    {
        // A void value stands for a project stored without any bpm property.
        juce::var stored;
        double current;
        bool warned;
    };

    // 97.3 against 97.3 must stay silent although it is not a whole number. A stored zero and a
    // missing tempo both count as different from 120.
    const Case cases[] = { { 120.0, 120.0, false }, { 0.0, 120.0, true }, { 97.3, 97.3, false },
                           { juce::var(), 120.0, true }, { 121.0, 120.0, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString() + " / " + juce::String (c.current));
        auto tree = oneLoopProject ({});

        if (c.stored.isVoid())
            tree.removeProperty ("bpm", nullptr);
        else
            tree.setProperty ("bpm", c.stored, nullptr);

        const auto archive = folder ("Songs").getChildFile ("Tempo.kvl");
        writeArchive (archive, { { "Tempo.xml", xmlBytes (tree) } });
        // Set before the open, because the comparison is made during it.
        setCurrentTempo (c.current);

        openThroughCommand (archive);

        EXPECT_EQ (topTitle() == "Tempo changed", c.warned);

        if (c.warned)
        {
            auto* alert = topAlert();
            // A void value casts to 0.0, so the row without a stored bpm expects the same message
            // as the row that stores zero.
            EXPECT_EQ (alert->getDescription(), "The current bpm (" + juce::String (c.current)
                                                + ") doesn't match the one of the loaded project ("
                                                + juce::String ((double) c.stored) + "). \nPlease change the host's bpm.");
            EXPECT_FALSE (folder ("Songs").getChildFile ("Tempo").exists()) << "unpacked files go while it is open";
            press ("Never mind");
            // Dismissing the warning leaves the host position at the tempo set above; the fallback
            // of 0.0 would fail the check if the bpm had been lost.
            EXPECT_EQ (processor.context->getHostPosition()->getBpm().orFallback (0.0), c.current);
        }
    }
}

// The two-button window: black, 400 by 200, the first button or Return answers true, the second
// or Escape false.
TEST_F (ProjectManagerDialogs, TheTwoButtonWindowAnswersWhichButtonClosedIt)
{
    const std::vector<std::pair<std::function<void()>, bool>> answers {
        { [] { press ("First"); }, true },
        { [] { press ("Second"); }, false },
        { [] { pressKey (juce::KeyPress::returnKey); }, true },
        { [] { pressKey (juce::KeyPress::escapeKey); }, false },
    };

    for (const auto& [answer, expected] : answers)
    {
        // A list and not a single bool, so that a callback run twice, or not at all, shows up in
        // its size.
        std::vector<bool> heard;
        // The callback holds a reference to this pass's list, so the window must be answered
        // before the pass ends.
        ProjectManager::showDialogWindow ("Title", "Message", juce::MessageBoxIconType::QuestionIcon, "First", "Second",
                                          [&heard] (bool first) { heard.push_back (first); });
        ASSERT_EQ (topTitle(), "Title");
        EXPECT_EQ (topAlert()->getWidth(), 400);
        EXPECT_EQ (topAlert()->getHeight(), 200);
        EXPECT_EQ (topAlert()->findColour (juce::AlertWindow::backgroundColourId), juce::Colours::black);

        answer();

        ASSERT_EQ (heard.size(), 1u);
        EXPECT_EQ (heard[0], expected);
        EXPECT_EQ (topAlert(), nullptr);
    }
}
