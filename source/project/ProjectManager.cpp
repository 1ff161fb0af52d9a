#include "project/ProjectManager.h"

#include "engine/PluginProcessor.h"
#include "project/ProjectArchiveReader.h"
#include "project/ProjectFileNames.h"
#include "project/ProjectLimits.h"
#include "project/ScratchFolder.h"
#include "project/ProjectWriter.h"
#include "project/TrackLoader.h"

ProjectManager::ProjectManager (KavrelAudioProcessor* processorToServe, Delegate* delegateToTell)
    : processor (processorToServe),
      delegate (delegateToTell),
      launchChooser (&FileChooserRequest::launchOnScreen),
      reportProblem (showProblem)
{
    // What a killed save or open of any project left behind goes at the next start.
    ScratchFolder::removeAbandonedAnywhere();
}

ProjectManager::~ProjectManager()
{
    projectTree.reset();
    projectFolder = juce::File();
    projectName.clear();
}

juce::File ProjectManager::getUserFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Kavrel");
}

//==============================================================================
// The After halves of a stop, a pause or a loop change sit in the track's queue until the end
// of a block; a queue that is not empty means a change is still under way.
bool ProjectManager::hasWorkToLose() const
{
    const auto& context = processor->context;
    return hasUnsavedChanges || (context != nullptr && context->contentChanged.load());
}

void ProjectManager::forgetContentChanges()
{
    if (auto& context = processor->context)
        context->contentChanged.store (false);
}

bool ProjectManager::isSaveRefused() const
{
    const juce::ScopedLock lock (processor->tracks.getLock());

    for (auto* track : processor->tracks)
    {
        bool waiting = false;
        {
            const juce::SpinLock::ScopedLockType queueLock (track->afterQueueLock);
            waiting = ! track->afterQueue.empty();
        }

        if (track->isRecording || track->isPlaying || track->loopChangePending || waiting)
            return true;
    }

    return false;
}

void ProjectManager::saveProject (std::function<void (SaveOutcome)> onFinished)
{
    const auto finish = [onFinished] (SaveOutcome outcome) {
        if (onFinished)
            onFinished (outcome);
    };

    if (isSaveRefused())
    {
        finish (SaveOutcome::refused);
        return;
    }

    if (! needsSaveAs && projectFolder != juce::File() && projectFolder.isDirectory())
    {
        finish (writeProjectFiles() ? SaveOutcome::written : SaveOutcome::failed);
        return;
    }

    const auto kavrelFolder = getUserFolder();
    const auto start = kavrelFolder.isDirectory() ? kavrelFolder : kavrelFolder.getParentDirectory();
    juce::WeakReference<ProjectManager> self (this);

    launchChooser ({ "Save As", start, "*.kvl", true }, [self, finish] (const juce::File& chosen) {
        if (self == nullptr)
            return;

        if (chosen == juce::File())
        {
            finish (SaveOutcome::cancelled);
            return;
        }

        self->saveToChosenFile (chosen, finish);
    });
}

void ProjectManager::saveToChosenFile (const juce::File& chosen, const std::function<void (SaveOutcome)>& finish)
{
    projectFolder = chosen.getParentDirectory();
    projectName = ProjectFileNames::nameFromChosenFile (chosen);
    delegate->onProjectNameChanged (projectName);

    if (! projectFolder.isDirectory() && ! projectFolder.createDirectory().wasOk())
    {
        reportProblem ("Project not saved", "The folder " + projectFolder.getFullPathName() + " cannot be made.");
        finish (SaveOutcome::failed);
        return;
    }

    finish (writeProjectFiles() ? SaveOutcome::written : SaveOutcome::failed);
}

bool ProjectManager::writeProjectFiles()
{
    ProjectWriter writer (*processor, delegate->getTrackComponents());
    const auto error = writer.write (ProjectFileNames::legalName (projectName, "Untitled"), projectFolder);

    if (error.isNotEmpty())
    {
        reportProblem ("Project not saved", error + "\nThe previous project file is unchanged.");
        return false;
    }

    if (! writer.getSkippedLayers().isEmpty())
        reportProblem ("Some layers were not saved",
                       "These layers could not be written:\n" + writer.getSkippedLayers().joinIntoString ("\n"));

    projectTree = std::make_shared<juce::ValueTree> (writer.getTree());
    needsSaveAs = false;
    hasUnsavedChanges = false;
    forgetContentChanges();
    return true;
}

//==============================================================================
void ProjectManager::askUserToOpenFile()
{
    juce::WeakReference<ProjectManager> self (this);

    askToSaveFirst ([self] {
        if (self != nullptr)
            self->chooseArchiveToOpen();
    });
}

// The session is reset only once a chosen archive proved to hold a readable project: a
// cancelled chooser or a file that is no project leaves the performer's work as it was.
void ProjectManager::chooseArchiveToOpen()
{
    juce::WeakReference<ProjectManager> self (this);

    launchChooser ({ "Open Project", getUserFolder(), "*.kvl", false }, [self] (const juce::File& chosen) {
        if (self == nullptr || chosen == juce::File())
            return;

        const auto resetFirst = [self] {
            if (self != nullptr)
                self->delegate->onTotalResetRequested();
        };

        if (! self->loadArchive (chosen, resetFirst))
            return;

        self->projectFolder = chosen.getParentDirectory();
        self->needsSaveAs = false;
        self->hasUnsavedChanges = false;
        self->forgetContentChanges();
        self->delegate->markActiveTrackForRefresh (true);
    });
}

