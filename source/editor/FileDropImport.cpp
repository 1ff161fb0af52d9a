/*
 * Carries an audio file from a drop on the window into the engine in three stages. filesDropped
 * picks the path and target on the message thread and asks the processor for a refusal before
 * anything starts; run reads and converts on the background thread; handleAsyncUpdate joins that
 * thread and places the result on the message thread. job is filled before the thread starts and
 * left alone until it has ended, so it needs no lock, while readShare is atomic and finished is
 * handed over under finishedLock. importing spans the whole trip and keeps a second drop from
 * overwriting the first job.
 */
#include "editor/FileDropImport.h"

#include <new>

namespace FileDropImporting
{
    constexpr int progressBarWidth = 360;
    constexpr int progressBarHeight = 24;
    constexpr int progressBarMargin = 16;
    constexpr int progressRefreshHz = 30;
    // Alphas out of 255: the fill is about 8 % opaque, the outline 40 %.
    constexpr juce::uint8 highlightFillAlpha = 20;
    constexpr juce::uint8 highlightOutlineAlpha = 102;
    constexpr float highlightOutlineThickness = 2.0f;
    // JUCE's progress bar shows an indeterminate animation for a value outside 0 to 1, which suits
    // a conversion that reports no share.
    constexpr double convertingProgress = -1.0;

    using Outcome = KavrelAudioProcessor::ImportOutcome;

    Outcome importError (const juce::String& message) { return { Outcome::Kind::importError, message }; }
}

const juce::String FileDropImport::importErrorTitle { "Import Error" };
const juce::String FileDropImport::audioToMidiTitle { "Audio to MIDI" };
const juce::String FileDropImport::importWarningTitle { "Import Warning" };

FileDropImport::FileDropImport (KavrelAudioProcessor& processorToImportInto, juce::Component& windowToServe,
                                TrackStripList& stripsToHit, WindowState state, Alert alertToShow)
    : juce::Thread ("File import"),
      processor (processorToImportInto),
      window (windowToServe),
      strips (stripsToHit),
      windowState (std::move (state)),
      alert (std::move (alertToShow))
{
    // Lets the progress bar follow the window's size; the destructor must undo it.
    window.addComponentListener (this);
}

// A reading under way stops at its next block; a conversion runs to its end.
FileDropImport::~FileDropImport()
{
    // The order matters: run triggers the update as its last act, so cancelling before the thread
    // has ended could leave a late update pending on a destroyed object. The wait has no time
    // limit.
    window.removeComponentListener (this);
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    cancelPendingUpdate();
    hideProgress();
}

//==============================================================================
bool FileDropImport::isInterestedInFileDrag (const juce::StringArray& files) const
{
    return ! importing && firstAudioPath (files).isNotEmpty();
}

void FileDropImport::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragActive = true;
    window.repaint();
}

void FileDropImport::fileDragExit (const juce::StringArray&)
{
    endHighlight();
}

void FileDropImport::endHighlight()
{
    fileDragActive = false;
    window.repaint();
}

void FileDropImport::paintHighlight (juce::Graphics& g) const
{
    if (! fileDragActive)
        return;

    const auto accent = window.findColour (juce::TextButton::buttonOnColourId).withAlpha ((juce::uint8) 255);
    const auto area = window.getLocalBounds().toFloat();
    g.setColour (accent.withAlpha (FileDropImporting::highlightFillAlpha));
    g.fillRect (area);
    g.setColour (accent.withAlpha (FileDropImporting::highlightOutlineAlpha));
    g.drawRect (area, FileDropImporting::highlightOutlineThickness);
}

juce::String FileDropImport::firstAudioPath (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (AudioImporter::isAudioFile (path))
            return path;

    return {};
}

//==============================================================================
// The window takes no drop while an import runs, as if it were busy.
void FileDropImport::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Comes before the early returns, so a drop that is turned down does not leave the window
    // tinted.
    endHighlight();

    const auto path = firstAudioPath (files);

    // juce::File expects an absolute path, so anything else is dropped silently before one is
    // built.
    if (importing || path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);

    if (! file.existsAsFile())
        return;

    // Asking for a refusal here spares the user a long read whose result could not be placed.
    const auto target = findTarget ({ x, y });
    const auto refusal = target.midi ? processor.refuseMidiImport (target.trackIndex)
                                     : processor.refuseAudioImport (target.trackIndex, target.loopIndex);

    if (refusal)
        tell (*refusal);
    else
        startImport (target, file);
}

