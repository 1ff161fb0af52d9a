/*
 * Drives the allocator thread through the rings it shares with the audio thread and checks the
 * layers, gain jobs and meter jobs that pass through them. The fixture builds the context and
 * rings but leaves the thread stopped, so a test can set the configuration or fill a ring before
 * it calls start. The test thread then plays the audio thread: it takes spares, queues jobs and
 * applies what comes back, and polls the rings and the pass counter to learn when the allocator
 * has done its part. Tests that inspect the spare layers stop the allocator before emptying the
 * ring. The plain GainModifier and Layer tests need no thread.
 */
#include "engine/AllocatorThread.h"
#include "core/KavrelContext.h"
#include "core/LevelMeterSource.h"
#include "core/PreparedLayerBuffer.h"
#include "engine/MeasureBuffer.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"
#include "engine/LayerBufferExchange.h"
#include "core/GainModifier.h"
#include "tracks/Layer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace AllocatorThreadTestHelpers
{
    // No sample is zero and, below 100 samples, no two are equal, so a wrong gain, a shifted range
    // or a swapped channel shows up. Channel 1, sample 7 holds 1 + 7 + 100 = 108.
    std::shared_ptr<juce::AudioBuffer<float>> makeRamp (int channels, int samples)
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer->setSample (ch, i, 1.0f + (float) i + 100.0f * (float) ch);

        return buffer;
    }

    // Must stay the same formula as in makeRamp, since the tests work out their expected samples
    // from it.
    float rampValue (int ch, int i) { return 1.0f + (float) i + 100.0f * (float) ch; }

    // The job shares the caller's buffer and does not copy it, so the effect of apply() is visible
    // through the pointer the test kept.
    GainModifier makeJob (std::shared_ptr<juce::AudioBuffer<float>> buffer, int start, int count, float startGain,
                          float endGain, int kind)
    {
        GainModifier job;
        job.buffer = std::move (buffer);
        job.startSample = start;
        job.numSamples = count;
        job.startGain = startGain;
        job.endGain = endGain;
        job.kind = kind;
        return job;
    }

    // Compares exactly, without tolerance. The sizes come from the first buffer alone, so the
    // second must have at least as many channels and samples.
    bool sameAs (const juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& other)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (ch, i) != other.getSample (ch, i))
                    return false;

        return true;
    }
}

using namespace AllocatorThreadTestHelpers;

class AllocatorThreadTest : public ::testing::Test
{
protected:
    AllocatorThreadTest()
    {
        // rings() dereferences this pointer unchecked, so it has to be set before a test body
        // runs.
        context->rings = std::make_unique<AllocatorRings>();
        context->numInputChannels = 2;
        context->numOutputChannels = 2;
        context->sampleRate = 8000;
        // Two seconds at 8000 samples a second. The renewal test expects spares of exactly this
        // length.
        context->maxRecordSamples = 16000;
        context->blockSize = 64;
        context->currentBlockSize = 64;
    }

    // A failed ASSERT leaves the test body early, so the thread may still be running here. It may
    // also be stopped already or never started, and stop() has to cope with that.
    ~AllocatorThreadTest() override { allocator.stop(); }

    AllocatorRings& rings() { return *context->rings; }

    // Waits until a whole pass has run after the call.
    bool waitForFullPass()
    {
        // A pass already under way may have gone past the step a test cares about. With start at
        // 7, the count of 8 may come from that pass, while 9 needs one that began after this call.
        const auto start = allocator.getCompletedPasses();
        return pollUntil ([&] { return allocator.getCompletedPasses() >= start + 2; });
    }

    bool waitForSpareLayers (std::size_t count)
    {
        // The size alone is not enough: right after a renewal request the old spares still fill
        // the ring. A cleared flag shows that the request was served.
        return pollUntil ([&] { return rings().spareLayers.size() == count && ! rings().renewSpares.load(); });
    }

    // Thread stopped: takes every spare layer out.
    std::vector<std::shared_ptr<Layer>> takeAllSpares()
    {
        // Ends at the first failed take. As takes also fail while renewSpares is set, the result
        // is then empty even if layers are waiting.
        std::vector<std::shared_ptr<Layer>> taken;
        std::shared_ptr<Layer> layer;

        while (rings().takeSpareLayer (layer))
            taken.push_back (std::move (layer));

        return taken;
    }

