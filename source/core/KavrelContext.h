#pragma once

#include "AllocatorRings.h"
#include "Observer.h"
#include "RenderPassGate.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The engine's shared state, reached by the processor, the tracks, the synchronizers, the
// allocator thread and the views. Values that more than one thread touches are atomic.
class ParameterWriteBacks;

class KavrelContext
{
public:
    static constexpr std::size_t logLineCapacity = 200;

    KavrelContext()
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setBpm (120.0);
        position.setPpqPosition (0.0);
        position.setTimeInSamples (0);
        hostPosition = position;
    }

    // Queues one line for the allocator thread to write to the log file. Safe on the audio
    // thread: it takes a string reserved in advance and never allocates while the text fits.
    void logMessage (juce::String text)
    {
        logWith ([&text] (std::string& line) { copyCutToCapacity (text, line); });
    }

    // As logMessage, with the line written by `write` (given the empty reserved string) straight
    // into the queue: text made of numbers needs no juce::String. The writer keeps within
    // logLineCapacity characters.
    template <typename Write>
    void logWith (Write&& write)
    {
        if (! loggingOn.load() || rings == nullptr)
            return;

        const juce::SpinLock::ScopedLockType producerLock (logProducerLock);

        if (rings->freeLogStrings.isEmpty() || rings->pendingLogLines.isFull())
            return;

        std::string* line = nullptr;
        rings->freeLogStrings.tryPop (line);
        line->clear();
        write (*line);
        rings->pendingLogLines.tryPush (line);
    }

    // Copies the position record as one consistent snapshot.
    juce::Optional<juce::AudioPlayHead::PositionInfo> getHostPosition() const
    {
        const juce::SpinLock::ScopedLockType lock (positionLock);
        return hostPosition;
    }

    void setHostPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
    {
        const juce::SpinLock::ScopedLockType lock (positionLock);
        hostPosition = position;
    }

    std::atomic<bool> debugBuffers { false };
    std::atomic<int> numInputChannels { 0 };
    std::atomic<float> globalMixGain { 0.0f };
    std::atomic<float> clickLevel { 0.5f };
    std::atomic<bool> clickOn { false };
    std::atomic<int> latencySamples { 0 };
    std::atomic<int> numOutputChannels { 0 };
    std::atomic<int> currentBlockSize { 0 };
    std::atomic<int> sampleRate { 44100 };
    const double triggerThreshold = 0.005;
    std::atomic<int> maxRecordSamples { 0 };
    std::atomic<int> fadeLength { 0 };
    const int maxRecordSeconds = 120;
    // Spare layers hold this much of a take; a take that runs longer has its layer grown ahead of
    // the write position, and every finished layer is cut back to its loop (LayerReshaping).
    static constexpr int spareLayerSeconds = 8;
    int spareLayerSamples() const { return std::min (maxRecordSamples.load(), spareLayerSeconds * sampleRate.load()); }
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    std::shared_ptr<juce::AudioBuffer<float>> inputBuffer;
    std::unique_ptr<juce::AudioBuffer<float>> clickSample;
    std::unique_ptr<juce::AudioBuffer<float>> accentClickSample;
    std::atomic<int> blockSize { 0 };
    std::atomic<Observer*> observer { nullptr };
    // The processor's hand-over of parameter write-backs; set before any track is made.
    ParameterWriteBacks* parameterWriteBacks = nullptr;
    std::atomic<int> observerCallsInFlight { 0 };

    // Every notification of the editor goes through one of these.
    ObserverCall callObserver (bool allowed = true) { return { observer, observerCallsInFlight, allowed }; }

    // After the observer was cleared: returns once no call that read it is still running.
    void waitForObserverCalls() const
    {
        while (observerCallsInFlight.load() != 0)
            std::this_thread::yield();
    }
    std::mutex contextLock;
    std::atomic<int> maxUndo { -1 };
    std::atomic<float> overdubLayerGain { 1.0f };
    std::atomic<int> samplesPerBeat { 0 };
    std::atomic<int> samplesPerQuarter { 0 };
    std::atomic<double> bpm { 120.0 };
    // The denominator comes before the numerator; code that copies both keeps that order.
    std::atomic<int> denominator { 4 };
    std::atomic<int> numerator { 4 };
    std::unique_ptr<AllocatorRings> rings;
    std::atomic<bool> loggingOn { false };
    std::atomic<bool> postMixMonitoring { false };
    std::atomic<juce::int64> lastLogWriteMs { 0 };
    std::atomic<float> gainRampStep { 0.1f };
    std::atomic<bool> importInProgress { false };
    // Set by every change of recorded content from any source (a take, an undo or redo, a
    // clear, an import); the project manager clears it when the session is saved, opened or new.
    std::atomic<bool> contentChanged { false };
    std::atomic<bool> nonFiniteOutputLogged { false };
    std::atomic<bool> skipRealignOnce { false };
    std::atomic<int> visibleLayers { 5 };
    std::atomic<int> themeId { 0 };
    std::atomic<float> samplesPerMinute { 0.0f };
    // The clock's quarter notes at the block's first sample less those its time in samples
    // gives at the current tempo: 0 while the tempo never changed, moved by a tempo change
    // (the bars stay where they were).
    std::atomic<double> quarterNoteOffset { 0.0 };

    // Quarter notes of the clock at a sample position of the position copy.
    double quarterNotesAt (juce::int64 timeInSamples) const
    {
        const auto perMinute = (double) samplesPerMinute.load();
        return perMinute > 0.0 ? (double) timeInSamples * bpm.load() / perMinute + quarterNoteOffset.load() : 0.0;
    }
    // Bracketed by the editor's render passes: removed loops and tracks wait for it.
    RenderPassGate renderPasses;
    // Only the allocator thread uses the log.
    std::shared_ptr<juce::FileLogger> log;

private:
    // Cuts at a character boundary so that the reserved capacity is never exceeded.
    static void copyCutToCapacity (const juce::String& text, std::string& line)
    {
        auto utf8 = text.toRawUTF8();
        auto length = std::strlen (utf8);

        if (length > logLineCapacity)
        {
            length = logLineCapacity;
            while (length > 0 && (static_cast<unsigned char> (utf8[length]) & 0xC0) == 0x80)
                --length;
        }

        line.append (utf8, length);
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> hostPosition;
    mutable juce::SpinLock positionLock;
    juce::SpinLock logProducerLock;

    JUCE_DECLARE_NON_COPYABLE (KavrelContext)
};
