#pragma once

#include <functional>

// Turns SIGTERM (a session manager or a shutdown ending the app) into an orderly quit on the
// message thread, as the window's close button would: the state is saved, the audio stops.
// The signal handler only writes a byte into a pipe; the message loop watches the pipe's other
// end, so nothing polls while no signal comes.
class TerminationWatcher
{
public:
    explicit TerminationWatcher (std::function<void()> onTerminationRequested);
    ~TerminationWatcher();

private:
    void drainAndAct (int readEnd);

    std::function<void()> onTerminationRequested;
    int pipeEnds[2] { -1, -1 };
};