    // Members are destroyed in reverse order, so the temporary home, declared first, outlasts the
    // allocator that writes its log there.
    const TemporaryHome home;
    std::shared_ptr<KavrelContext> context = std::make_shared<KavrelContext>();
    std::atomic<Track*> noActiveTrack { nullptr };
    // Constructed before the fixture's constructor body installs the rings, so it must not hold on
    // to the context's rings from its own constructor.
    AllocatorThread allocator { context, noActiveTrack };
};

TEST_F (AllocatorThreadTest, StartsStopsAndStartsAgain)
{
    EXPECT_FALSE (allocator.isRunning());
    allocator.start();
    allocator.start(); // already running: nothing happens
    EXPECT_TRUE (allocator.isRunning());
    EXPECT_TRUE (waitForFullPass());

    allocator.stop();
    EXPECT_FALSE (allocator.isRunning());
    // Read after stop() has returned: a thread still in its loop would move the count during the
    // sleep.
    const auto passes = allocator.getCompletedPasses();
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (allocator.getCompletedPasses(), passes);

    allocator.start();
    EXPECT_TRUE (waitForFullPass());
}

TEST_F (AllocatorThreadTest, MakesTheLogFileAtStart)
{
    const auto logFile = home.getUserFolder().getChildFile ("Kavrel.log");
    // Building the allocator in the fixture must not create the file; only start() may.
    EXPECT_FALSE (logFile.exists());
    allocator.start();
    EXPECT_TRUE (waitForFullPass());
    EXPECT_TRUE (logFile.existsAsFile());
    EXPECT_EQ (AllocatorThread::getLogFile(), logFile);
}

// Spares hold the standard length, not the longest take: a take that runs longer grows.
TEST_F (AllocatorThreadTest, MakesThreeSpareLayersForTheConfiguration)
{
    // 120 seconds, or 960000 samples, so a spare made for the longest take would stand out by its
    // length.
    context->maxRecordSamples = 120 * 8000;
    const auto standard = KavrelContext::spareLayerSeconds * context->sampleRate.load();
    allocator.start();
    ASSERT_TRUE (waitForSpareLayers (3));
    // Stopped first, because a running allocator would refill the ring while takeAllSpares empties
    // it.
    allocator.stop();

    const auto spares = takeAllSpares();
    ASSERT_EQ (spares.size(), 3u);

    for (const auto& layer : spares)
    {
        ASSERT_NE (layer->buffer, nullptr);
        EXPECT_EQ (layer->buffer->getNumChannels(), 2);
        EXPECT_EQ (layer->buffer->getNumSamples(), standard);
        EXPECT_EQ (layer->getDataSizeInSamples(), standard);
        EXPECT_TRUE (layer->buffer->hasBeenCleared());
        EXPECT_EQ (layer->buffer->getMagnitude (0, layer->buffer->getNumSamples()), 0.0f);
        EXPECT_FALSE (layer->complete.load());
        EXPECT_FALSE (layer->fadeInPending.load());
        EXPECT_FALSE (layer->fadeOutPending.load());
        // The vector holds the one reference, so neither the ring nor the allocator kept a layer
        // it gave away.
        EXPECT_EQ (layer.use_count(), 1);

        for (auto point : layer->visualizationBuffer.read())
            EXPECT_EQ (point, 0.0f);
    }
}

TEST_F (AllocatorThreadTest, RefillsTakenSpareLayers)
{
    allocator.start();
    ASSERT_TRUE (waitForSpareLayers (3));

    std::shared_ptr<Layer> taken;
    // Two takes from a ring of three mean the allocator has to make at least two layers before the
    // count is three again.
    ASSERT_TRUE (rings().takeSpareLayer (taken));
    ASSERT_TRUE (rings().takeSpareLayer (taken));
    EXPECT_TRUE (waitForSpareLayers (3));
}

TEST_F (AllocatorThreadTest, RenewsSpareLayersAfterRenewSpares)
{
    allocator.start();
    ASSERT_TRUE (waitForSpareLayers (3));
    allocator.stop();

    // Watch the old spares, then give them back to the ring.
    std::vector<std::weak_ptr<Layer>> old;

    // The weak pointer has to be taken before the move, which leaves the shared one empty. From
    // then on the ring is the sole owner, so an expired watch later proves that the renewal freed
    // the old layer.
    for (auto& layer : takeAllSpares())
    {
        old.push_back (layer);
        ASSERT_TRUE (rings().spareLayers.tryPush (std::move (layer)));
    }

    // What prepareToPlay does on a change of channels.
    context->numInputChannels = 1;
    rings().renewSpares.store (true);

    // Three layers of the old shape are still in the ring, yet a take has to fail while the flag
    // is set, or the audio thread could get two channels where one is configured.
    std::shared_ptr<Layer> layer;
    EXPECT_FALSE (rings().takeSpareLayer (layer)); // the ring is the allocator's now

    allocator.start();
    ASSERT_TRUE (waitForSpareLayers (3));
    allocator.stop();

    for (const auto& watch : old)
        EXPECT_TRUE (watch.expired());

    for (const auto& spare : takeAllSpares())
    {
        EXPECT_EQ (spare->buffer->getNumChannels(), 1);
        EXPECT_EQ (spare->buffer->getNumSamples(), 16000);
    }
}

