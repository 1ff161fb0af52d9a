#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>

// A host that plays at 120 bpm in 4/4 from sample `time` of its timeline.
class PlayingHost : public juce::AudioPlayHead
{
public:
    static constexpr double tempo = 120.0;

    explicit PlayingHost (double rate) : sampleRate (rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        const auto ppq = (double) time * tempo / (60.0 * sampleRate);
        position.setTimeInSamples (time);
        position.setTimeInSeconds ((double) time / sampleRate);
        position.setPpqPosition (ppq);
        position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        position.setBpm (tempo);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (true);
        return position;
    }

    double sampleRate;
    std::int64_t time = 0;
};
