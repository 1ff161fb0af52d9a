#pragma once

#include "tracks/LayerBase.h"
#include "tracks/Loop.h"
#include "views/OpenGLComponent.h"
#include "views/ThumbnailWaveCache.h"

#include <array>

// One loop of an audio track as a waveform in a rounded panel, with a trail fading out behind
// the playhead. Flattened mode (1) draws the loop's summed waveform; layered mode (2) draws one
// waveform per layer up to the playback layer, older ones fainter. The message thread points it
// at a loop and clears the pointer (under the render list's write lock) before the loop goes.
// The waveforms are drawn into a texture only when they change; each frame draws the panel with
// its trail and that texture over it in one pass.
class OpenGLAudioThumbnail : public OpenGLComponent
{
public:
    static constexpr int flattened = 1;
    static constexpr int layered = 2;

    OpenGLAudioThumbnail (std::atomic<float>& value, bool valueIsProportion);
    ~OpenGLAudioThumbnail() override;

    void renderOpenGL() override;
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;
    void setUniforms() override;
    int getTotalLength() override;
    void init() override;
    juce::uint64 onScreenState() const override;
    bool drawsAnything() const override { return loop.load() != nullptr; }

    void activate();
    void deactivate();
    // Shows no loop and no waveform until the window points it at a loop again; the render
    // thread zeroes its display samples on its next frame.
    void clear();

    // The trail's width: whole seconds of the loop over 15, or 1 without a sample rate.
    static float windowForLogOf (float loopLength, int rate);
    // Layered mode: the first layer drawn and the strength of layer i (1 for the oldest drawn,
    // `visible` for the newest).
    static int firstLayerDrawn (int shownLayers, int visible);
    static float layerWindow (int i, int playbackLayers, int visible);

    std::atomic<int> sampleRate { 0 };
    juce::String waveShaderName { "thumbnail-wave" };
    // ARGB of the panel body.
    std::atomic<juce::uint32> tint { 0xFF070709 };
    std::atomic<bool> forward { true };
    std::unique_ptr<Shader> waveShader;
    float samples[LayerBase::visualizationPoints] {};
    std::atomic<float> totalLength { 0.0f };
    std::atomic<int> playbackLayerCount { 0 };
    std::atomic<Loop*> loop { nullptr };
    int mode = flattened;
    std::atomic<int> visibleLayers { 0 };

private:
    // What the waveform passes of one frame draw: in layered mode the layers (held to the end
    // of the frame, so none is freed under it) from `first` to `count` - 1.
    struct ShownWaves
    {
        const Loop* loop = nullptr;
        std::array<std::shared_ptr<Layer>, Loop::reservedLayers> layers;
        int first = 0, count = 0;
        // Changes with everything the passes' pixels depend on.
        juce::uint64 key = 0;
    };

    void collectWaves (const Loop& shown, ShownWaves& waves) const;
    bool drawWavesIntoCache (const ShownWaves& waves);
    void drawWaves (const ShownWaves& waves, int originX, int originY);
    void drawFlattened (const Loop& shown, int originX, int originY);
    void drawLayers (const ShownWaves& waves, int originX, int originY);
    void drawWaveform (const float* points, float window, juce::uint64 pointsKey, int originX, int originY);
    // The play-head's place along the panel, in half device pixels.
    juce::uint64 playheadPlace (int length) const;
    void setColours (juce::uint32 lightTint, juce::uint32 darkTint, juce::uint32 tintWithoutContext);
    void layWavesInThePanelsPass (const Uniforms& handles);

    // Which points the waveform program holds now; 0 for none.
    juce::uint64 uploadedPoints = 0;
    std::unique_ptr<ThumbnailWaveCache> waveCache = std::make_unique<ThumbnailWaveCache>();
    // This frame: the texture holds the waveforms shown, and the panel's pass lays it.
    bool wavesReady = false, wavesLaidByPanel = false;

    JUCE_DECLARE_NON_COPYABLE (OpenGLAudioThumbnail)
};