TEST_F (AllocatorThreadTest, RenewsSpareLayersWhenTheLongestTakeChanges)
{
    allocator.start();
    ASSERT_TRUE (waitForSpareLayers (3));

    // A sample-rate change that no renewal was asked for: the allocator sees it itself.
    context->sampleRate = 4000;
    // Still two seconds, now at 4000 samples a second. The thread is running, so a pass can fall
    // between the two writes and see the new rate with the old length.
    context->maxRecordSamples = 8000;

    // One pass renews, three refill.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (waitForFullPass());

    // renewSpares was not set, so this wait would have passed at once on the three old spares. The
    // five waits above come first for that reason: each covers at least two passes, ten in all,
    // where four are needed.
    ASSERT_TRUE (waitForSpareLayers (3));
    allocator.stop();

    const auto spares = takeAllSpares();
    ASSERT_EQ (spares.size(), 3u);

    for (const auto& spare : spares)
        EXPECT_EQ (spare->buffer->getNumSamples(), 8000);
}

TEST_F (AllocatorThreadTest, NoSpareLayersWithoutInputChannels)
{
    context->numInputChannels = 0;
    rings().renewSpares.store (true);
    allocator.start();
    ASSERT_TRUE (waitForFullPass());
    ASSERT_TRUE (waitForFullPass());

    EXPECT_TRUE (rings().spareLayers.isEmpty());
    EXPECT_TRUE (rings().renewSpares.load()); // stays set until there are channels

    // No new request is made: the flag left standing has to be enough to get the spares made once
    // channels exist.
    context->numInputChannels = 2;
    EXPECT_TRUE (waitForSpareLayers (3));
}

TEST_F (AllocatorThreadTest, NoSpareLayersForALongestTakeBelowOneSecond)
{
    // One sample short of a second at 8000 samples a second. The 8000 set further down is the
    // shortest length that yields spares.
    context->maxRecordSamples = 7999;
    allocator.start();
    ASSERT_TRUE (waitForFullPass());
    ASSERT_TRUE (waitForFullPass());
    EXPECT_TRUE (rings().spareLayers.isEmpty());

    // The rest of the pass still runs.
    EXPECT_TRUE (rings().freeGainJobs.isFull());
    EXPECT_TRUE (rings().freeMeterJobs.isFull());

    context->maxRecordSamples = 8000;
    EXPECT_TRUE (waitForSpareLayers (3));
}