// The archive is unpacked into a folder of its own and read from there only; the project is
// named after the archive's file, so the next Save replaces the archive that was opened.
bool ProjectManager::openFile (const juce::File& archive)
{
    return loadArchive (archive, nullptr);
}

// The description is read and checked before anything else: only a project that fits is
// unpacked, and only then is the session reset for it.
bool ProjectManager::loadArchive (const juce::File& archive, const std::function<void()>& beforeLoading)
{
    const auto stem = ProjectFileNames::legalName (archive.getFileNameWithoutExtension(), "Project");
    ScratchFolder::removeAbandoned (archive.getParentDirectory(), stem);
    ScratchFolder::removeAbandonedAnywhere();

    ProjectArchiveReader reader (archive);
    juce::StringArray problems;
    bool loaded = false;

    if (const auto xml = reader.readDescription (problems))
    {
        auto tree = juce::ValueTree::fromXml (*xml);

        if (const auto refusal = ProjectLimits::check (tree); refusal.isNotEmpty())
        {
            problems.add (refusal);
        }
        else
        {
            auto unpacked = makeUnpackFolder (archive, stem);

            if (unpacked->isValid())
                reader.unpackLayers (TrackLoader::layerFileNames (tree), unpacked->getFolder(), bytesPerLayerFile(), problems);
            else
                problems.add ("No folder could be made to unpack " + archive.getFileName() + ".");

            if (beforeLoading)
                beforeLoading();

            projectTree = std::make_shared<juce::ValueTree> (std::move (tree));
            loadDescription (archive, unpacked->getFolder(), problems);
            loaded = true;
        }
    }

    if (! problems.isEmpty())
        reportProblem (loaded ? "Project opened with problems" : "Project not opened",
                       archive.getFileName() + ":\n" + summarise (problems));

    return loaded;
}

// Beside the archive, or in the temporary folder when its folder cannot be written.
std::unique_ptr<ScratchFolder> ProjectManager::makeUnpackFolder (const juce::File& archive, const juce::String& stem)
{
    auto beside = std::make_unique<ScratchFolder> (archive.getParentDirectory(), stem);

    if (beside->isValid())
        return beside;

    return std::make_unique<ScratchFolder> (juce::File::getSpecialLocation (juce::File::tempDirectory), stem);
}

// The longest take at up to four times the engine's rate, as 32-bit samples, plus room for
// the file's other chunks: a layer saved on a machine at a higher rate still fits.
juce::int64 ProjectManager::bytesPerLayerFile() const
{
    const auto& context = processor->context;
    const auto channels = (juce::int64) juce::jmax (1, context->numInputChannels.load());
    return (juce::int64) juce::jmax (0, context->maxRecordSamples.load()) * 4 * channels * 4 + (juce::int64 (1) << 20);
}

juce::String ProjectManager::summarise (const juce::StringArray& problems)
{
    constexpr int shown = 40;

    if (problems.size() <= shown)
        return problems.joinIntoString ("\n");

    juce::StringArray firstOnes (problems.begin(), shown);
    return firstOnes.joinIntoString ("\n") + "\n... and " + juce::String (problems.size() - shown) + " more.";
}

void ProjectManager::loadDescription (const juce::File& archive, const juce::File& layerFolder,
                                      juce::StringArray& problems)
{
    projectName = ProjectFileNames::legalName (archive.getFileNameWithoutExtension(), "Untitled");
    delegate->onProjectNameChanged (projectName);

    TrackLoader loader (processor->tracks, processor->context, processor, layerFolder);
    processor->runWithTracksHeld ([&] { loader.loadFromValueTree (projectTree.get()); });
    problems.addArray (loader.getProblems());

    const auto activeStrip = delegate->getActiveTrackIdx();
    int numTracks = 0;
    {
        const juce::ScopedLock lock (processor->tracks.getLock());
        numTracks = processor->tracks.size();
    }

    for (int i = 0; i < numTracks; ++i)
    {
        delegate->onTrackCreated (i);
        delegate->markActiveStrip (activeStrip);
    }

    checkTempo();
}

void ProjectManager::checkTempo()
{
    const auto projectTempo = (double) projectTree->getProperty ("bpm", 0.0);
    auto currentTempo = 0.0;

    if (const auto position = processor->context->getHostPosition(); position.hasValue())
        if (const auto bpm = position->getBpm())
            currentTempo = *bpm;

    const auto currentText = juce::String (currentTempo);
    const auto projectText = juce::String (projectTempo);

    if (currentText != projectText)
        showDialogWindow ("Tempo changed",
                          "The current bpm (" + currentText + ") doesn't match the one of the loaded project ("
                              + projectText + "). \nPlease change the host's bpm.",
                          juce::MessageBoxIconType::WarningIcon, "Ok, will change", "Never mind", nullptr);
}
