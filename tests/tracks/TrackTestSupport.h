#pragma once

#include "engine/KavrelContext.h"
#include "engine/ParameterDefinitions.h"
#include "helpers/RecordingObserver.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

// The smallest processor that can own the real parameter state.
class TrackTestParameterHost : public juce::AudioProcessor
{
public:
    TrackTestParameterHost() = default;

    const juce::String getName() const override { return "TrackTestParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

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