// A taker (the audio thread through Loop::AddLayer) keeps taking while renewals come and go:
// the two never consume from the ring at the same time (ThreadSanitizer checks the rest).
TEST_F (AllocatorThreadTest, TakerAndRenewalNeverRaceForTheSpareRing)
{
    context->maxRecordSamples = 8000;
    allocator.start();
    std::atomic<bool> go { true };
    std::atomic<int> takenCount { 0 };

    std::thread taker ([&] {
        std::shared_ptr<Layer> layer;

        while (go.load())
        {
            if (rings().takeSpareLayer (layer))
            {
                // Runs on the taker thread, where a fatal assertion would only leave the lambda,
                // so the failure is recorded and the loop goes on.
                if (layer == nullptr || layer->buffer == nullptr)
                    ADD_FAILURE() << "a spare layer without a buffer";

                // Lets the layer go before the next take, so the taker holds no more than one at a
                // time.
                layer.reset();
                ++takenCount;
            }

            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        // Alternates between 1 and 2 channels. The last round, i = 39, gives 1 + 1 = 2, which is
        // what the final check on the spares relies on.
        context->numInputChannels = 1 + i % 2;
        // Set after the channel count, so that an allocator which sees the flag can also see the
        // count it was raised for.
        rings().renewSpares.store (true);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // An EXPECT on purpose: an ASSERT would return with the taker still joinable, and destroying a
    // joinable std::thread ends the program.
    EXPECT_TRUE (pollUntil ([&] { return takenCount.load() > 10; }));
    go.store (false);
    // The taker has to be gone before the spares are counted, or it would keep emptying the ring.
    taker.join();

    EXPECT_TRUE (waitForSpareLayers (3));
    allocator.stop();

    for (const auto& spare : takeAllSpares())
        EXPECT_EQ (spare->buffer->getNumChannels(), 2);
}

TEST (GainModifier, ConstantGainOverARange)
{
    for (int kind : { 0, 1 })
    {
        auto buffer = makeRamp (2, 10);
        // Samples 2 to 6 get the start gain, and the end gain of 9 must have no effect. In channel
        // 1, sample 2 goes from 103 to 51.5 while sample 7 stays at 108.
        makeJob (buffer, 2, 5, 0.5f, 9.0f, kind).apply();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 10; ++i)
                EXPECT_FLOAT_EQ (buffer->getSample (ch, i), rampValue (ch, i) * (i >= 2 && i < 7 ? 0.5f : 1.0f))
                    << "kind " << kind << " channel " << ch << " sample " << i;
    }
}

TEST (GainModifier, ConstantGainOverTheWholeBuffer)
{
    auto buffer = makeRamp (2, 10);
    // A count of 0 does not mean "nothing to do" for kind 2: all ten samples are scaled.
    makeJob (buffer, 0, 0, 0.25f, 9.0f, 2).apply();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 10; ++i)
            EXPECT_FLOAT_EQ (buffer->getSample (ch, i), rampValue (ch, i) * 0.25f);
}

TEST (GainModifier, LinearRampStopsOneStepShortOfTheEndGain)
{
    for (int kind : { 3, 4 })
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, 8);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer->getWritePointer (ch), 1.0f, 8);

        makeJob (buffer, 2, 4, 1.0f, 0.0f, kind).apply();

        for (int ch = 0; ch < 2; ++ch)
        {
            // The gain moves by (0 - 1) / 4 = -0.25 a sample from sample 2 on, giving 1, 0.75, 0.5
            // and 0.25. The end gain of 0 is not reached, and samples 6 and 7 keep their level.
            const std::array<float, 8> expected { 1.0f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 1.0f, 1.0f };

            for (int i = 0; i < 8; ++i)
                EXPECT_FLOAT_EQ (buffer->getSample (ch, i), expected[(size_t) i]) << "kind " << kind << " sample " << i;
        }

        // A fade-in from 0 to 1.
        auto rising = std::make_shared<juce::AudioBuffer<float>> (1, 4);
        juce::FloatVectorOperations::fill (rising->getWritePointer (0), 2.0f, 4);
        makeJob (rising, 0, 4, 0.0f, 1.0f, kind).apply();

        // The samples are 2, so the gains 0, 0.25, 0.5 and 0.75 give these values. Here the first
        // sample shows that the ramp begins at exactly the start gain.
        const std::array<float, 4> expectedRise { 0.0f, 0.5f, 1.0f, 1.5f };

        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (rising->getSample (0, i), expectedRise[(size_t) i]);
    }
}

TEST (GainModifier, RangeEndingAtTheBufferEndIsAppliedOnePastIsIgnored)
{
    for (int kind : { 0, 1, 2, 3, 4 })
    {
        auto exact = makeRamp (1, 10);
        // 6 + 4 = 10 is the buffer length, so the range just fits. Equal start and end gains let
        // one expected value serve the constant and the ramp kinds alike.
        makeJob (exact, 6, 4, 0.5f, 0.5f, kind).apply();
        EXPECT_FLOAT_EQ (exact->getSample (0, 9), rampValue (0, 9) * 0.5f) << "kind " << kind;

        auto beyond = makeRamp (1, 10);
        const auto untouched = makeRamp (1, 10);
        // 6 + 5 = 11 is one too many. The job is refused as a whole rather than cut short, so
        // samples 6 to 9 keep their values too.
        makeJob (beyond, 6, 5, 0.5f, 0.5f, kind).apply();
        EXPECT_TRUE (sameAs (*beyond, *untouched)) << "kind " << kind;
    }
}

