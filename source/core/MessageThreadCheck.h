#pragma once

#include <juce_events/juce_events.h>

// The question of juce::MessageManager::existsAndIsCurrentThread, asked without its mutex, which
// the audio thread must not wait on: the message thread's id is read as it stands.
namespace MessageThreadCheck
{
    inline bool isMessageThread() noexcept
    {
        const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
    }
}
