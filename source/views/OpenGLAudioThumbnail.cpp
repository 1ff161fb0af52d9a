/*
 * Draws a loop's waveforms and playhead panel, reusing a cached texture of the waveforms while
 * nothing in them changes. renderOpenGL collects the waves with a key that identifies them,
 * refreshes the cache when the key or size differs, then runs the base pass, during which
 * setUniforms hands the texture to the panel's shader. If the texture cannot be laid that way, the
 * waves are drawn directly afterwards. wavesReady and wavesLaidByPanel carry the outcome between
 * these steps, and uploadedPoints identifies the samples the wave program already holds.
 * onScreenState condenses the visible state into one number.
 */
#include "views/OpenGLAudioThumbnail.h"

#include "core/KavrelContext.h"
#include "tracks/Loop.h"

#include <algorithm>
#include <array>
#include <cmath>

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

    // The cache deletes its GL objects only where the context is current.
    if (openGLContext != nullptr && openGLContext->isAttached())
    {
        // The queued job shares ownership, so the cache outlives this object until it is reset on
        // the GL thread. The false argument means the destructor does not wait for that.
        std::shared_ptr<ThumbnailWaveCache> leftover (std::move (waveCache));
        openGLContext->executeOnGLThread ([leftover] (juce::OpenGLContext&) mutable { leftover.reset(); }, false);
    }
}

void OpenGLAudioThumbnail::init()
{
    if (initialised)
        return;

    OpenGLComponent::init();
    waveShader = std::make_unique<Shader> (waveShaderName.toRawUTF8(), openGLContext.get());
    // A new program holds no samples; zero makes the first drawWaveform upload them.
    uploadedPoints = 0;
}

void OpenGLAudioThumbnail::newOpenGLContextCreated()
{
    init();
}

// JUCE calls this while the context is still active, so GL objects can still be deleted. The cache
// object itself is kept and only gives up its contents.
void OpenGLAudioThumbnail::openGLContextClosing()
{
    OpenGLComponent::openGLContextClosing();
    waveShader.reset();
    waveCache->release();
    uploadedPoints = 0;
}

int OpenGLAudioThumbnail::getTotalLength()
{
    return (int) totalLength.load();
}

// Whole seconds over 15: 480000 samples at 48000 are 10 seconds and give about 0.67. Integer
// division drops part seconds, so a loop under one second gives 0.
float OpenGLAudioThumbnail::windowForLogOf (float loopLength, int rate)
{
    if (rate < 1)
        return 1.0f;

    return (float) ((int) loopLength / rate) / 15.0f;
}

// Keeps the latest layers: with 6 shown and 4 visible, drawing starts at index 2.
int OpenGLAudioThumbnail::firstLayerDrawn (int shownLayers, int visible)
{
    return std::max (0, shownLayers - visible);
}

// Spreads the drawn layers evenly from 1 for the oldest to visible for the newest. With 6 playback
// layers and 4 visible, indices 2 to 5 give 1, 2, 3 and 4; with 2 layers and 4 visible, they give
// 1 and 4. A single layer takes the full value, which also avoids dividing by zero.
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

    // Only layered mode passes the direction to the shader. In flattened mode this stays true and
    // drawFlattened reverses the samples instead.
    if (handles.reverse != nullptr)
        handles.reverse->set ((GLint) (mode == layered ? forward.load() : true));

    if (handles.bgColour != nullptr)
    {
        const juce::Colour body (tint.load());
        handles.bgColour->set (body.getFloatRed(), body.getFloatGreen(), body.getFloatBlue());
    }

    layWavesInThePanelsPass (handles);
}

// A program without the texture's uniforms leaves the waveforms to be drawn after the panel.
void OpenGLAudioThumbnail::layWavesInThePanelsPass (const Uniforms& handles)
{
    if (handles.wavesLaid == nullptr)
        return;

    // renderOpenGL reads this after the pass to choose between doneLaying and drawing the waves
    // itself.
    wavesLaidByPanel = wavesReady && handles.tex != nullptr;
    handles.wavesLaid->set ((GLint) (wavesLaidByPanel ? 1 : 0));

    if (! wavesLaidByPanel)
        return;

    waveCache->bindForLaying();
    // A sampler uniform takes a texture unit number, here unit 0, not a texture id.
    handles.tex->set ((GLint) 0);
}

