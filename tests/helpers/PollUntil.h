#pragma once

#include <chrono>
#include <thread>

// Polls a condition set by another thread: true as soon as it holds, false after the timeout.
template <typename Condition>
bool pollUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
