/*
 * Mixes a metronome click into the output while the transport plays. For each block the beat grid
 * is rebuilt from the host position and the context's tempo and time signature, then walked beat
 * by beat: the click under way is played up to the next beat, the new one takes over there, and
 * the rest of the block is played last. The place in the click and the last clicked beat are kept
 * between blocks, so a click can span several blocks and a beat is not started twice.
 */
#include "engine/ClickGenerator.h"

#include "core/KavrelContext.h"

#include <cmath>

void ClickGenerator::process (juce::AudioBuffer<float>& output, const KavrelContext& context, int numSamples)
{
    const auto* click = context.clickSample.get();
    const auto* accent = context.accentClickSample.get();

    if (click == nullptr || accent == nullptr || click->getNumSamples() == 0 || accent->getNumSamples() == 0)
        return;

    const auto position = context.getHostPosition().orFallback (juce::AudioPlayHead::PositionInfo {});

    if (! position.getIsPlaying() || ! context.clickOn.load())
        return;

    const auto level = context.clickLevel.load();
    Beats beats;
    auto written = 0;

    if (readBeats (context, position, beats))
    {
        const auto blockEnd = beats.blockStart + numSamples;
        // The beat at or before the block's start, counted from the bar start: at 9.5 quarter
        // notes, with the bar at 8 and beats of length 1, it is 1. It is negative when the bar
        // starts later.
        auto index = (juce::int64) std::floor ((beats.quartersAtBlockStart - beats.barStart) / beats.length);

        // A beat just passed that was not clicked (the transport or the click has just started)
        // is clicked late, from the block's start.
        if (const auto behind = beats.blockStart - beats.sampleOf (index); behind > 0 && behind <= numSamples && ! clicking
            && std::abs (beats.line (index) - lastClickedBeat) > 1.0e-6)
            startClick (context, beats, index);

        for (;; ++index)
        {
            const auto sample = beats.sampleOf (index);

            if (sample >= blockEnd)
                break;

            if (sample < beats.blockStart || std::abs (beats.line (index) - lastClickedBeat) <= 1.0e-6)
                continue;

            // One click sounds at a time: the earlier one is played up to this beat and cut there.
            const auto offset = (int) (sample - beats.blockStart);
            playOut (output, written, offset - written, level);
            written = offset;
            startClick (context, beats, index);
        }
    }

    playOut (output, written, numSamples - written, level);
}

// Rounded once from the beat's exact position: the same beat gets the same sample in every block.
juce::int64 ClickGenerator::Beats::sampleOf (juce::int64 index) const
{
    return blockStart + (juce::int64) std::floor ((line (index) - quartersAtBlockStart) * samplesPerQuarter + 0.5);
}

bool ClickGenerator::readBeats (const KavrelContext& context, const juce::AudioPlayHead::PositionInfo& position, Beats& beats)
{
    const auto tempo = context.bpm.load();
    const auto samplesPerMinute = (double) context.samplesPerMinute.load();
    const auto denominator = context.denominator.load();

    // Written as a negation so that a NaN tempo is refused too. A click already under way still
    // plays out.
    if (! (tempo > 0.0 && samplesPerMinute > 0.0 && denominator > 0))
        return false;

    beats.blockStart = position.getTimeInSamples().orFallback (0);
    beats.quartersAtBlockStart = context.quarterNotesAt (beats.blockStart);
    beats.samplesPerQuarter = samplesPerMinute / tempo;
    // The quarter-note field holds the bar start.
    beats.barStart = position.getPpqPosition().orFallback (0.0);
    beats.length = 4.0 / denominator;
    beats.numerator = context.numerator.load();
    return std::isfinite (beats.quartersAtBlockStart) && std::isfinite (beats.barStart);
}

void ClickGenerator::startClick (const KavrelContext& context, const Beats& beats, juce::int64 index)
{
    // The remainder of a negative index is negative, so the numerator is added: index -1 in a bar
    // of 4 gives 3, no accent. A numerator of 0 or less accents every beat and skips the division.
    const auto firstOfBar = beats.numerator <= 0 || (index % beats.numerator + beats.numerator) % beats.numerator == 0;
    currentClick = firstOfBar ? context.accentClickSample.get() : context.clickSample.get();
    clicking = true;
    clickPosition = 0;
    // Kept in quarter notes because the index is counted afresh from each bar start.
    lastClickedBeat = beats.line (index);
}

void ClickGenerator::playOut (juce::AudioBuffer<float>& output, int offset, int length, float level)
{
    if (! clicking)
        return;

    if (currentClick == nullptr || clickPosition >= currentClick->getNumSamples())
    {
        clicking = false;
        clickPosition = 0;
        return;
    }

    const auto count = juce::jmin (currentClick->getNumSamples() - clickPosition, length, output.getNumSamples() - offset);

    if (count <= 0)
        return;

    const auto channels = juce::jmin (currentClick->getNumChannels(), output.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
        output.addFrom (ch, offset, *currentClick, ch, clickPosition, count, level);

    clickPosition += count;
}