void OpenGLAudioThumbnail::renderOpenGL()
{
    auto* shown = loop.load();

    if (shown == nullptr)
    {
        std::fill (std::begin (samples), std::end (samples), 0.0f);
        return;
    }

    const auto hasWaves = waveShader != nullptr && shown->layers != nullptr
                          && shown->publishedCurrentLayer.load (std::memory_order_relaxed) >= 0;
    ShownWaves waves;
    wavesReady = false;
    wavesLaidByPanel = false;

    // The texture is made ready before the panel's pass, which lays it.
    if (hasWaves)
    {
        // The cache is matched by size as well as key, so the viewport must be known before the
        // base pass.
        computeViewport();
        updateScale();
        collectWaves (*shown, waves);
        // A cache hit skips the drawing altogether; a failed refresh leaves wavesReady false,
        // which leads to the direct drawing below.
        wavesReady = waveCache->holds (waves.key, viewportWidth, viewportHeight) || drawWavesIntoCache (waves);
    }

    OpenGLComponent::renderOpenGL();

    if (wavesLaidByPanel)
        waveCache->doneLaying();
    else if (hasWaves)
        drawWaves (waves, viewportX, viewportY);
}

namespace
{
    juce::uint64 pointsKeyOf (const void* owner, uint32_t version, bool reversed)
    {
        // Doubling frees the lowest bit for the direction: owner 1000 at version 3 gives 62006
        // forwards and 62007 reversed.
        return ((juce::uint64) (juce::pointer_sized_uint) owner * 31 + version) * 2 + (reversed ? 1 : 0);
    }
}

void OpenGLAudioThumbnail::collectWaves (const Loop& shown, ShownWaves& waves) const
{
    waves.loop = &shown;
    auto key = StateHash().add ((juce::uint64) mode).add (waveColourFor (context.get()).getARGB());

    if (mode == flattened)
    {
        waves.key = key.add (pointsKeyOf (&shown, shown.waveformVersion(), ! forward.load())).value;
        return;
    }

    const auto playbackLayers = playbackLayerCount.load();
    const auto visible = visibleLayers.load();
    // The clamp keeps the request between zero and the reserved number of layers, whatever the
    // count says.
    waves.count = shown.copyLayers (0, waves.layers.data(), std::clamp (playbackLayers, 0, Loop::reservedLayers));
    waves.first = firstLayerDrawn (waves.count, visible);

    // The window goes into the key beside the samples, since adding a layer changes the windows of
    // older ones whose samples stay the same.
    for (int i = waves.first; i < waves.count; ++i)
        if (const auto& layer = waves.layers[(size_t) i]; layer != nullptr)
            key.add (pointsKeyOf (layer.get(), layer->waveformVersion(), false)).add (bitsOf (layerWindow (i, playbackLayers, visible)));

    waves.key = key.value;
}

bool OpenGLAudioThumbnail::drawWavesIntoCache (const ShownWaves& waves)
{
    if (openGLContext == nullptr || ! waveCache->beginDrawing (*openGLContext, waves.key, viewportWidth, viewportHeight))
        return false;

    // Inside the cache's texture the origin is its own corner, not the view's place in the window.
    drawWaves (waves, 0, 0);
    waveCache->endDrawing();
    return true;
}

void OpenGLAudioThumbnail::drawWaves (const ShownWaves& waves, int originX, int originY)
{
    if (mode == flattened)
        drawFlattened (*waves.loop, originX, originY);
    else
        drawLayers (waves, originX, originY);
}

void OpenGLAudioThumbnail::drawFlattened (const Loop& shown, int originX, int originY)
{
    const auto isForward = forward.load();
    const auto key = pointsKeyOf (&shown, shown.waveformVersion(), ! isForward);

    // Reading and reversing happen only for samples the program lacks; otherwise the array is
    // passed on but not uploaded.
    if (key != uploadedPoints)
    {
        shown.flattenedVisualizationBuffer.read (samples);

        if (! isForward)
            std::reverse (std::begin (samples), std::end (samples));
    }

    drawWaveform (samples, -1.0f, key, originX, originY);
}

