#include "tracks/MidiLoop.h"

#include <juce_audio_basics/juce_audio_basics.h>

MidiLoop::MidiLoop (int loopIndex)
    : LoopBase (loopIndex),
      layers (std::make_shared<std::vector<std::shared_ptr<MidiLayer>>>())
{
    layers->reserve (reservedLayers);
}

void MidiLoop::clearFlattenedVisualizationBuffer()
{
    juce::FloatVectorOperations::clear (flattenedVisualizationBuffer, LayerBase::visualizationPoints);
}
