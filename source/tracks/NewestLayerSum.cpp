/*
 * Folds a finished pass into another layer in two steps that share one split point: begin moves
 * the samples before it, finish those from it on. finish then drops both layer pointers, so a
 * second call moves nothing and returns null.
 */
#include "tracks/NewestLayerSum.h"

#include "tracks/Layer.h"

void NewestLayerSum::begin (Layer& newestLayer, Layer& passLayer, int start, int loopLength)
{
    newest = &newestLayer;
    pass = &passLayer;
    segmentStart = start;
    segmentEnd = loopLength;
    addAndClear (*newest->buffer, *pass->buffer, 0, segmentStart);
}

Layer* NewestLayerSum::finish()
{
    auto* summedOnto = newest;

    if (summedOnto != nullptr)
        addAndClear (*newest->buffer, *pass->buffer, segmentStart, segmentEnd);

    newest = nullptr;
    pass = nullptr;
    return summedOnto;
}

void NewestLayerSum::addAndClear (juce::AudioBuffer<float>& to, juce::AudioBuffer<float>& from, int start, int end)
{
    const auto first = juce::jmax (0, start);
    const auto added = juce::jmin (end, to.getNumSamples(), from.getNumSamples()) - first;
    // More may be cleared than added: with 100 samples in the target and 150 in the source, a
    // range of 0 to 150 adds 100 and clears 150.
    const auto cleared = juce::jmin (end, from.getNumSamples()) - first;

    for (int channel = 0; channel < juce::jmin (to.getNumChannels(), from.getNumChannels()) && added > 0; ++channel)
        to.addFrom (channel, first, from, channel, first, added);

    for (int channel = 0; channel < from.getNumChannels() && cleared > 0; ++channel)
        from.clear (channel, first, cleared);
}
