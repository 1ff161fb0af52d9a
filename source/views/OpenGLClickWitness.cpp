#include "views/OpenGLClickWitness.h"

#include <cmath>

OpenGLClickWitness::OpenGLClickWitness (std::atomic<float>& beatPosition) : OpenGLComponent (beatPosition, false)
{
    setName ("clickWitness");
    shaderName = "circle";
}

void OpenGLClickWitness::setUniforms()
{
    OpenGLComponent::setUniforms();

    if (shader != nullptr && shader->uniforms->downbeat != nullptr)
        shader->uniforms->downbeat->set ((GLfloat) downbeat.load());
}

// What shows is the set of pixels inside the dot, which only grows through a beat: their count
// tells it. The dot shows once the cube of the beat's phase passes 0.01.
juce::uint64 OpenGLClickWitness::onScreenState() const
{
    const auto beat = value.load()->load();
    const auto phase = beat - std::floor (beat);
    const auto r = phase * phase * phase;
    const auto scale = 1.0f + downbeat.load();
    return baseState().add (r > 0.01f ? coveredPixels (placedDeviceArea(), r * 0.1f * scale) : 0).value;
}

juce::uint64 OpenGLClickWitness::coveredPixels (juce::Rectangle<int> area, float radius)
{
    juce::uint64 covered = 0;
    const auto width = (float) area.getWidth(), height = (float) area.getHeight();

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            covered += std::hypot (((float) x + 0.5f) / width - 0.5f, ((float) y + 0.5f) / height - 0.5f) < radius;

    return covered;
}
