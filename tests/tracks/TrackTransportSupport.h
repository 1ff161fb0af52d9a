#pragma once

#include "tracks/Track.h"
#include "tracks/TrackTestSupport.h"

#include <string>
#include <vector>

// Keeps the order of the notifications, so a test can see in which order the second halves ran;
// it can also check that the After queue's lock is free while a half runs.
class SequenceObserver : public RecordingObserver
{
public:
    void askToUpdatePlayState (int trackIndex) override
    {
        note ("playState");
        RecordingObserver::askToUpdatePlayState (trackIndex);
    }

    void askToUpdatePlayHead (int position, bool reversed) override
    {
        note ("playHead");
        RecordingObserver::askToUpdatePlayHead (position, reversed);
    }

    void askToChangeLoop (int trackIndex, int loopIndex) override
    {
        note ("changeLoop " + std::to_string (loopIndex));
        RecordingObserver::askToChangeLoop (trackIndex, loopIndex);
    }

    void askToChangeLayer (int trackIndex, int layerIndex) override
    {
        note ("changeLayer " + std::to_string (layerIndex));
        RecordingObserver::askToChangeLayer (trackIndex, layerIndex);
    }

    void askToRemoveLoop() override
    {
        note ("removeLoop");
        RecordingObserver::askToRemoveLoop();
    }

    std::vector<std::string> calls;
    // Set by a test: each notification then checks that the queue's lock can be taken.
    Track* watchedTrack = nullptr;
    bool lockWasFree = true;

private:
    void note (const std::string& call)
    {
        calls.push_back (call);

        if (watchedTrack == nullptr)
            return;

        if (watchedTrack->afterQueueLock.tryEnter())
            watchedTrack->afterQueueLock.exit();
        else
            lockWasFree = false;
    }
};

// Tracks on the real parameter table at a low sample rate, with helpers to give a loop layers.
class TransportBench : public TrackTestBench
{
protected:
    static constexpr int rate = 8000;

    TransportBench()
    {
        context->sampleRate = rate;
        context->samplesPerMinute = rate * 60.0f;
        context->fadeLength = 80;
        context->maxRecordSamples = rate * 120;
        context->currentBlockSize = 512;
        context->observer = &sequence;
    }

    ~TransportBench() override { context->observer = nullptr; }

    std::unique_ptr<Track> makeTrack (bool active = true, std::uint32_t index = 0)
    {
        return std::make_unique<Track> (index, active, parameters, context, editorOpen);
    }

    // Layers of a few samples, each with a buffer, complete unless told otherwise.
    static void giveLayers (Track& track, int count, int current, bool topComplete = true)
    {
        for (int i = 0; i < count; ++i)
        {
            auto layer = std::make_shared<Layer> (1, 16);
            layer->index = (int) track.layers->size();
            layer->complete = i < count - 1 || topComplete;
            track.layers->push_back (layer);
        }

        *track.currentLayerIndex = current;
    }

    static std::shared_ptr<Layer> layer (Track& track, int position) { return (*track.layers)[(size_t) position]; }

    void stockSpareLayers (int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (context->rings->spareLayers.tryPush (std::make_shared<Layer> (1, 16)));
    }

    static std::vector<Track::AfterHalf> queued (Track& track)
    {
        const juce::SpinLock::ScopedLockType lock (track.afterQueueLock);
        return track.afterQueue;
    }

    SequenceObserver sequence;
};