void OpenGLAudioThumbnail::drawLayers (const ShownWaves& waves, int originX, int originY)
{
    const auto playbackLayers = playbackLayerCount.load();
    const auto visible = visibleLayers.load();

    for (int i = waves.first; i < waves.count; ++i)
    {
        const auto& layer = waves.layers[(size_t) i];

        if (layer == nullptr)
            continue;

        const auto key = pointsKeyOf (layer.get(), layer->waveformVersion(), false);
        float copy[LayerBase::visualizationPoints];

        // When the keys match, copy stays unset. drawWaveform makes the same comparison and then
        // does not read it, so the two tests must stay in step.
        if (key != uploadedPoints)
            layer->visualizationBuffer.read (copy);

        drawWaveform (copy, layerWindow (i, playbackLayers, visible), key, originX, originY);
    }
}

// The program keeps its uniforms: the 1000 points go up only when they are not the ones it holds.
void OpenGLAudioThumbnail::drawWaveform (const float* points, float window, juce::uint64 pointsKey, int originX, int originY)
{
    // Uniforms are set on the program in use, so this comes before any of them.
    waveShader->program->use();
    const auto& handles = *waveShader->uniforms;

    if (handles.resolution != nullptr)
        handles.resolution->set ((GLfloat) viewportWidth, (GLfloat) viewportHeight);

    setWaveColour (handles);

    if (handles.audioSampleData != nullptr && pointsKey != uploadedPoints)
        handles.audioSampleData->set (points, LayerBase::visualizationPoints);

    uploadedPoints = pointsKey;

    if (handles.origin != nullptr)
        handles.origin->set ((GLfloat) originX, (GLfloat) originY);

    if (handles.windowForLog != nullptr)
        handles.windowForLog->set ((GLfloat) window);

    drawQuad();
}

// Gives the playhead's position in half pixels; length must not be zero. At a width of 400, offset
// 250 of 1000 gives 200, or 600 in layered mode when forward is false.
juce::uint64 OpenGLAudioThumbnail::playheadPlace (int length) const
{
    auto offset = value.load()->load();

    if (valueIsProportion)
        offset *= (float) length;

    const auto backwards = mode == layered ? forward.load() : true;
    const auto place = backwards ? offset / (float) length : ((float) length - offset) / (float) length;
    const auto width = (float) placedDeviceArea().getWidth();
    // The clamp bounds offsets outside the loop, and going through a signed integer keeps a
    // negative place well defined.
    return (juce::uint64) (juce::int64) std::floor (2.0f * width * juce::jlimit (-1.0f, 2.0f, place));
}

// Only values the drawing reads atomically: the loop's waveform counts every change of what the
// panel shows of it, in either mode.
juce::uint64 OpenGLAudioThumbnail::onScreenState() const
{
    const auto* shown = loop.load();

    // Without a loop renderOpenGL draws nothing, so one constant state is enough.
    if (shown == nullptr)
        return 0;

    const auto length = (int) totalLength.load();
    auto state = baseState();
    state.add (tint.load())
        .add ((juce::uint32) length)
        .add (bitsOf (windowForLogOf (totalLength.load(), sampleRate.load())))
        .add ((juce::uint64) mode << 1 | (forward.load() ? 1 : 0))
        .add (shown->waveformVersion());

    // playheadPlace divides by the length, so an empty loop leaves the playhead out.
    if (length != 0)
        state.add (playheadPlace (length));

    // The layer count takes the upper 32 bits and the visible count the lower; the unsigned casts
    // stop a negative value from spilling into the other half.
    if (mode == layered)
        state.add ((juce::uint64) (juce::uint32) playbackLayerCount.load() << 32 | (juce::uint32) visibleLayers.load());

    return state.value;
}

// The theme is read once per call, so a later theme change reaches these colours only through
// another call. Without a context the background keeps its present colour.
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
    // A null loop is what makes later passes stop drawing and zero the samples.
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
