#pragma once

#include "engine/PluginProcessor.h"
#include "helpers/PollUntil.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// A host timeline whose tempo may change: its quarter notes are counted at the tempo that
// played them, so bars keep their places across a change. Stopped, it stays where it is.
class TempoTimeline : public juce::AudioPlayHead
{
public:
    struct Segment
    {
        std::int64_t from;
        double bpm;
    };

    TempoTimeline (double rate, double bpm, int beatsPerBar) : sampleRate (rate), numerator (beatsPerBar)
    {
        segments.push_back ({ 0, bpm });
    }

    void changeTempoAt (std::int64_t time, double bpm) { segments.push_back ({ time, bpm }); }

    double bpmAt (std::int64_t t) const
    {
        auto bpm = segments.front().bpm;

        for (const auto& segment : segments)
            if (segment.from <= t)
                bpm = segment.bpm;

        return bpm;
    }

    double quartersAt (std::int64_t t) const
    {
        double quarters = 0.0;

        for (size_t i = 0; i < segments.size(); ++i)
        {
            const auto end = i + 1 < segments.size() ? juce::jmin (segments[i + 1].from, t) : t;

            if (end <= segments[i].from)
                break;

            quarters += (double) (end - segments[i].from) * segments[i].bpm / (60.0 * sampleRate);
        }

        return quarters;
    }

    // The exact (fractional) sample of a quarter-note position.
    double sampleOfQuarter (double quarters) const
    {
        for (size_t i = 0; i < segments.size(); ++i)
        {
            const auto startQuarters = quartersAt (segments[i].from);
            const auto last = i + 1 == segments.size();

            if (last || quartersAt (segments[i + 1].from) > quarters)
                return (double) segments[i].from + (quarters - startQuarters) * 60.0 * sampleRate / segments[i].bpm;
        }

        return 0.0;
    }

    double barQuarters() const { return numerator * 4.0 / denominator; }
    double sampleOfBar (int bar) const { return sampleOfQuarter (bar * barQuarters()); }

    // The quarter-note position as the host reports it: rounded to ticks when it counts in them.
    double reportedQuarters (double quarters) const
    {
        if (ticksPerQuarter <= 0)
            return quarters;

        const auto ticks = quarters * ticksPerQuarter;
        return (roundsToNearestTick ? std::round (ticks) : std::floor (ticks)) / ticksPerQuarter;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        const auto ppq = reportedQuarters (quartersAt (time));
        position.setTimeInSamples (time);
        position.setPpqPosition (ppq);
        position.setPpqPositionOfLastBarStart (std::floor (ppq / barQuarters() + 1.0e-9) * barQuarters());
        position.setBpm (bpmAt (time));
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        position.setIsPlaying (true);
        return position;
    }

    double sampleRate;
    int numerator;
    int denominator = 4;
    // 0: the quarter-note position is reported exactly.
    int ticksPerQuarter = 0;
    bool roundsToNearestTick = false;
    std::int64_t time = 0;
    std::vector<Segment> segments;
};

// A processor at unit gains and no latency, run block by block on an input the test chooses,
// with parameter presses due at given samples. Its timeline is the host's, or the internal
// clock's (which starts at 0 with the first block).
class ClockedSession
{
public:
    ClockedSession (double rate, int size, double bpm, int beatsPerBar, bool withHost)
        : sampleRate (rate), blockSize (size), timeline (rate, bpm, beatsPerBar), buffer (2, size)
    {
        processor.setPlayConfigDetails (2, 2, rate, size);
        processor.prepareToPlay (rate, size);

        if (withHost)
            processor.setPlayHead (&timeline);

        processor.context->bpm = bpm;
        processor.context->numerator = beatsPerBar;
        processor.context->globalMixGain = 1.0f;
        processor.context->latencySamples = 0;
        processor.activeTrack->inputGain = 1.0f;
        processor.activeTrack->outputGain = 1.0f;
    }

    ~ClockedSession() { processor.setPlayHead (nullptr); }

    bool waitForSpareLayers()
    {
        return pollUntil ([this] { return processor.context->rings->spareLayers.isFull(); });
    }

    void setChoice (const juce::String& id, int value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    }

    void setFlag (const juce::String& id, bool on) { processor.parameters.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f); }

    // A command parameter: every change of value is one request.
    void toggle (const juce::String& id)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
    }

    // Runs when the block that starts at or after `due` is about to be rendered.
    void at (std::int64_t due, std::function<void()> press) { presses.push_back ({ due, std::move (press) }); }

    // A note-on at its own sample, for a mapped action.
    void noteAt (std::int64_t time, int note) { notes.push_back ({ time, note }); }

    // Renders one block starting at `now`, keeping its output when asked to.
    void runBlock()
    {
        const auto length = blockLength ? juce::jlimit (1, blockSize, blockLength (now)) : blockSize;

        for (auto& press : presses)
        {
            if (! press.done && now >= press.due)
            {
                press.action();
                press.done = true;
            }
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                block.setSample (ch, i, input ? input (now + i, ch) : 0.0f);

        timeline.time = now;
        midi.clear();

        for (const auto& [time, note] : notes)
            if (time >= now && time < now + length)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (time - now));
        processor.processBlock (block, midi);

        if (keepOutput)
            for (int i = 0; i < length; ++i)
            {
                output.push_back (block.getSample (0, i));
                secondOutput.push_back (block.getSample (1, i));
            }

        now += length;
    }

    void runUntil (std::int64_t end)
    {
        while (now < end)
            runBlock();
    }

    struct Press
    {
        std::int64_t due;
        std::function<void()> action;
        bool done = false;
    };

    double sampleRate;
    int blockSize;
    KavrelAudioProcessor processor;
    TempoTimeline timeline;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::function<float (std::int64_t, int)> input;
    // The length of the block that starts at a sample, up to the prepared size (empty: always
    // the prepared size).
    std::function<int (std::int64_t)> blockLength;
    std::vector<Press> presses;
    std::vector<std::pair<std::int64_t, int>> notes;
    bool keepOutput = false;
    // Channels 0 and 1 of every block, from the first block on.
    std::vector<float> output, secondOutput;
    std::int64_t now = 0;
};
