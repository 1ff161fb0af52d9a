#pragma once

#include "core/KavrelContext.h"
#include "core/ParameterDefinitions.h"
#include "helpers/BareProcessor.h"
#include "helpers/RecordingObserver.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

// The smallest processor that can own the real parameter state.
using TrackTestParameterHost = BareProcessor<>;

// Counts the changes of shared parameters that reach the parameter state's listeners.
class TrackTestParameterCounter : public juce::AudioProcessorValueTreeState::Listener
{
public:
    void parameterChanged (const juce::String& parameterID, float) override { ++changes[parameterID]; }

    std::map<juce::String, int> changes;
};

// The real parameter table on a test processor, a context and the editor-open flag: what the
// processor hands to every track.
class TrackTestBench : public ::testing::Test
{
protected:
    TrackTestBench()
    {
        context->rings = std::make_unique<AllocatorRings>();
        context->blockSize = 512;
        context->sampleRate = 48000;
        context->observer = &observer;
    }

    ~TrackTestBench() override { context->observer = nullptr; }

    // Sets a shared parameter through the host path, the value in the parameter's own units.
    void setShared (const juce::String& parameterID, float value)
    {
        auto* parameter = parameters.getParameter (parameterID);
        ASSERT_NE (parameter, nullptr) << parameterID;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Flips a command parameter: every change is one request.
    void toggleShared (const juce::String& parameterID)
    {
        setShared (parameterID, shared (parameterID) != 0.0f ? 0.0f : 1.0f);
    }

    float shared (const juce::String& parameterID) { return parameters.getRawParameterValue (parameterID)->load(); }

    TrackTestParameterHost host;
    juce::AudioProcessorValueTreeState parameters { host, nullptr, "KavrelState", createParameterLayout() };
    std::shared_ptr<KavrelContext> context = std::make_shared<KavrelContext>();
    std::atomic<bool> editorOpen { true };
    RecordingObserver observer;
};
