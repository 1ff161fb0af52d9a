#include "tracks/Loop.h"

#include "engine/KavrelContext.h"

Loop::Loop (int loopIndex)
    : LoopBase (loopIndex),
      layers (std::make_shared<std::vector<std::shared_ptr<Layer>>>())
{
    layers->reserve (reservedLayers);
}

void Loop::AddLayer (bool setCurrent, std::shared_ptr<KavrelContext> context)
{
    if (context == nullptr || context->rings == nullptr)
        return;

    std::shared_ptr<Layer> layer;

    if (! context->rings->takeSpareLayer (layer))
        return;

    layer->index = (int) layers->size();
    layers->push_back (std::move (layer));

    if (setCurrent)
        currentLayer = (int) layers->size() - 1;
}

void Loop::updateFlattenedVisualizationBuffer()
{
    clearFlattenedVisualizationBuffer();

    if (layers == nullptr || playbackLayer == nullptr)
        return;

    const auto audible = juce::jmin ((int) layers->size(), playbackLayer->index + 1);

    for (int i = 0; i < audible; ++i)
        juce::FloatVectorOperations::add (flattenedVisualizationBuffer, (*layers)[(size_t) i]->visualizationBuffer,
                                          LayerBase::visualizationPoints);

    waveformChanges.fetch_add (1, std::memory_order_release);
}

void Loop::clearFlattenedVisualizationBuffer()
{
    juce::FloatVectorOperations::clear (flattenedVisualizationBuffer, LayerBase::visualizationPoints);
    waveformChanges.fetch_add (1, std::memory_order_release);
}
