#pragma once

#include "tracks/Synchronizer.h"

#include <atomic>
#include <memory>

// The engine side of the per-block transport protocol: it holds the global transport command
// and the synchronizer consulted when the current track has no synchronisation point of its own.
class TrackEventHandler
{
public:
    virtual ~TrackEventHandler() = default;

    // The last global transport command: 0 none, 1 stop all, 2 start all, 3 pause all,
    // 4 resume all, 5 mute all. Written by the message thread, carried out and cleared by the
    // audio thread.
    std::atomic<int> globalCommand { 0 };
    // Consulted when the current track has no synchronisation point of its own.
    std::unique_ptr<Synchronizer> hostSynchronizer;
};
