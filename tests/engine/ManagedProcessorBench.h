#pragma once

#include "engine/PluginProcessor.h"
#include "helpers/RecordingObserver.h"

#include <gtest/gtest.h>

#include <vector>

// A processor prepared for two channels at a low rate, with the editor open. The observer is
// attached after preparing, so its counts start at zero.
class ManagedProcessorBench : public ::testing::Test
{
protected:
    static constexpr int blockSize = 64;
    static constexpr double sampleRate = 8000.0;

    ManagedProcessorBench()
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.editorOpen = true;
        processor.context->observer = &observer;
    }

    ~ManagedProcessorBench() override
    {
        processor.editorOpen = false;
        processor.context->observer = nullptr;
    }

    void addAudioTracks (int count)
    {
        for (int i = 0; i < count; ++i)
            processor.addTrack (false);
    }

    void addMidiTracks (int count)
    {
        for (int i = 0; i < count; ++i)
            processor.processNewMidiTrack();
    }

    void runBlock()
    {
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
    }

    // Through the host path, the value in the parameter's own units.
    void setParameter (const juce::String& parameterID, float value)
    {
        auto* parameter = processor.parameters.getParameter (parameterID);
        ASSERT_NE (parameter, nullptr) << parameterID;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Every change of a command parameter is one request.
    void toggle (const juce::String& parameterID)
    {
        setParameter (parameterID, parameterValue (parameterID) != 0.0f ? 0.0f : 1.0f);
    }

    float parameterValue (const juce::String& parameterID)
    {
        return processor.parameters.getRawParameterValue (parameterID)->load();
    }

    Track& audioTrack (int position) { return *processor.tracks.getUnchecked (position); }
    MidiTrack& midiTrack (int position) { return *processor.midiTracks.getUnchecked (position); }
    TrackGroup& group (char letter) { return *processor.groups[static_cast<size_t> (letter - 'A')]; }

    int boundTracks()
    {
        int bound = 0;

        for (auto* track : processor.tracks)
            bound += track->isActive() ? 1 : 0;

        for (auto* track : processor.midiTracks)
            bound += track->isActive() ? 1 : 0;

        return bound;
    }

    // A tree parked in a new slot of the chain: its reference count falls back to 1 once the
    // chain's owner is freed.
    static juce::ValueTree tagForRelease (std::vector<PluginSlot>& chain)
    {
        juce::ValueTree tag ("ReleaseTag");
        chain.emplace_back();
        chain.back().unloadedElement = tag;
        return tag;
    }

    static bool isReleased (const juce::ValueTree& tag) { return tag.getReferenceCount() == 1; }

    RecordingObserver observer;
    KavrelAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};