TEST (GainModifier, IgnoredJobs)
{
    const auto untouched = makeRamp (2, 10);

    // -1 and 5 lie directly outside the kinds 0 to 4 that have an effect.
    for (int kind : { -1, 5, 99 })
    {
        auto buffer = makeRamp (2, 10);
        makeJob (buffer, 0, 10, 0.5f, 0.5f, kind).apply();
        EXPECT_TRUE (sameAs (*buffer, *untouched)) << "kind " << kind;
    }

    auto negativeStart = makeRamp (2, 10);
    makeJob (negativeStart, -1, 3, 0.5f, 0.5f, 0).apply();
    EXPECT_TRUE (sameAs (*negativeStart, *untouched));

    auto negativeCount = makeRamp (2, 10);
    makeJob (negativeCount, 2, -3, 0.5f, 0.5f, 3).apply();
    EXPECT_TRUE (sameAs (*negativeCount, *untouched));

    auto emptyRamp = makeRamp (2, 10);
    // 10 + 0 does not go past the end, so this range is not out of bounds; a ramp without samples
    // still has to leave the buffer alone.
    makeJob (emptyRamp, 10, 0, 0.0f, 1.0f, 3).apply();
    EXPECT_TRUE (sameAs (*emptyRamp, *untouched));

    // A buffer marked clear is left as it is, mark included.
    auto cleared = std::make_shared<juce::AudioBuffer<float>> (2, 10);
    // JUCE drops the clear mark as soon as a write pointer is asked for, so the mark survives only
    // if the job does not touch the buffer.
    cleared->clear();
    makeJob (cleared, 0, 10, 0.5f, 0.5f, 2).apply();
    EXPECT_TRUE (cleared->hasBeenCleared());

    makeJob (nullptr, 0, 10, 0.5f, 0.5f, 0).apply(); // no buffer: nothing, no crash
}

// The allocator thread never changes a buffer in place: a whole-buffer job comes back as a
// rewritten copy, a short one goes back to the audio thread to apply at a block start, and one
// that changes nothing is dropped.
TEST_F (AllocatorThreadTest, RunsQueuedGainJobsOfEachKindAndReleasesThem)
{
    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeGainJobs.isFull(); }));
    EXPECT_EQ (rings().freeGainJobs.size(), 200u);

    // Each case keeps its own reference to the buffer it queues, which lets the end of the test
    // see from the use count when the job has let go.
    struct Case
    {
        int start, count;
        float startGain, endGain;
        int kind;
        std::shared_ptr<juce::AudioBuffer<float>> buffer;
    };

    // Of these eight, the kind 2 job comes back as a copy and the last one is dropped, which
    // leaves six due jobs. The two to be ignored are among those six: they travel back, and
    // apply() then does nothing with them.
    std::vector<Case> cases {
        { 2, 4, 0.5f, 0.0f, 0, makeRamp (2, 8) },
        { 0, 8, 2.0f, 0.0f, 1, makeRamp (2, 8) },
        { 0, 0, 0.25f, 0.0f, 2, makeRamp (2, 8) },
        { 4, 4, 1.0f, 0.0f, 3, makeRamp (2, 8) }, // ends exactly at the buffer end
        { 0, 4, 0.0f, 1.0f, 4, makeRamp (2, 8) },
        { 5, 4, 0.5f, 0.5f, 0, makeRamp (2, 8) }, // one sample past the end: ignored
        { 0, 8, 0.5f, 0.5f, 7, makeRamp (2, 8) }, // unknown kind: ignored
        { 0, 8, 1.0f, 1.0f, 3, makeRamp (2, 8) }, // changes nothing: dropped
    };
    // An index into cases. The checks near the end also use fixed indices, so the order of the
    // list matters.
    const auto wholeBuffer = 2;

    // The test thread stands in for the audio thread.
    for (auto& c : cases)
        ASSERT_TRUE (queueGainJob (rings(), c.buffer, c.start, c.count, c.startGain, c.endGain, c.kind));

    // An empty pending ring only says that the jobs were taken. The sizes of the two result rings
    // show that they were also dealt with.
    ASSERT_TRUE (pollUntil ([&] {
        return rings().pendingGainJobs.isEmpty() && rings().dueGainJobs.size() == 6 && rings().preparedLayerBuffers.size() == 1;
    }));

    for (auto& c : cases)
        EXPECT_TRUE (sameAs (*c.buffer, *makeRamp (2, 8))) << "changed off the audio thread: kind " << c.kind;

    // Runs the same job directly on a fresh ramp, so the expected buffer shares nothing with the
    // queued one.
    const auto expected = [&] (const Case& c) {
        GainModifier reference = makeJob (makeRamp (2, 8), c.start, c.count, c.startGain, c.endGain, c.kind);
        reference.apply();
        return reference.buffer;
    };

    std::shared_ptr<PreparedLayerBuffer> record;
    ASSERT_TRUE (rings().preparedLayerBuffers.tryPop (record));
    ASSERT_EQ (record->swaps.size(), 1u);
    // Compares pointers, not samples: the original has to be the very buffer that was queued, as
    // that identifies what to replace.
    EXPECT_EQ (record->swaps[0].original, cases[wholeBuffer].buffer);
    EXPECT_TRUE (sameAs (*record->swaps[0].replacement, *expected (cases[wholeBuffer])));
    // Handing the record back lets the allocator release it. Kept here, it would hold the original
    // buffer and the use count below could not fall to 1.
    ASSERT_TRUE (rings().swappedLayerBuffers.tryPush (std::move (record)));

    // With no tracks there are no layers to exchange, which leaves the due gain jobs as the work
    // to be seen here.
    const juce::OwnedArray<Track, juce::CriticalSection> noTracks;
    LayerBufferExchange::applyAtBlockStart (rings(), noTracks, nullptr, 0);

    for (size_t i = 0; i < cases.size(); ++i)
        if (i != wholeBuffer)
            EXPECT_TRUE (sameAs (*cases[i].buffer, *expected (cases[i]))) << "kind " << cases[i].kind << " start " << cases[i].start;

    EXPECT_FLOAT_EQ (cases[5].buffer->getSample (0, 5), rampValue (0, 5)); // ignored
    // The ramp from 1 to 0 over four samples ends on a gain of 0.25, so 108 becomes 27.
    EXPECT_FLOAT_EQ (cases[3].buffer->getSample (1, 7), rampValue (1, 7) * 0.25f);

    // What came back is released by the allocator thread.
    ASSERT_TRUE (pollUntil ([&] {
        for (auto& c : cases)
            if (c.buffer.use_count() != 1)
                return false;

        return true;
    }));
}

