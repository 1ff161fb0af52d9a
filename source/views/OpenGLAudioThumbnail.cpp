#include "views/OpenGLAudioThumbnail.h"

#include "engine/KavrelContext.h"
#include "tracks/Loop.h"

#include <algorithm>

OpenGLAudioThumbnail::OpenGLAudioThumbnail (std::atomic<float>& valueSource, bool isProportion)
    : OpenGLComponent (valueSource, isProportion)
{
    setName ("thumbnail");
    shaderName = "thumbnail-playhead";
    backgroundColour = defaultBackground;
}

OpenGLAudioThumbnail::~OpenGLAudioThumbnail()
{
    disposeOnRenderThread (std::move (waveShader), 0, 0);
}

void OpenGLAudioThumbnail::init()
{
    if (initialised)
        return;

    OpenGLComponent::init();
    waveShader = std::make_unique<Shader> (waveShaderName.toRawUTF8(), openGLContext.get());
}

void OpenGLAudioThumbnail::newOpenGLContextCreated()
{
    init();
}

void OpenGLAudioThumbnail::openGLContextClosing()
{
    OpenGLComponent::openGLContextClosing();
    waveShader.reset();
}

int OpenGLAudioThumbnail::getTotalLength()
{
    return (int) totalLength.load();
}

float OpenGLAudioThumbnail::windowForLogOf (float loopLength, int rate)
{
    if (rate < 1)
        return 1.0f;

    return (float) ((int) loopLength / rate) / 15.0f;
}

int OpenGLAudioThumbnail::firstLayerDrawn (int shownLayers, int visible)
{
    return std::max (0, shownLayers - visible);
}

float OpenGLAudioThumbnail::layerWindow (int i, int playbackLayers, int visible)
{
    const auto smaller = std::min (playbackLayers, visible);
    const auto w = smaller == 0 ? visible : smaller;

    if (w <= 1)
        return (float) visible;

    return 1.0f + (float) (visible - 1) * (float) (w - playbackLayers + i) / (float) (w - 1);
}

void OpenGLAudioThumbnail::setUniforms()
{
    OpenGLComponent::setUniforms();
    const auto& handles = *shader->uniforms;

    if (handles.totalScope != nullptr)
        handles.totalScope->set ((GLfloat) getTotalLength());

    if (handles.windowForLog != nullptr)
        handles.windowForLog->set ((GLfloat) windowForLogOf (totalLength.load(), sampleRate.load()));

    if (handles.reverse != nullptr)
        handles.reverse->set ((GLint) (mode == layered ? forward.load() : true));

    if (handles.bgColour != nullptr)
    {
        const juce::Colour body (tint.load());
        handles.bgColour->set (body.getFloatRed(), body.getFloatGreen(), body.getFloatBlue());
    }
}

void OpenGLAudioThumbnail::renderOpenGL()
{
    auto* shown = loop.load();

    if (shown == nullptr)
    {
        std::fill (std::begin (samples), std::end (samples), 0.0f);
        return;
    }

    OpenGLComponent::renderOpenGL();

    if (waveShader == nullptr || shown->layers == nullptr || shown->currentLayer < 0)
        return;

    if (mode == flattened)
        drawFlattened (*shown);
    else
        drawLayers (*shown);
}

void OpenGLAudioThumbnail::drawFlattened (const Loop& shown)
{
    const auto* points = shown.flattenedVisualizationBuffer;

    if (forward.load())
        std::copy (points, points + LayerBase::visualizationPoints, samples);
    else
        std::reverse_copy (points, points + LayerBase::visualizationPoints, samples);

    drawWaveform (samples, -1.0f);
}

void OpenGLAudioThumbnail::drawLayers (const Loop& shown)
{
    // Held to the end of the pass, so the list outlives the frame.
    const auto list = shown.layers;
    const auto playbackLayers = playbackLayerCount.load();
    const auto visible = visibleLayers.load();
    const auto shownLayers = std::min (playbackLayers, (int) list->size());

    for (int i = firstLayerDrawn (shownLayers, visible); i < shownLayers && i < (int) list->size(); ++i)
    {
        const auto layer = (*list)[(size_t) i];

        if (layer == nullptr)
            continue;

        float copy[LayerBase::visualizationPoints];
        std::copy (layer->visualizationBuffer, layer->visualizationBuffer + LayerBase::visualizationPoints, copy);
        drawWaveform (copy, layerWindow (i, playbackLayers, visible));
    }
}

void OpenGLAudioThumbnail::drawWaveform (const float* points, float window)
{
    waveShader->program->use();
    const auto& handles = *waveShader->uniforms;

    if (handles.resolution != nullptr)
        handles.resolution->set ((GLfloat) viewportWidth, (GLfloat) viewportHeight);

    setWaveColour (handles);

    if (handles.audioSampleData != nullptr)
        handles.audioSampleData->set (points, LayerBase::visualizationPoints);

    if (handles.origin != nullptr)
        handles.origin->set ((GLfloat) viewportX, (GLfloat) viewportY);

    if (handles.windowForLog != nullptr)
        handles.windowForLog->set ((GLfloat) window);

    drawQuad (juce::gl::GL_STATIC_DRAW);
}

void OpenGLAudioThumbnail::setColours (juce::uint32 lightTint, juce::uint32 darkTint, juce::uint32 tintWithoutContext)
{
    if (context == nullptr)
    {
        tint = tintWithoutContext;
        return;
    }

    const auto light = context->themeId.load() == 1;
    backgroundColour = light ? 0xFFFAF8F4 : 0xFF08080C;
    tint = light ? lightTint : darkTint;
}

void OpenGLAudioThumbnail::clear()
{
    loop = nullptr;
    totalLength = 0.0f;
    playbackLayerCount = 0;
}

void OpenGLAudioThumbnail::activate()
{
    setColours (0xFFD0CBC0, 0xFF010103, 0xFF070709);
}

void OpenGLAudioThumbnail::deactivate()
{
    setColours (0xFFE4E0D6, 0xFF030308, 0xFF16161C);
}
