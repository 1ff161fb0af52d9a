/*
 * Gives editor tests a fixture with a prepared processor, a window opened on demand, and helpers
 * that set parameters, run silent blocks and run the message loop. Audio and messages advance only
 * when a test asks, so it decides the order in which they happen. The helpers that reach into the
 * window need openEditor to have been called first.
 */
#pragma once

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "helpers/SilentBlocks.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace EditorTestSupport
{
    inline void runMessageLoop (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // A prepared processor and the window the processor opens on it, closed before the
    // processor goes. No audio device runs: tests call processBlock themselves.
    class EditorBench : public ::testing::Test
    {
    protected:
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 512;

        EditorBench()
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        ~EditorBench() override { closeEditor(); }

        KavrelAudioProcessorEditor& openEditor()
        {
            editor.reset (dynamic_cast<KavrelAudioProcessorEditor*> (processor.createEditor()));
            return *editor;
        }

        void closeEditor() { editor.reset(); }

        // Takes the value in the parameter's own units and converts it, since the host call
        // expects 0 to 1. An unknown ID fails the test but ends only this helper, not its caller.
        void setParameter (const juce::String& parameterID, float value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            ASSERT_NE (parameter, nullptr) << parameterID;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        float parameterValue (const juce::String& parameterID)
        {
            return processor.parameters.getRawParameterValue (parameterID)->load();
        }

        void runBlocks (int count) { runSilentBlocks (processor, blockSize, count); }

        auto& band() { return *editor->infoAndControlArea; }
        auto& buttons() { return editor->infoAndControlArea->controlArea.buttonControlArea; }

        // Declared first, so the temporary home is in place before the processor is built and
        // outlasts it.
        const TemporaryHome home;
        KavrelAudioProcessor processor;
        std::unique_ptr<KavrelAudioProcessorEditor> editor;
    };
}
