#pragma once

#include "helpers/BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// What a ProbeInstance saw of the threads that used it.
struct ProbeRecord
{
    std::atomic<bool> inside { false };
    // While set, a walk that reaches the probe stays inside it.
    std::atomic<bool> holdInside { false };
    std::atomic<bool> released { false };
    std::atomic<bool> deleted { false };
    std::atomic<bool> releasedWhileInside { false };
    std::atomic<bool> deletedWhileInside { false };
};

// A stereo plug-in of the test's own that records when it is run, released and deleted.
class ProbeInstance final : public BareProcessor<juce::AudioPluginInstance>
{
public:
    explicit ProbeInstance (ProbeRecord& record);
    ~ProbeInstance() override;

    using AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void releaseResources() override;

    void fillInPluginDescription (juce::PluginDescription& description) const override;
    const juce::String getName() const override { return "Probe"; }

private:
    ProbeRecord& record;
};