TEST_F (AllocatorThreadTest, GainJobQueueFailsWithoutFreeJobsOrRoom)
{
    auto buffer = makeRamp (1, 4);
    EXPECT_FALSE (queueGainJob (rings(), buffer, 0, 4, 0.5f, 0.5f, 0)); // nothing stocked yet
    // A refused job must not keep a reference to the caller's buffer.
    EXPECT_EQ (buffer.use_count(), 1);

    // A full pending ring: the free job stays where it is.
    ASSERT_TRUE (rings().freeGainJobs.tryPush (std::make_shared<GainModifier>()));

    // The allocator is not started in this test, so nothing drains the ring and it stays full once
    // tryPush fails.
    while (rings().pendingGainJobs.tryPush (std::make_shared<GainModifier>()))
        ;

    EXPECT_FALSE (queueGainJob (rings(), buffer, 0, 4, 0.5f, 0.5f, 0));
    EXPECT_EQ (rings().freeGainJobs.size(), 1u);
}

TEST_F (AllocatorThreadTest, StocksMeterJobsSizedForTheConfiguration)
{
    context->numInputChannels = 1;
    context->numOutputChannels = 3;
    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeMeterJobs.isFull(); }));
    EXPECT_EQ (rings().freeMeterJobs.size(), 50u);

    std::shared_ptr<MeasureBuffer> job;
    ASSERT_TRUE (rings().freeMeterJobs.tryPop (job));
    ASSERT_NE (job->buffer, nullptr);
    // The larger of 1 input and 3 outputs, so that one job can take a block from either side.
    EXPECT_EQ (job->buffer->getNumChannels(), 3);
    EXPECT_EQ (job->buffer->getNumSamples(), 64);
    EXPECT_EQ (job->source, nullptr);
    EXPECT_EQ (job->numSamples, 0);
    EXPECT_TRUE (job->buffer->hasBeenCleared());
}

TEST_F (AllocatorThreadTest, MeterJobsWithoutInputChannelsHaveAnEmptyBuffer)
{
    context->numInputChannels = 0;
    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeMeterJobs.isFull(); }));

    std::shared_ptr<MeasureBuffer> job;
    ASSERT_TRUE (rings().freeMeterJobs.tryPop (job));
    ASSERT_NE (job->buffer, nullptr);
    // Two output channels are still configured, but without inputs the job gets a buffer of no
    // size rather than a null pointer.
    EXPECT_EQ (job->buffer->getNumChannels(), 0);
    EXPECT_EQ (job->buffer->getNumSamples(), 0);
}

