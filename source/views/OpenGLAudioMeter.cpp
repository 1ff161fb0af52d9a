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
