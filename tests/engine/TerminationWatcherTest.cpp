#include "engine/TerminationWatcher.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace TerminationWatcherTesting
{
    struct Requests
    {
        int count = 0;
        bool onMessageThread = true;
    };

    // Runs the message loop until a request came or a limit a busy machine stays well within.
    void runMessagesUntilRequested (const Requests& requests)
    {
        for (int round = 0; round < 2000 && requests.count == 0; ++round)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void runMessagesBriefly() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }
}

using namespace TerminationWatcherTesting;

// SIGTERM from the session manager, from the program itself or from another thread of it: the
// message thread hears one request for the signals that came before it looked, and none without.
TEST (TerminationWatcher, SignalsReachTheMessageThreadAsOneRequest)
{
    struct Case
    {
        const char* sender;
        int signals;
        bool fromAnotherThread;
    };

    for (const auto& [sender, signals, fromAnotherThread] : { Case { "none", 0, false }, Case { "one, here", 1, false },
                                                              Case { "three, here", 3, false },
                                                              Case { "two, another thread", 2, true } })
    {
        Requests requests;
        TerminationWatcher watcher ([&requests] {
            ++requests.count;
            requests.onMessageThread = requests.onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        });

        const auto send = [signals = signals] {
            for (int i = 0; i < signals; ++i)
                std::raise (SIGTERM);
        };

        if (fromAnotherThread)
            std::thread (send).join();
        else
            send();

        if (signals > 0)
            runMessagesUntilRequested (requests);

        runMessagesBriefly();
        EXPECT_EQ (requests.count, signals > 0 ? 1 : 0) << sender;
        EXPECT_TRUE (requests.onMessageThread) << sender;
    }
}
