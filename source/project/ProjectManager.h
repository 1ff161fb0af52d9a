#pragma once

#include "project/ProjectTrackStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class KavrelAudioProcessor;
class ScratchFolder;

// The current project (its name, folder and save state, and the tree last saved or opened) and
// what the performer does with it: new project, save, open and the loop mixdown for dragging.
// Held by value in the editor, which is its delegate; everything runs on the message thread.
//
// The file choosers and the problem reports go through replaceable functions, so that the
// project's flows can be driven without the operating system's dialogs.
class ProjectManager
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onProjectNameChanged (const juce::String& name) = 0;
        // One audio track with a single empty loop, no MIDI tracks, ten fresh groups, the first selected.
        virtual void onTotalResetRequested() = 0;
        virtual void onTrackCreated (int index) = 0;
        virtual void onTracksLoaded() = 0;
        virtual void onThumbnailVisibilityChanged (bool visible) = 0;
        virtual void onGroupComboReset() = 0;
        virtual void markActiveTrackForRefresh (bool shouldRefresh) = 0;
        // The audio track strips in display order.
        virtual std::vector<ProjectTrackStrip> getTrackComponents() = 0;
        virtual int getActiveTrackIdx() = 0;
        virtual int getActiveLoopIdx() = 0;
        // The strip at this position is drawn as the active one.
        virtual void markActiveStrip (int stripIndex) = 0;
    };

    struct ChooserRequest
    {
        juce::String title;
        juce::File startFolder;
        juce::String pattern;
        bool forSaving = false;
    };

    // Called once with the chosen file, or with an invalid file when the chooser was cancelled.
    using ChooserCallback = std::function<void (const juce::File&)>;
    using ChooserLauncher = std::function<void (const ChooserRequest&, ChooserCallback)>;
    using ProblemReporter = std::function<void (const juce::String& title, const juce::String& message)>;

    enum class SaveOutcome
    {
        written,
        refused,   // an audio track records, plays or waits for a stop, pause or loop change
        cancelled, // the Save As chooser was closed without a file
        failed     // reported to the performer; the flags and the previous archive are unchanged
    };

    ProjectManager (KavrelAudioProcessor* processor, Delegate* delegate);
    ~ProjectManager();

    // A two-button window; the callback hears true when the first button (or Return) closed it.
    static void showDialogWindow (const juce::String& title, const juce::String& message,
                                  juce::MessageBoxIconType icon, const juce::String& firstButton,
                                  const juce::String& secondButton, std::function<void (bool)> callback);

    void createNewProject();
    void doCreateNewProject();

    // onFinished, when given, hears how the save ended, once it has.
    void saveProject (std::function<void (SaveOutcome)> onFinished = {});
    // True when the archive was written and is in place.
    bool writeProjectFiles();

    void askUserToOpenFile();
    // True when a project description was found and loaded, in part or whole.
    bool openFile (const juce::File& archive);

    // The loop mixed into a 24-bit WAV for dragging out: its full path, or empty when nothing
    // was written.
    juce::String saveBufferFromLoop (int trackIndex, int loopIndex);

    bool isSaveRefused() const;

    // The flag, or any recorded content changed since the session was last saved, opened or
    // started anew: a take, an undo or redo, a clear or an import, from any source.
    bool hasWorkToLose() const;

    static juce::File getUserFolder();
    static juce::File getDragFolder();

    KavrelAudioProcessor* processor;
    Delegate* delegate;
    juce::String projectName { "Untitled" };
    bool needsSaveAs = true;
    bool hasUnsavedChanges = false;
    juce::File projectFolder;
    std::shared_ptr<juce::ValueTree> projectTree;

    ChooserLauncher launchChooser;
    ProblemReporter reportProblem;

private:
    void askToSaveFirst (std::function<void()> then);
    void saveToChosenFile (const juce::File& chosen, const std::function<void (SaveOutcome)>& onFinished);
    void chooseArchiveToOpen();
    // The session now matches what was saved, opened or started.
    void forgetContentChanges();
    // Reads the archive; only when it holds a readable description does beforeLoading run and
    // the project load over the session.
    bool loadArchive (const juce::File& archive, const std::function<void()>& beforeLoading);
    void finishNewProject (int result, const juce::String& name);
    void loadDescription (const juce::File& archive, const juce::File& layerFolder, juce::StringArray& problems);
    static std::unique_ptr<ScratchFolder> makeUnpackFolder (const juce::File& archive, const juce::String& stem);
    juce::int64 bytesPerLayerFile() const;
    // The problems as one text; a long list is cut after its first lines.
    static juce::String summarise (const juce::StringArray& problems);
    void checkTempo();
    void removeEarlierDragFiles (const juce::File& folder);

    static void launchSystemChooser (const ChooserRequest& request, ChooserCallback callback);
    static void showProblem (const juce::String& title, const juce::String& message);

    bool earlierDragFilesRemoved = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProjectManager)
};
