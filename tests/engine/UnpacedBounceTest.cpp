#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// A host bouncing a song renders its blocks as fast as it can, and hands its automation to the
// plug-in on the audio thread right before the block it is due in. The output must not depend on
// whether the message thread and the allocator thread kept up with the blocks.
namespace UnpacedBounceTest
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double bpm = 240.0;
    constexpr std::int64_t bar = 48000;
    constexpr int bars = 24;

    struct Command
    {
        const char* name;
        double atBar;
        const char* parameterID;
        bool on;
    };

    // Each press half a bar before the bar it acts on; commands that toggle give their new value.
    const Command commands[] = {
        { "Record", 0.5, "record", true },
        { "end of take", 2.5, "record", false },
        { "Stop", 3.5, "stop", true },
        { "Play a bar after the Stop", 4.5, "play", true },
        { "Mute", 5.5, "mute", true },
        { "Unmute", 6.5, "mute", false },
        { "Reverse", 7.5, "reverse", true },
        { "Forward", 8.5, "reverse", false },
        { "Solo", 9.5, "solo", true },
        { "Solo off", 10.5, "solo", false },
        { "Overdub", 11.5, "record", true },
        { "end of overdub", 13.5, "record", false },
        { "Pause", 14.5, "play", false },
        { "Resume", 15.5, "play", true },
        { "New loop", 16.5, "newLoop", true },
        { "Previous loop", 17.5, "previousLoop", true },
        { "Stop all", 18.5, "stopAll", true },
        { "Start all", 19.5, "startAll", true },
        { "Stop again", 20.5, "stop", true },
        { "Play again", 21.5, "play", true },
    };

    float inputAt (std::int64_t t, int channel)
    {
        return 0.25f * (float) std::sin ((double) t * 0.031 + channel) * (float) ((t / 3000) % 4 + 1) * 0.25f;
    }

    // Waits, on the audio thread, until the message thread has run the processor's tick once more.
    void letMessageThreadCatchUp (KavrelAudioProcessor& processor)
    {
        std::atomic<bool> ran { false };
        juce::MessageManager::callAsync ([&processor, &ran] {
            processor.runMessageThreadTick();
            ran = true;
        });

        while (! ran.load())
            std::this_thread::yield();
    }

    std::vector<float> bounce (bool paced)
    {
        ClockedSession session (rate, blockSize, bpm, 4, true);
        session.input = inputAt;
        session.keepOutput = true;

        if (! session.waitForSpareLayers())
            return {};

        for (const auto& command : commands)
            session.at ((std::int64_t) (command.atBar * (double) bar), [&session, command] {
                const juce::String id (command.parameterID);
                if (id == "newLoop" || id == "previousLoop" || id == "stopAll" || id == "startAll")
                    session.toggle (id);
                else
                    session.setFlag (id, command.on);
            });

        std::atomic<bool> done { false };
        std::thread audio ([&] {
            while (session.now < bars * bar)
            {
                session.runBlock();

                // The engine's tick runs every few blocks in real time.
                if (paced && session.now % (4 * blockSize) == 0)
                    letMessageThreadCatchUp (session.processor);
            }

            done = true;
        });

        while (! done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        audio.join();
        return session.output;
    }

    std::string firstDifference (const std::vector<float>& expected, const std::vector<float>& actual)
    {
        if (expected.size() != actual.size())
            return "lengths " + std::to_string (expected.size()) + " and " + std::to_string (actual.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            if (expected[i] == actual[i])
                continue;

            const auto atBar = (double) i / (double) bar;
            std::string after = "the start";

            for (const auto& command : commands)
                if (command.atBar <= atBar)
                    after = command.name;

            return "sample " + std::to_string (i) + " (bar " + std::to_string (atBar) + ", after " + after + "): "
                   + std::to_string (expected[i]) + " instead of " + std::to_string (actual[i]);
        }

        return {};
    }
}

TEST (UnpacedBounce, RendersEveryTransportCommandAsAPacedRunDoes)
{
    using namespace UnpacedBounceTest;

    const auto reference = bounce (true);
    ASSERT_EQ (reference.size(), (size_t) (bars * bar + blockSize - 1) / blockSize * blockSize);

    // The paced run is the engine's intended output: the loop sounds after the Play.
    const auto playBar = (size_t) (5 * bar);
    float loudest = 0.0f;
    for (size_t i = playBar; i < playBar + (size_t) bar; ++i)
        loudest = std::max (loudest, std::abs (reference[i]));
    EXPECT_GT (loudest, 0.05f);

    for (int run = 0; run < 20; ++run)
    {
        const auto paced = run % 4 == 3;
        const auto output = bounce (paced);
        EXPECT_EQ (firstDifference (reference, output), "") << "run " << run << (paced ? ", paced" : ", as fast as possible");
    }
}
