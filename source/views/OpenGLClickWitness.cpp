#include "views/OpenGLClickWitness.h"

#include <cmath>
#include <utility>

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

// Only the pixels around the dot are tried: the check runs once a frame on the message thread.
juce::uint64 OpenGLClickWitness::coveredPixels (juce::Rectangle<int> area, float radius)
{
    juce::uint64 covered = 0;
    const auto width = (float) area.getWidth(), height = (float) area.getHeight();
    const auto span = [radius] (float size, int count)
    {
        const auto first = (int) std::floor ((0.5f - radius) * size - 0.5f);
        const auto last = (int) std::ceil ((0.5f + radius) * size - 0.5f);
        return std::make_pair (juce::jmax (0, first), juce::jmin (count - 1, last));
    };
    const auto [firstX, lastX] = span (width, area.getWidth());
    const auto [firstY, lastY] = span (height, area.getHeight());

    for (int y = firstY; y <= lastY; ++y)
        for (int x = firstX; x <= lastX; ++x)
            covered += std::hypot (((float) x + 0.5f) / width - 0.5f, ((float) y + 0.5f) / height - 0.5f) < radius;

    return covered;
}
