#pragma once

#include "views/OpenGLComponent.h"

// The metronome flash: a dot that grows through every beat and is twice as large on the first
// beat of a bar. The value source is the position in beats.
class OpenGLClickWitness : public OpenGLComponent
{
public:
    explicit OpenGLClickWitness (std::atomic<float>& beatPosition);

    void setUniforms() override;
    juce::uint64 onScreenState() const override;
    // The pixels of a view of this device size inside a dot of this radius (in parts of the view).
    static juce::uint64 coveredPixels (juce::Rectangle<int> area, float radius);

    // 1 while the current beat is the first of a bar, 0 otherwise.
    std::atomic<float> downbeat { 0.0f };

private:
    JUCE_DECLARE_NON_COPYABLE (OpenGLClickWitness)
};
