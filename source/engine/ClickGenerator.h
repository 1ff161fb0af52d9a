#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KavrelContext;

// The metronome: plays the context's click sample, or its accent sample on the first beat of a
// bar, into the output from the sample where a beat falls. Audio thread only.
class ClickGenerator
{
public:
    // Adds this block's part of the click to `output`, scaled by the click level alone.
    void process (juce::AudioBuffer<float>& output, const KavrelContext& context, int numSamples);

    bool clicking = false;
    // The next sample of the click sample to play.
    int clickPosition = 0;
    const juce::AudioBuffer<float>* currentClick = nullptr;

private:
    static int distanceFromNearestBeat (juce::int64 position, int samplesPerBeat);
    static const juce::AudioBuffer<float>* clickForBeat (const KavrelContext& context,
                                                         const juce::AudioPlayHead::PositionInfo& position,
                                                         juce::int64 timeInSamples);
    void playOut (juce::AudioBuffer<float>& output, int offset, int numSamples, float level);
};
