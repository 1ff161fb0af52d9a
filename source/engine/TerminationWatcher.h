#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Turns SIGTERM (a session manager or a shutdown ending the app) into an orderly quit on the
// message thread, as the window's close button would: the state is saved, the audio stops.
// The signal handler only sets a flag; a timer on the message thread acts on it.
class TerminationWatcher : private juce::Timer
{
public:
    explicit TerminationWatcher (std::function<void()> onTerminationRequested);
    ~TerminationWatcher() override;

private:
    void timerCallback() override;

    std::function<void()> onTerminationRequested;
};