FileDropImport::Target FileDropImport::findTarget (juce::Point<int> position) const
{
    // Strips sit inside nested parents, so everything is compared in window coordinates by
    // subtracting the window's screen position. With the window at (100, 50), a strip whose screen
    // bounds start at (140, 250) starts at (40, 200) here.
    const auto origin = window.getScreenPosition();
    const auto* viewport = strips.trackViewport;

    // Screen bounds are not clipped by the viewport, so a strip scrolled out of view could still
    // claim the point without this test. With no viewport, no clipping applies.
    if (viewport == nullptr || (viewport->getScreenBounds() - origin).contains (position))
    {
        const auto under = [&] (const juce::Component& strip) {
            return (strip.getScreenBounds() - origin).contains (position);
        };

        for (auto* strip : strips.midiTrackComponents)
            if (under (*strip))
                return { true, strip->index, -1 };

        for (auto* strip : strips.trackComponents)
            if (under (*strip))
                return { false, strip->index, strip->activeLoop };
    }

    return { false, windowState.activeTrackIndex(), windowState.activeLoopIndex() };
}

//==============================================================================
void FileDropImport::startImport (Target target, const juce::File& file)
{
    // Everything the thread needs is copied now, so a later change of sample rate or input count
    // does not affect a running import. A MIDI target asks for one channel; an audio target asks
    // for at least one, even if the context reports 0 inputs.
    const auto& context = *processor.context;
    job.target = target;
    job.file = file;
    job.sampleRate = (double) context.sampleRate.load();
    job.numChannels = target.midi ? 1 : juce::jmax (1, context.numInputChannels.load());
    job.maxLengthInSamples = context.maxRecordSamples.load();

    if (target.midi)
    {
        const juce::ScopedLock lock (processor.midiTracks.getLock());
        job.track = processor.midiTracks[target.trackIndex];
    }
    else
    {
        const juce::ScopedLock lock (processor.tracks.getLock());
        job.track = processor.tracks[target.trackIndex];
    }

    // Both are set before the thread starts. A readShare left from the last import would otherwise
    // show on the bar at its first timer tick.
    importing = true;
    readShare = 0.0;
    showProgress (file);
    startThread();
}

void FileDropImport::run()
{
    // The long work happens outside the lock, which guards only the hand-over. The update is
    // triggered after the result is stored, so the handler finds it there.
    auto result = readAndConvert (job);
    const juce::ScopedLock lock (finishedLock);
    finished = std::move (result);
    triggerAsyncUpdate();
}

// An allocation that fails on an absurd file is told as an import error, never let out of the
// thread.
FileDropImport::Finished FileDropImport::readAndConvert (const Job& toRead)
{
    Finished result;

    try
    {
        // The callback passes the share read to the timer and returns false once the destructor
        // has asked the thread to exit.
        result.loaded = AudioImporter::loadAndPrepare (toRead.file, toRead.sampleRate, toRead.numChannels, -1,
                                                       toRead.maxLengthInSamples, [this] (double share) {
                                                           readShare = share;
                                                           return ! threadShouldExit();
                                                       });

        if (result.loaded.success && toRead.target.midi)
        {
            readShare = FileDropImporting::convertingProgress;
            result.notes = AudioToMidiConverter::convert (result.loaded.buffer, toRead.sampleRate);
        }
    }
    catch (const std::bad_alloc&)
    {
        result.failure = "Not enough memory to import the audio file: " + toRead.file.getFileName();
    }

    return result;
}

void FileDropImport::handleAsyncUpdate()
{
    // The update is triggered from inside run, so the thread may still be on its way out. Without
    // this wait, a drop soon afterwards could call startThread while it still runs, which does
    // nothing.
    waitForThreadToExit (-1);
    Finished result;

    {
        const juce::ScopedLock lock (finishedLock);
        result = std::move (finished);
    }

    hideProgress();
    KavrelAudioProcessor::ImportOutcome outcome;

    // A standard exception from placing becomes an import error, so control still reaches the
    // reset of importing; otherwise the window would refuse later drops.
    try
    {
        outcome = place (job, result);
    }
    catch (const std::exception& failure)
    {
        outcome = FileDropImporting::importError (juce::String ("The import failed: ") + failure.what());
    }

    importing = false;
    tell (outcome);
}

