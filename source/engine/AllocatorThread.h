#pragma once

#include "engine/KavrelContext.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// The background thread that keeps allocation, freeing and file work off the audio thread:
// in passes 1 ms apart it stocks the rings with spare layers, gain jobs, meter jobs
// and log strings made in advance, renews the spare layers after a configuration change, runs
// the queued gain and meter jobs, writes the queued log lines, and releases what the audio
// thread hands back (jobs, and the layers and loops it retires). It takes no lock.
class AllocatorThread
{
public:
    // Keeps a reference to the processor's context member and reads through it at each pass.
    explicit AllocatorThread (std::shared_ptr<KavrelContext>& contextToUse);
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

    // "Kavrel.log" in the folder "Kavrel" of the user's home folder.
    static juce::File getLogFile();

    // Opening the log trims an older file to its last 16 MB (from a line start): the buffer
    // dumps write one line per sample, and nothing else bounds the file.
    static constexpr juce::int64 maxLogFileBytes = 16 * 1024 * 1024;

private:
    void run();
    void runPass (KavrelContext& ctx);
    void openLog (KavrelContext& ctx);
    void stockSpareLayers (KavrelContext& ctx);
    void handleLogLines (KavrelContext& ctx);
    void runGainJobs (AllocatorRings& rings);
    void runMeterJobs (KavrelContext& ctx);

    std::shared_ptr<KavrelContext>& context;
    std::atomic<bool> running { false };
    std::thread thread;
    std::atomic<std::uint64_t> completedPasses { 0 };

    // Shape of the layers this thread last put into spareLayers (-1: none since the last renewal).
    int spareChannels = -1;
    int spareSamples = -1;

    JUCE_DECLARE_NON_COPYABLE (AllocatorThread)
};
