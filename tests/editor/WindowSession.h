#pragma once

#include "editor/EditorTestSupport.h"
#include "helpers/PollUntil.h"

#include <cmath>
#include <vector>

// A performer's session in the window: four audio tracks that each hold a take of a tone of
// their own level and rhythm, the first one in a group, a named project, the transport playing.
class WindowSession : public EditorTestSupport::EditorBench
{
protected:
    static constexpr int trackCount = 4;
    static constexpr int takeBlocks = 90;

    struct Size
    {
        int width, height;
    };

    // The smallest window and the sizes the window is looked at in, up to a large screen.
    static std::vector<Size> sizesToCheck()
    {
        return { { KavrelAudioProcessorEditor::minimumWidth, KavrelAudioProcessorEditor::minimumHeight },
                 { KavrelAudioProcessorEditor::minimumWidth, 866 }, { 1300, 800 }, { 1920, 1080 }, { 2560, 1440 } };
    }

    KavrelAudioProcessorEditor& openSession (int theme)
    {
        processor.context->themeId = theme;

        while (processor.tracks.size() < trackCount)
            processor.addTrack (false);

        auto& window = openEditor();
        window.ticks.stop();
        window.projectManager.projectName = "Night Set";

        for (int track = trackCount; --track >= 0;)
        {
            select (track);
            recordTake (track);
        }

        setParameter ("addToGroup", 1.0f);
        runBlocksWithInput (40, 0);
        tick();
        return window;
    }

    // A take whose tone swells and fades in beats, so each strip's waveform has a shape of its own.
    // The snap mode is the track's own: each newly selected track starts in its default "Bar",
    // whose first bar line these few blocks never reach, so "No Sync" is chosen on each.
    void recordTake (int track)
    {
        // A take needs a spare layer, which the allocator thread prepares between takes.
        EXPECT_TRUE (pollUntil ([this] { return ! processor.context->rings->spareLayers.isEmpty(); }));
        ASSERT_NE (processor.activeTrack, nullptr);
        EXPECT_EQ ((int) processor.activeTrack->index, track);
        setParameter ("snap", 0.0f);
        setParameter ("record", 1.0f);
        runBlocksWithInput (takeBlocks - 20 * track, track + 1);
        setParameter ("record", 0.0f);
        runBlocksWithInput (8, 0);

        tick();
        EXPECT_GT (processor.activeTrack->currentLoop->length, 0) << "no take on track " << track + 1;
    }

    void select (int track)
    {
        setParameter ("trackSelect", (float) track);
        runBlocksWithInput (2, 0);
        tick();
    }

    // Blocks whose input is a tone shaped by `shape` (0: silence).
    void runBlocksWithInput (int count, int shape)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            for (int sample = 0; sample < blockSize; ++sample)
            {
                const auto t = (double) (samplesRun + sample) / sampleRate;
                const auto beat = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * t * (0.5 + 0.25 * shape));
                const auto value = shape == 0 ? 0.0 : (0.15 + 0.2 * shape) * beat * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t);

                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, sample, (float) value);
            }

            samplesRun += blockSize;
            midi.clear();
            processor.processBlock (buffer, midi);
        }
    }

    void tick()
    {
        editor->timerCallback();
        EditorTestSupport::runMessageLoop (10);
    }

    juce::int64 samplesRun = 0;
};
