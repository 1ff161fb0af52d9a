#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What a host hears of a processor's parameters (one, or all with -1), each change with
// whether it came on the message thread.
struct HostEar : juce::AudioProcessorListener
{
    explicit HostEar (int watchedIndex = -1) : watched (watchedIndex) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (watched < 0 || index == watched)
            heard.push_back ({ index, value, juce::MessageManager::existsAndIsCurrentThread() });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    struct Change
    {
        int index;
        float value;
        bool onMessageThread;
    };

    int watched;
    std::vector<Change> heard;
};
