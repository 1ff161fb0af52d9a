#include "engine/PluginProcessor.h"
#include "helpers/PlayingHost.h"
#include "helpers/PollUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Every transport request reaches the engine and is carried out at its synchronisation point:
// 500 Record, Play, Stop and overdub requests at random block offsets (a fixed seed) through
// processBlock with a host play head, many right after a take's end and right after
// prepareToPlay, the allocator thread working between paced blocks.
namespace RequestDeliveryTest
{
    constexpr auto deliveryBlockPause = std::chrono::microseconds (60);

    float deliveryInputAt (std::int64_t t, int channel)
    {
        return (float) ((t * 7 + channel * 3) % 2001) * 1.0e-4f - 0.1f;
    }

    enum class Request
    {
        record,
        stopTake,
        overdub,
        play,
        stop
    };

    const char* nameOf (Request request)
    {
        const char* names[] = { "Record", "end of take", "overdub", "Play", "Stop" };
        return names[(int) request];
    }

    class RequestDelivery : public ::testing::Test
    {
    protected:
        void TearDown() override { processor.setPlayHead (nullptr); }

        // As a host does when its device starts or changes: the host's timeline goes on.
        void prepare (double sampleRate, int blockSize)
        {
            if (head.sampleRate != sampleRate)
                head.time = (std::int64_t) std::llround ((double) head.time * sampleRate / head.sampleRate);

            head.sampleRate = sampleRate;
            processor.setPlayHead (&head);
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            numSamples = blockSize;
            input.setSize (2, blockSize);
            useBeatSnap();
        }

        void useBeatSnap()
        {
            auto& track = *processor.activeTrack;

            if (track.getSnapMode() != SnapMode::beat)
                setChoice ("snap", (int) SnapMode::beat);

            track.inputGain = 1.0f;
        }

        void setChoice (const juce::String& id, int value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        }

        void setFlag (const juce::String& id, bool on)
        {
            processor.parameters.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
        }

        void runBlock()
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    input.setSample (ch, i, deliveryInputAt (head.time + i, ch));

            midi.clear();
            processor.processBlock (input, midi);
            head.time += numSamples;
            std::this_thread::sleep_for (deliveryBlockPause);
            giveTheAllocatorItsTime();
        }

        // A device leaves the allocator thread a beat of real time to stock a spare layer
        // before the next take; these blocks come far faster, and on a busy machine the thread
        // may not have run at all yet.
        void giveTheAllocatorItsTime()
        {
            const auto& rings = *processor.context->rings;

            if (! rings.hasSpareLayer())
                pollUntil ([&rings] { return rings.hasSpareLayer(); }, 2000);
        }

        std::int64_t beat() const { return (std::int64_t) std::llround (60.0 * head.sampleRate / PlayingHost::tempo); }
        // The first beat at or after t: where a request made before the block at t is due.
        std::int64_t nextBeat (std::int64_t t) const { return (t + beat() - 1) / beat() * beat(); }

        Request chooseRequest (juce::Random& random)
        {
            const auto& track = *processor.activeTrack;

            if (track.isRecording)
                return Request::stopTake;

            if (*track.loopLength == 0)
                return Request::record;

            if (! track.isPlaying)
                return Request::play;

            return random.nextInt (10) < 6 ? Request::overdub : Request::stop;
        }

        void send (Request request)
        {
            switch (request)
            {
                case Request::record:
                case Request::overdub: setFlag ("record", true); break;
                case Request::stopTake: setFlag ("record", false); break;
                case Request::play: setFlag ("play", true); break;
                case Request::stop: setFlag ("stop", true); break;
            }
        }

        bool carriedOut (Request request) const
        {
            const auto& track = *processor.activeTrack;

            switch (request)
            {
                case Request::record:
                case Request::overdub: return track.isRecording.load();
                case Request::stopTake: return ! track.isRecording.load();
                case Request::play: return track.isPlaying.load();
                case Request::stop: return ! track.isPlaying.load();
            }

            return false;
        }

        // A take that began records its first block into a layer; it does not wait for one.
        bool takeRecords() const
        {
            const auto& track = *processor.activeTrack;
            return ! track.recordingJustStarted.load() && track.currentLoop->recordingLayer != nullptr
                   && track.currentLoop->recordingLayer->buffer != nullptr;
        }

        KavrelAudioProcessor processor;
        PlayingHost head { 8000.0 };
        juce::AudioBuffer<float> input;
        juce::MidiBuffer midi;
        int numSamples = 0;
    };
}

using namespace RequestDeliveryTest;

TEST_F (RequestDelivery, EveryRequestIsCarriedOutAtItsSynchronisationPoint)
{
    juce::Random random (20261215);
    std::vector<std::string> failures;
    const double rates[] = { 8000.0, 16000.0 };
    const int blockSizes[] = { 64, 96, 50 };

    // The first request comes in the first block after the first preparation.
    head.time = 12345;
    prepare (8000.0, 64);
    auto justPrepared = true;
    auto takeJustEnded = false;
    int byKind[5] {};

    for (int requestNumber = 0; requestNumber < 500; ++requestNumber)
    {
        // A new preparation now and then: the same, another block size, another rate (which
        // starts again from one empty track).
        if (! justPrepared && random.nextInt (20) == 0)
        {
            const auto change = random.nextInt (3);
            const auto rate = change == 2 ? rates[random.nextInt (2)] : head.sampleRate;
            const auto block = change == 1 ? blockSizes[random.nextInt (3)] : numSamples;
            prepare (rate, block);
            justPrepared = true;
        }

        const auto gap = justPrepared ? random.nextInt (2) : takeJustEnded ? random.nextInt (4) : random.nextInt (40);

        for (int b = 0; b < gap; ++b)
            runBlock();

        const auto request = chooseRequest (random);
        const auto madeAt = head.time;
        const auto due = nextBeat (madeAt);
        send (request);
        ++byKind[(int) request];

        const auto describe = [&] (const char* what) {
            return "request " + std::to_string (requestNumber) + " (" + nameOf (request) + " at " + std::to_string (madeAt)
                   + ", due " + std::to_string (due) + (justPrepared ? ", right after prepareToPlay" : "")
                   + (takeJustEnded ? ", right after a take" : "") + "): " + what;
        };

        while (head.time + numSamples <= due)
        {
            runBlock();

            if (carriedOut (request))
            {
                failures.push_back (describe ("carried out early"));
                break;
            }
        }

        runBlock();

        if (! carriedOut (request))
            failures.push_back (describe ("not carried out in its block"));
        else if ((request == Request::record || request == Request::overdub) && ! takeRecords())
            failures.push_back (describe ("the take waits for a layer"));

        justPrepared = false;
        takeJustEnded = request == Request::stopTake;

        if (failures.size() > 10)
            break;
    }

    for (const auto& failure : failures)
        ADD_FAILURE() << failure;

    EXPECT_TRUE (failures.empty());

    // Each kind of request came often enough to count; a first take follows each restart.
    EXPECT_GE (byKind[(int) Request::record], 5);

    for (const auto kind : { Request::stopTake, Request::overdub, Request::play, Request::stop })
        EXPECT_GE (byKind[(int) kind], 30) << nameOf (kind);
}
