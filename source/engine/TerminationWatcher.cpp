#include "engine/TerminationWatcher.h"

#include <csignal>

namespace
{
volatile std::sig_atomic_t terminationSignalled = 0;

void noteTerminationSignal (int) { terminationSignalled = 1; }

void setTerminationHandler (void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
}
} // namespace

TerminationWatcher::TerminationWatcher (std::function<void()> onRequested)
    : onTerminationRequested (std::move (onRequested))
{
    terminationSignalled = 0;
    setTerminationHandler (noteTerminationSignal);
    startTimer (100);
}

TerminationWatcher::~TerminationWatcher()
{
    stopTimer();
    setTerminationHandler (SIG_DFL);
}

void TerminationWatcher::timerCallback()
{
    if (terminationSignalled == 0)
        return;

    terminationSignalled = 0;
    onTerminationRequested();
}
