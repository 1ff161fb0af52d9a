#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The engine's only way to reach the editor. Every call stores its arguments and sets a
// request bit, so it returns at once, never blocks and never allocates: the audio thread
// calls it too.
class Observer
{
public:
    virtual ~Observer() = default;

    virtual void askToCreateTrack() = 0;
    virtual void askToChangeTrack (int trackIndex) = 0;
    // -1 rebuilds every track strip.
    virtual void askToRemoveTrack (int trackIndex) = 0;
    virtual void askToCreateMidiTrack() = 0;
    virtual void askToSelectMidiTrack (int trackIndex) = 0;
    virtual void askToRemoveMidiTrack (int trackIndex) = 0;
    virtual void askToUpdatePlayState (int trackIndex) = 0;
    virtual void askToUpdatePlayHead (int position, bool reversed) = 0;
    virtual void askToUpdateHostPosition (int timeInSamples) = 0;
    virtual void askToChangeLoop (int trackIndex, int loopIndex) = 0;
    virtual void askToChangeLayer (int trackIndex, int layerIndex) = 0;
    virtual void askToCreateLoop() = 0;
    virtual void askToRemoveLoop() = 0;
    // A mapped "Toggle Layout" was played.
    virtual void askToToggleLayout() = 0;
};

// One call to the observer, counted from before the observer is read until the call has
// returned, so that an editor going away can wait for calls already under way.
class ObserverCall
{
public:
    ObserverCall (const std::atomic<Observer*>& observer, std::atomic<int>& callsInFlight, bool allowed)
        : counter (callsInFlight)
    {
        counter.fetch_add (1);
        target = allowed ? observer.load() : nullptr;
    }

    ~ObserverCall() { counter.fetch_sub (1); }

    explicit operator bool() const { return target != nullptr; }
    Observer* operator->() const { return target; }

private:
    std::atomic<int>& counter;
    Observer* target = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ObserverCall)
};