TEST_F (AllocatorThreadTest, MeasuresQueuedMeterJobs)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (2, 1);
    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeMeterJobs.isFull(); }));

    juce::AudioBuffer<float> block (2, 64);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.5f, 64);
    // A constant signal has equal peak and RMS, and the negative one shows that levels are
    // magnitudes: -0.25 reads as 0.25.
    juce::FloatVectorOperations::fill (block.getWritePointer (1), -0.25f, 64);

    ASSERT_TRUE (queueMeterJob (rings(), source, block, 64));
    EXPECT_TRUE (pollUntil ([&] {
        return source.getMaxLevel (0) > 0.0f && source.getMaxLevel (1) > 0.0f && source.getRMSLevel (1) > 0.0f;
    }));
    EXPECT_FLOAT_EQ (source.getMaxLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (source.getMaxLevel (1), 0.25f);
    EXPECT_FLOAT_EQ (source.getRMSLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (source.getRMSLevel (1), 0.25f);

    // The job covers only the block's samples: a block of 32 in a job of 64.
    source.resize (2, 1);
    juce::AudioBuffer<float> shortBlock (1, 64);
    shortBlock.clear();
    // Only the first 32 of 64 samples are loud. Measuring all 64 would give an RMS of about 0.57
    // instead of 0.8.
    juce::FloatVectorOperations::fill (shortBlock.getWritePointer (0), 0.8f, 32);

    ASSERT_TRUE (queueMeterJob (rings(), source, shortBlock, 32));
    // The peak and the RMS are stored one after the other: wait for both.
    EXPECT_TRUE (pollUntil ([&] { return source.getMaxLevel (0) > 0.0f && source.getRMSLevel (0) > 0.0f; }));
    EXPECT_FLOAT_EQ (source.getRMSLevel (0), 0.8f); // over the 32 samples only
    EXPECT_EQ (source.getMaxLevel (1), 0.0f);       // the block had one channel
    EXPECT_TRUE (pollUntil ([&] { return rings().pendingMeterJobs.isEmpty() && rings().freeMeterJobs.isFull(); }));
}

TEST_F (AllocatorThreadTest, MeterJobTooSmallForTheBlockGoesBackUnmeasured)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (2, 1);
    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeMeterJobs.isFull(); }));

    // A block longer than the jobs (made for a block size of 64).
    juce::AudioBuffer<float> longBlock (2, 128);
    juce::FloatVectorOperations::fill (longBlock.getWritePointer (0), 0.5f, 128);
    juce::FloatVectorOperations::fill (longBlock.getWritePointer (1), 0.5f, 128);

    const auto passesBefore = allocator.getCompletedPasses();
    EXPECT_FALSE (queueMeterJob (rings(), source, longBlock, 128));

    // The job went to the pending ring empty; the allocator releases it and stocks a new one.
    EXPECT_TRUE (pollUntil ([&] {
        // Two more passes ensure that one began after the refused call, so the zero level checked
        // next is not just read too early.
        return allocator.getCompletedPasses() >= passesBefore + 2 && rings().pendingMeterJobs.isEmpty()
               && rings().freeMeterJobs.isFull();
    }));
    EXPECT_EQ (source.getMaxLevel (0), 0.0f);

    // More channels than the jobs have.
    juce::AudioBuffer<float> wideBlock (3, 64);
    wideBlock.clear();
    // The jobs have two channels, the larger of the fixture's 2 inputs and 2 outputs, so a block
    // of three does not fit.
    EXPECT_FALSE (queueMeterJob (rings(), source, wideBlock, 64));
}

TEST_F (AllocatorThreadTest, MeterJobQueueFailsWithoutTakingWhenPendingIsFull)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (1, 1);
    juce::AudioBuffer<float> block (1, 64);
    block.clear();

    EXPECT_FALSE (queueMeterJob (rings(), source, block, 64)); // nothing stocked

    ASSERT_TRUE (rings().freeMeterJobs.tryPush (std::make_shared<MeasureBuffer> (1, 64)));

    while (rings().pendingMeterJobs.tryPush (std::make_shared<MeasureBuffer>()))
        ;

    // Room in the pending ring has to be checked before a free job is taken. Unlike a job that is
    // too small for its block, this one stays in the free ring.
    EXPECT_FALSE (queueMeterJob (rings(), source, block, 64));
    EXPECT_EQ (rings().freeMeterJobs.size(), 1u);
}

