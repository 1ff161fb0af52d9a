/*
 * Draws two level bars by running the base class's pass twice over a freshly cleared rectangle.
 * The channel field is the state that links the steps: renderOpenGL sets it before each pass,
 * updateScale uses it to place the bar and setUniforms to pick the level.
 */
#include "views/OpenGLAudioMeter.h"

#include "core/KavrelContext.h"

#include <cmath>

using namespace juce::gl;

OpenGLAudioMeter::OpenGLAudioMeter (std::atomic<float>& leftLevel, std::atomic<float>& rightLevel)
    : OpenGLComponent (leftLevel, false), rightValue (&rightLevel)
{
    setName ("audiometer");
    shaderName = "meterBar";
    backgroundColour = darkBackground;
}

std::pair<int, int> OpenGLAudioMeter::barSpan (int barChannel, int viewX, int viewWidth)
{
    // A view starting at 10 and 100 wide has bars 20 wide, channel 0 at 60 and channel 1 at 10.
    const auto width = (int) std::nearbyint (0.2 * viewWidth);
    const auto x = barChannel == 0 ? (int) ((double) viewX + 2.5 * width) : viewX;
    return { x, width };
}

void OpenGLAudioMeter::renderOpenGL()
{
    if (context != nullptr)
        backgroundColour = context->themeId.load() == 1 ? lightBackground : darkBackground;

    clearSurround();

    for (auto bar : { 0, 1 })
    {
        channel = bar;
        OpenGLComponent::renderOpenGL();
    }
}

void OpenGLAudioMeter::updateScale()
{
    OpenGLComponent::updateScale();
    // This overwrites the view's rectangle with the bar's, so the fields must hold the whole view
    // again before the next bar.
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
    // At a height of 200, levels 0.5 and 0.502 both give 200, while 0.504 gives 201.
    const auto shownHeight = [height] (float level) { return (juce::uint64) (2.0f * height * juce::jlimit (0.0f, 1.0f, level)); };
    return baseState().add (shownHeight (value.load()->load())).add (shownHeight (rightValue->load())).value;
}

// Left alone, the window's frame shows there whatever it held before (black at first), which
// reads as two more solid bars beside the real ones.
void OpenGLAudioMeter::clearSurround()
{
    computeViewport();
    // Named explicitly because the override would narrow the clear to a single bar.
    OpenGLComponent::updateScale();
    const juce::Colour surround (backgroundColour.load() == lightBackground ? lightSurround : darkSurround);

    // glClear ignores the viewport, so only the scissor keeps it inside this view.
    glEnable (GL_SCISSOR_TEST);
    glScissor (viewportX, viewportY, viewportWidth, viewportHeight);
    glClearColor (surround.getFloatRed(), surround.getFloatGreen(), surround.getFloatBlue(), 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    glDisable (GL_SCISSOR_TEST);
}
