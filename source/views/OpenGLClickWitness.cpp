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

// The dot shows once the cube of the beat's phase passes 0.01; then its radius, to half a device
// pixel, is what changes.
juce::uint64 OpenGLClickWitness::onScreenState() const
{
    const auto beat = value.load()->load();
    const auto phase = beat - std::floor (beat);
    const auto r = phase * phase * phase;
    const auto scale = 1.0f + downbeat.load();
    const auto area = placedDeviceArea();
    const auto radius = r > 0.01f ? 1 + (juce::uint64) (2.0f * r * 0.1f * scale * (float) juce::jmax (area.getWidth(), area.getHeight())) : 0;
    return baseState().add (radius).add (bitsOf (scale)).value;
}
