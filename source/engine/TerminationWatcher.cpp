/*
 * Carries SIGTERM from an asynchronous handler to the message loop through a non-blocking pipe.
 * The handler finds the pipe through one process-wide descriptor, which allows for one live
 * watcher. Construction connects reader, descriptor and handler in that order; destruction takes
 * the handler away first.
 */
#include "engine/TerminationWatcher.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t signalWriteEnd = -1;

// Only async-signal-safe calls here; a full pipe already holds a request.
void noteTerminationSignal (int)
{
    // The signal may land between a failed call and its errno check, so the write must leave no
    // trace there.
    const auto savedErrno = errno;
    const char byte = 1;

    if (signalWriteEnd >= 0)
    {
        [[maybe_unused]] const auto written = ::write (signalWriteEnd, &byte, 1);
    }

    errno = savedErrno;
}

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
    if (::pipe2 (pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        // Without a pipe SIGTERM keeps its default and ends the app at once, as before any watcher.
        jassertfalse;
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int readEnd) { drainAndAct (readEnd); });
    // Set before the handler goes in, so that the first signal already finds the pipe.
    signalWriteEnd = pipeEnds[1];
    setTerminationHandler (noteTerminationSignal);
}

TerminationWatcher::~TerminationWatcher()
{
    if (pipeEnds[0] < 0)
        return;

    setTerminationHandler (SIG_DFL);
    signalWriteEnd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

void TerminationWatcher::drainAndAct (int readEnd)
{
    char bytes[16];

    // Signals that piled up end in one request; the read fails once the pipe is empty, as it never
    // blocks.
    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        continue;

    onTerminationRequested();
}
