#pragma once

#include "tracks/TrackModes.h"

#include <memory>
#include <utility>

class KavrelContext;

// Answers how many samples remain until the next synchronisation point of a snap mode:
// 0 means now, a positive number that many samples ahead, a negative number none at all.
class Synchronizer
{
public:
    Synchronizer() = default;
    explicit Synchronizer (std::shared_ptr<KavrelContext> sharedContext) : context (std::move (sharedContext)) {}
    virtual ~Synchronizer() = default;

    virtual int getNextSynchronizationPoint (SnapMode mode) = 0;

    // Tempo, time signature and host position come from here; a track leaves it empty and
    // answers through synchronizers of its own.
    std::shared_ptr<KavrelContext> context;
};
