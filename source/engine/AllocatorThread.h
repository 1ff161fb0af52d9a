#pragma once

#include "core/KavrelContext.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

class Layer;
class LoopSnapshot;
class Track;
struct PreparedLayerBuffer;

// The background thread that keeps allocation, freeing and file work off the audio thread:
// in passes that run when the rings' wakeup is signalled, and every housekeepingPeriodMs without
// a signal, it stocks the rings with spare layers, gain jobs, meter jobs
// and log strings made in advance, renews the spare layers after a configuration change, runs
// the queued gain and meter jobs, writes the queued log lines, and releases what the audio
// thread hands back (jobs, and the layers and loops it retires). It makes the shorter copies of
// finished layers of every track and the longer buffers of a take that runs long
// (LayerReshaping). On the processor's active audio track it carries out the post-processing of
// finished takes: beat analysis, internal bounce, quantisation and export to a WAV file. It takes
// no lock: the processor publishes its active track in an atomic pointer, which each pass reads once.
class AllocatorThread
{
public:
    // Keeps references to the processor's context member and to the pointer in which it
    // publishes its active track, and reads through them at each pass.
    AllocatorThread (std::shared_ptr<KavrelContext>& contextToUse,
                     const std::atomic<Track*>& publishedActiveTrackToUse);
    // Stops and joins the thread.
    ~AllocatorThread();

    // Sets running and launches the thread; does nothing while a thread is started.
    void start();
    // Clears running and joins the thread: the pass under way finishes first. May be followed by
    // another start().
    void stop();

    bool isRunning() const { return running.load(); }

    // Passes completed since construction (for tests and diagnostics). A pass that ends after
    // this count has grown by 2 began after it was read.
    std::uint64_t getCompletedPasses() const { return completedPasses.load(); }

    // True while a pass works on this object (a track taken as the active one): it must not be
    // freed yet. Once the object is neither in the track list nor active, this turns false at
    // the end of the pass under way and stays false.
    bool isWorkingOn (const void* object) const;
    // Waits until isWorkingOn (object) is false: at most one pass.
    void waitUntilNotWorkingOn (const void* object) const;

    // "Kavrel.log" in the folder "Kavrel" of the user's home folder.
    static juce::File getLogFile();
    // "Exports" in the folder "Kavrel" of the user's home folder.
    static juce::File getExportFolder();

    // Opening the log trims an older file to its last 16 MB (from a line start): the buffer
    // dumps write one line per sample, and nothing else bounds the file.
    static constexpr juce::int64 maxLogFileBytes = 16 * 1024 * 1024;

    // Longest sleep between two passes; log lines and meter jobs wait for it.
    static constexpr int housekeepingPeriodMs = 20;
    static constexpr int retryPeriodMs = 1;

    // A take's end and the other requests that post-processing acts on once (not a record mode):
    // the audio thread wakes this thread while one is pending.
    static bool hasOneShotRequest (const Track& track);

private:
    enum class NextPass
    {
        now,
        soon,
        housekeeping
    };

    void run();
    NextPass runPass (KavrelContext& ctx);
    void openLog (KavrelContext& ctx);
    // True while more spare layers are wanted at once.
    bool stockSpareLayers (KavrelContext& ctx);
    // A spare holds the standard length, or the active track's loop and a block when longer,
    // so that a pass in a long loop starts in a layer that holds it.
    static int spareLength (const KavrelContext& ctx);
    void handleLogLines (KavrelContext& ctx);
    void stockSpareMidiLayers (AllocatorRings& rings);
    static void stockSpareLoops (AllocatorRings& rings);
    void runGainJobs (AllocatorRings& rings);
    void runMeterJobs (KavrelContext& ctx);

    // Post-processing of the active track (AllocatorThreadPostProcessing.cpp).
    enum class LoopChange
    {
        bounce,
        quantisation,
        oldestMerge
    };

    // False when the published track changed while it was being taken; otherwise sets `track`
    // (maybe to null).
    bool takeActiveTrack (Track*& track);
    void postProcess (Track& track, KavrelContext& ctx);
    void runRequests (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx, std::uint64_t gainJobsSeen);
    void offerLoopChange (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx,
                          std::shared_ptr<PreparedLayerBuffer> change, LoopChange kind, std::uint64_t gainJobsSeen);
    bool followLoopChange (Track& track);
    void analyseTake (Track& track, KavrelContext& ctx);
    bool bounceInternally (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx, std::uint64_t gainJobsSeen);
    bool quantise (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx, std::uint64_t gainJobsSeen);
    void analyseLoop (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx);
    void exportBounce (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx);
    bool mergeOldestLayers (Track& track, const LoopSnapshot& snapshot, KavrelContext& ctx, std::uint64_t gainJobsSeen);

    static void runDetector (Track& track, const float* samples, int numSamples, int sampleRate);
    static std::vector<int> heardLayers (const LoopSnapshot& snapshot);
    static std::shared_ptr<juce::AudioBuffer<float>> mergeHeardLayers (const LoopSnapshot& snapshot,
                                                                      const std::vector<int>& heard, int inputs);
    static juce::AudioBuffer<float> mixLayers (const LoopSnapshot& snapshot, const std::vector<int>& layers, int channels);
    static bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& mix, int sampleRate);

    std::shared_ptr<KavrelContext>& context;
    const std::atomic<Track*>& publishedActiveTrack;
    // The track the pass under way works on.
    std::atomic<Track*> workingTrack { nullptr };
    std::atomic<bool> running { false };
    std::thread thread;
    std::atomic<std::uint64_t> completedPasses { 0 };

    // Channels and sample rate of the layers this thread put into spareLayers (-1: none since
    // the last renewal), and the lengths of those still in the ring, oldest first.
    int spareChannels = -1;
    int spareRate = -1;
    std::deque<int> spareLengths;

    // The loop change last offered to the audio thread, until its outcome is known.
    std::shared_ptr<PreparedLayerBuffer> loopChangeInFlight;
    const Track* loopChangeTrack = nullptr;
    LoopChange loopChangeKind = LoopChange::bounce;

    JUCE_DECLARE_NON_COPYABLE (AllocatorThread)
};
