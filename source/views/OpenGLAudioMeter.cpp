#include "views/OpenGLAudioMeter.h"

#include "engine/KavrelContext.h"

#include <cmath>

OpenGLAudioMeter::OpenGLAudioMeter (std::atomic<float>& leftLevel, std::atomic<float>& rightLevel)
    : OpenGLComponent (leftLevel, false), rightValue (&rightLevel)
{
    setName ("audiometer");
    shaderName = "meterBar";
    backgroundColour = darkBackground;
}

std::pair<int, int> OpenGLAudioMeter::barSpan (int barChannel, int viewX, int viewWidth)
{
    const auto width = (int) std::nearbyint (0.2 * viewWidth);
    const auto x = barChannel == 0 ? (int) ((double) viewX + 2.5 * width) : viewX;
    return { x, width };
}

void OpenGLAudioMeter::renderOpenGL()
{
    if (context != nullptr)
        backgroundColour = context->themeId.load() == 1 ? lightBackground : darkBackground;

    for (auto bar : { 0, 1 })
    {
        channel = bar;
        OpenGLComponent::renderOpenGL();
    }
}

void OpenGLAudioMeter::updateScale()
{
    OpenGLComponent::updateScale();
    std::tie (viewportX, viewportWidth) = barSpan (channel, viewportX, viewportWidth);
}

void OpenGLAudioMeter::setUniforms()
{
    const auto& handles = *shader->uniforms;

    if (handles.resolution != nullptr)
        handles.resolution->set ((GLfloat) viewportWidth, (GLfloat) viewportHeight);

    if (handles.offset != nullptr)
        handles.offset->set ((GLfloat) (channel == 1 ? rightValue->load() : value.load()->load()));

    if (handles.origin != nullptr)
        handles.origin->set ((GLfloat) viewportX, (GLfloat) viewportY);

    setWaveColour (handles);
}

// A level shows as the filled height of its bar, to half a device pixel.
juce::uint64 OpenGLAudioMeter::onScreenState() const
{
    const auto height = (float) placedDeviceArea().getHeight();
    const auto shownHeight = [height] (float level) { return (juce::uint64) (2.0f * height * juce::jlimit (0.0f, 1.0f, level)); };
    return baseState().add (shownHeight (value.load()->load())).add (shownHeight (rightValue->load())).value;
}

OpenGLComponent::DrawnAreas OpenGLAudioMeter::drawnAreas (juce::Rectangle<int> viewArea) const
{
    DrawnAreas drawn;

    for (auto bar : { 0, 1 })
    {
        const auto [x, width] = barSpan (bar, viewArea.getX(), viewArea.getWidth());
        drawn.areas[drawn.count++] = { x, viewArea.getY(), width, viewArea.getHeight() };
    }

    return drawn;
}
