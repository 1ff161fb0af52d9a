#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KavrelContext;

// The metronome: plays the context's click sample, or its accent sample on the first beat of a
// bar, into the output from the sample where a beat falls. The beats are those of the clock's
// quarter notes, counted from the bar start in beats of the time signature's note value: the
// grid the snap points use, each beat at its own rounded sample. Audio thread only.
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
    struct Beats
    {
        juce::int64 blockStart = 0;
        double quartersAtBlockStart = 0.0;
        double samplesPerQuarter = 0.0;
        double barStart = 0.0;
        double length = 0.0;
        int numerator = 0;

        double line (juce::int64 index) const { return barStart + (double) index * length; }
        juce::int64 sampleOf (juce::int64 index) const;
    };

    static bool readBeats (const KavrelContext& context, const juce::AudioPlayHead::PositionInfo& position, Beats& beats);
    void startClick (const KavrelContext& context, const Beats& beats, juce::int64 index);
    void playOut (juce::AudioBuffer<float>& output, int offset, int length, float level);

    // The beat (in quarter notes) whose click started last: a beat is clicked once.
    double lastClickedBeat = -1.0e300;
};