// The audio thread measures a source directly (no free job) while the allocator measures queued
// jobs into the same source.
TEST_F (AllocatorThreadTest, AudioThreadAndAllocatorMeasureTheSameSource)
{
    KavrelMeters::LevelMeterSource source;
    source.resize (2, 4);
    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeMeterJobs.isFull(); }));

    juce::AudioBuffer<float> block (2, 64);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.5f, 64);
    juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.5f, 64);

    int queued = 0;

    // 400 rounds against a ring of 50 free jobs let the loop outrun the refill, which sends it
    // down the direct path.
    for (int i = 0; i < 400; ++i)
    {
        if (queueMeterJob (rings(), source, block, 64))
            ++queued;
        else
            source.measureBlock (block);

        // A short pause every eighth round gives the allocator time to measure and restock, so
        // that queueing can succeed again.
        if (i % 8 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    EXPECT_GT (queued, 0);
    EXPECT_TRUE (pollUntil ([&] { return rings().pendingMeterJobs.isEmpty(); }));
    // The last job may have left the ring without being measured yet. Stopping lets that work
    // finish before the levels are read.
    allocator.stop();
    // Both paths measure the same constant 0.5, so the result does not depend on how they
    // interleave.
    EXPECT_FLOAT_EQ (source.getMaxLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (source.getRMSLevel (1), 0.5f);
}

TEST (Layer, MadeWithAShapeIsSilentClearAndIncomplete)
{
    const Layer layer (2, 300);
    ASSERT_NE (layer.buffer, nullptr);
    EXPECT_EQ (layer.buffer->getNumChannels(), 2);
    EXPECT_EQ (layer.getDataSizeInSamples(), 300);
    EXPECT_TRUE (layer.buffer->hasBeenCleared());
    EXPECT_FALSE (layer.complete.load());
    EXPECT_EQ (layer.index, 0);

    const Layer empty;
    EXPECT_EQ (empty.buffer, nullptr);
    // Without a buffer the length is 0, so it can be asked for without a null check.
    EXPECT_EQ (empty.getDataSizeInSamples(), 0);
}

TEST (Layer, WaveformPicksSamplesOfTheFirstChannel)
{
    Layer layer (2, 4000);

    for (int i = 0; i < 4000; ++i)
    {
        layer.buffer->setSample (0, i, (float) i);
        // Negative throughout, so a point read from the second channel or mixed from both could
        // not match.
        layer.buffer->setSample (1, i, -1.0f);
    }

    // Uses half of the buffer: 2000 samples over 1000 points is a step of 2, so the last point
    // shows sample 1998. Spreading all 4000 would give a step of 4.
    layer.makeVisualizationBuffer (2000);

    for (int point = 0; point < LayerBase::visualizationPoints; ++point)
        EXPECT_EQ (layer.visualizationBuffer[point], (float) (point * 2)) << point;

    // Fewer samples than points: samples repeat; the length is bounded by the buffer.
    Layer shortLayer (1, 10);

    for (int i = 0; i < 10; ++i)
        shortLayer.buffer->setSample (0, i, (float) i);

    // 500 is cut to the 10 samples there are, so each one fills 100 points: point 99 shows sample
    // 0, point 100 sample 1 and point 999 sample 9. Without the limit, point 100 would ask for
    // sample 50.
    shortLayer.makeVisualizationBuffer (500);
    EXPECT_EQ (shortLayer.visualizationBuffer[0], 0.0f);
    EXPECT_EQ (shortLayer.visualizationBuffer[99], 0.0f);
    EXPECT_EQ (shortLayer.visualizationBuffer[100], 1.0f);
    EXPECT_EQ (shortLayer.visualizationBuffer[999], 9.0f);

    // A length below 1, or no buffer: the old waveform stays.
    shortLayer.makeVisualizationBuffer (0);
    shortLayer.makeVisualizationBuffer (-5);
    EXPECT_EQ (shortLayer.visualizationBuffer[100], 1.0f);
    EXPECT_EQ (shortLayer.visualizationBuffer[999], 9.0f);

    Layer noBuffer;
    Waveform::Points marked {};
    // A single marked point tells a waveform that was kept from one that was overwritten with
    // silence.
    marked[3] = 1.0f;
    noBuffer.visualizationBuffer.publish (marked.data());
    noBuffer.makeVisualizationBuffer (100);
    EXPECT_EQ (noBuffer.visualizationBuffer[3], 1.0f);
}
