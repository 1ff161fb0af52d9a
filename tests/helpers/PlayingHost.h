#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>

// What a playing host in 4/4 reports at sample `time` of its timeline, at quarter note `ppq`.
inline juce::AudioPlayHead::PositionInfo playingPositionIn4_4 (std::int64_t time, double sampleRate, double ppq, double bpm)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples (time);
    position.setTimeInSeconds ((double) time / sampleRate);
    position.setPpqPosition (ppq);
    position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    position.setBpm (bpm);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (true);
    return position;
}

// A host that plays at 120 bpm in 4/4 from sample `time` of its timeline.
class PlayingHost : public juce::AudioPlayHead
{
public:
    static constexpr double tempo = 120.0;

    explicit PlayingHost (double rate) : sampleRate (rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        return playingPositionIn4_4 (time, sampleRate, (double) time * tempo / (60.0 * sampleRate), tempo);
    }

    double sampleRate;
    std::int64_t time = 0;
};