KavrelAudioProcessor::ImportOutcome FileDropImport::place (const Job& done, const Finished& result)
{
    using Kind = KavrelAudioProcessor::ImportOutcome::Kind;

    // Checked before success: if memory runs out during the note conversion, loaded.success is
    // already true although no notes exist.
    if (result.failure.isNotEmpty())
        return FileDropImporting::importError (result.failure);

    if (! result.loaded.success)
        return FileDropImporting::importError (result.loaded.errorMessage);

    if (! targetIsStillThere (done))
        return done.target.midi ? KavrelAudioProcessor::ImportOutcome {}
                                : FileDropImporting::importError ("No valid track to import to.");

    auto outcome = done.target.midi ? processor.placeConvertedNotes (done.target.trackIndex, result.notes)
                                    : processor.placeImportedAudio (done.target.trackIndex, done.target.loopIndex,
                                                                    result.loaded.buffer);

    // Only a placed import takes over the loader's warning, and an empty one shows no box. Other
    // outcomes keep the processor's message.
    if (outcome.kind == Kind::imported)
    {
        outcome.message = result.loaded.warningMessage;
        windowState.markActiveTrackForRefresh();
    }

    return outcome;
}

// Tracks may have been removed while the file was read, and the index then names another one.
bool FileDropImport::targetIsStillThere (const Job& done) const
{
    if (done.target.midi)
    {
        const juce::ScopedLock lock (processor.midiTracks.getLock());
        // With tracks A, B, C and a drop on index 1, removing A leaves C at index 1, so the
        // pointers differ. An index now past the end yields null, which does not match B either.
        return processor.midiTracks[done.target.trackIndex] == done.track;
    }

    const juce::ScopedLock lock (processor.tracks.getLock());
    return processor.tracks[done.target.trackIndex] == done.track;
}

void FileDropImport::tell (const KavrelAudioProcessor::ImportOutcome& outcome) const
{
    using Kind = KavrelAudioProcessor::ImportOutcome::Kind;

    if (outcome.message.isEmpty())
        return;

    switch (outcome.kind)
    {
        case Kind::importError:
            alert (juce::MessageBoxIconType::WarningIcon, importErrorTitle, outcome.message);
            break;
        case Kind::noNotes:
            alert (juce::MessageBoxIconType::InfoIcon, audioToMidiTitle, outcome.message);
            break;
        case Kind::imported:
            alert (juce::MessageBoxIconType::WarningIcon, importWarningTitle, outcome.message);
            break;
        case Kind::nothingDone:
            break;
    }
}

void FileDropImport::showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, text);
}

//==============================================================================
void FileDropImport::showProgress (const juce::File& file)
{
    shownProgress = 0.0;
    progressBar.setTextToDisplay ("Importing " + file.getFileName());
    window.addAndMakeVisible (progressBar);
    layOutProgressBar();
    startTimerHz (FileDropImporting::progressRefreshHz);
}

void FileDropImport::hideProgress()
{
    // Also runs from the destructor when no import is active; stopping a stopped timer and
    // removing a component that is not a child do nothing.
    stopTimer();
    window.removeChildComponent (&progressBar);
}

void FileDropImport::timerCallback()
{
    // The bar holds a reference to shownProgress, a plain double, so only the message thread
    // writes it and the thread's value arrives through the atomic.
    shownProgress = readShare.load();
}

void FileDropImport::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        layOutProgressBar();
}

void FileDropImport::layOutProgressBar()
{
    using namespace FileDropImporting;
    // In a window 800 px wide and 600 high the bar is 360 wide at x 220, y 560; at 300 px wide it
    // shrinks to 268 and keeps the 16 px margins.
    const auto width = juce::jmin (progressBarWidth, window.getWidth() - 2 * progressBarMargin);
    progressBar.setBounds ((window.getWidth() - width) / 2, window.getHeight() - progressBarHeight - progressBarMargin,
                           width, progressBarHeight);
}
