#pragma once

#include "engine/PluginProcessor.h"
#include "tracks/AudioImporter.h"
#include "tracks/AudioToMidiConverter.h"
#include "views/TrackStripList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

// What the window does with audio files dragged onto it: the interest test, the highlight while a
// drag hovers, and the drop. A file dropped on a MIDI strip becomes notes of that MIDI track, one
// dropped on an audio strip or anywhere else a new layer of a loop. The file is read, resampled
// and converted on a thread of its own while a progress bar shows how far it got; the loop
// changes on the message thread while the engine is held, and every outcome worth telling ends in
// a message box. One import runs at a time: while it runs the window takes no other drop.
class FileDropImport : private juce::Thread,
                       private juce::AsyncUpdater,
                       private juce::Timer,
                       private juce::ComponentListener
{
public:
    // Shows one message: its icon, title and text.
    using Alert = std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)>;

    // What the drop reads from its window and tells it.
    struct WindowState
    {
        std::function<int()> activeTrackIndex;
        std::function<int()> activeLoopIndex;
        std::function<void()> markActiveTrackForRefresh;
    };

    // Where a drop goes: a loop of an audio track, or a MIDI track.
    struct Target
    {
        bool midi = false;
        int trackIndex = -1;
        int loopIndex = -1;
    };

    // `window` is the component the drag positions refer to; the highlight covers it and the
    // progress bar sits in it.
    FileDropImport (KavrelAudioProcessor& processor, juce::Component& window, TrackStripList& strips,
                    WindowState windowState, Alert alert = showMessageBox);
    ~FileDropImport() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) const;
    void fileDragEnter (const juce::StringArray& files, int x, int y);
    void fileDragExit (const juce::StringArray& files);
    void filesDropped (const juce::StringArray& files, int x, int y);

    // Over the window's own background, under its children, while a drag hovers.
    void paintHighlight (juce::Graphics& g) const;

    // The first path, in list order, that names an audio file by its extension; empty when none.
    static juce::String firstAudioPath (const juce::StringArray& files);
    // The strip under a point in window coordinates, MIDI strips first; else the active track's
    // active loop. Only the part of a strip that the track viewport shows counts.
    Target findTarget (juce::Point<int> position) const;

    bool isHighlighted() const { return fileDragActive; }
    bool isImporting() const { return importing; }
    // As the progress bar shows it: the share of the file read, or -1 while it is converted.
    double getShownProgress() const { return shownProgress; }

    // The framework's asynchronous box, with no owner and no callback.
    static void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);

    static const juce::String importErrorTitle;
    static const juce::String audioToMidiTitle;
    static const juce::String importWarningTitle;

    // In the window while an import runs.
    juce::ProgressBar& getProgressBar() { return progressBar; }

private:
    // What the reading thread gets, all taken on the message thread.
    struct Job
    {
        Target target;
        juce::File file;
        void* track = nullptr; // the target's track when the drop came, compared, never followed
        double sampleRate = 0.0;
        int numChannels = 1;
        int maxLengthInSamples = 0;
    };

    // What the reading thread hands back.
    struct Finished
    {
        AudioImporter::ImportResult loaded;
        AudioToMidiConverter::Result notes;
        juce::String failure;
    };

    void run() override;
    Finished readAndConvert (const Job& toRead);
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    void startImport (Target target, const juce::File& file);
    void showProgress (const juce::File& file);
    void hideProgress();
    void layOutProgressBar();
    KavrelAudioProcessor::ImportOutcome place (const Job& done, const Finished& result);
    bool targetIsStillThere (const Job& done) const;
    void tell (const KavrelAudioProcessor::ImportOutcome& outcome) const;
    void endHighlight();

    KavrelAudioProcessor& processor;
    juce::Component& window;
    TrackStripList& strips;
    const WindowState windowState;
    const Alert alert;

    bool fileDragActive = false;
    bool importing = false;
    double shownProgress = 0.0;
    std::atomic<double> readShare { 0.0 };
    Job job;
    juce::CriticalSection finishedLock;
    Finished finished;
    juce::ProgressBar progressBar { shownProgress };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDropImport)
};
