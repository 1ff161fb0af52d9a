#include "engine/ClickGenerator.h"

#include "engine/KavrelContext.h"

#include <cmath>
#include <cstdlib>

void ClickGenerator::process (juce::AudioBuffer<float>& output, const KavrelContext& context, int numSamples)
{
    const auto* click = context.clickSample.get();
    const auto* accent = context.accentClickSample.get();

    if (click == nullptr || accent == nullptr || click->getNumSamples() == 0 || accent->getNumSamples() == 0)
        return;

    const auto position = context.getHostPosition().orFallback (juce::AudioPlayHead::PositionInfo {});
    const auto timeInSamples = position.getTimeInSamples().orFallback (0);
    const auto distance = distanceFromNearestBeat (timeInSamples, context.samplesPerBeat.load());

    if (! position.getIsPlaying() || ! context.clickOn.load())
        return;

    auto offset = 0;

    if (! clicking)
    {
        if (std::abs (distance) > numSamples)
            return;

        currentClick = clickForBeat (context, position, timeInSamples);
        clicking = true;
        clickPosition = 0;
        // A beat still ahead starts inside the block; one just passed starts at once.
        offset = distance < 0 ? -distance : 0;
    }

    playOut (output, offset, numSamples, context.clickLevel.load());
}

// Negative while the beat is still ahead.
int ClickGenerator::distanceFromNearestBeat (juce::int64 position, int samplesPerBeat)
{
    if (samplesPerBeat <= 0)
        return 0;

    auto distance = (int) (position % samplesPerBeat);

    if (distance > samplesPerBeat / 2)
        distance -= samplesPerBeat;

    return distance;
}

const juce::AudioBuffer<float>* ClickGenerator::clickForBeat (const KavrelContext& context,
                                                              const juce::AudioPlayHead::PositionInfo& position,
                                                              juce::int64 timeInSamples)
{
    const auto samplesPerMinute = (double) context.samplesPerMinute.load();
    const auto ppqNow = samplesPerMinute > 0.0 ? (double) timeInSamples * context.bpm.load() / samplesPerMinute : 0.0;
    const auto barStart = position.getPpqPosition().orFallback (0.0);
    const auto denominator = context.denominator.load();
    const auto beat = denominator != 0 ? 4.0 / denominator : 0.0;
    const auto numerator = context.numerator.load();

    if (beat <= 0.0 || numerator == 0)
        return context.accentClickSample.get();

    const auto beatIndex = (juce::int64) std::floor ((ppqNow - barStart) / beat + 0.5);
    return beatIndex % numerator == 0 ? context.accentClickSample.get() : context.clickSample.get();
}

void ClickGenerator::playOut (juce::AudioBuffer<float>& output, int offset, int numSamples, float level)
{
    if (currentClick == nullptr || clickPosition >= currentClick->getNumSamples())
    {
        clicking = false;
        clickPosition = 0;
        return;
    }

    const auto length = juce::jmin (currentClick->getNumSamples() - clickPosition, numSamples - offset,
                                    output.getNumSamples() - offset);

    if (length <= 0)
        return;

    const auto channels = juce::jmin (currentClick->getNumChannels(), output.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
        output.addFrom (ch, offset, *currentClick, ch, clickPosition, length, level);

    clickPosition += length;
}
