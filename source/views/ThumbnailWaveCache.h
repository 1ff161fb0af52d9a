#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>

// A thumbnail's waveforms drawn once into a texture of the panel's size and laid over the panel
// on every frame: the play-head's trail changes every frame, the waveforms only when a waveform,
// the layers shown, the colours or the size change. The texture holds premultiplied colour, so
// laying it once gives what drawing the waveforms one after another over the panel gives; the
// panel's own pass lays it, since on a software renderer every extra pass over the panel costs
// as much as the panel. Render thread only, with the context current; destroyed elsewhere it
// deletes no GL object.
class ThumbnailWaveCache
{
public:
    ThumbnailWaveCache() = default;

    // Whether the texture holds the waveforms known as `key` at this size.
    bool holds (juce::uint64 key, int width, int height) const;
    // Makes the cleared texture the target of the waveforms known as `key`, with a viewport of
    // its size and blending that keeps premultiplied colour; false when no texture could be
    // made, and the target stays as it was.
    bool beginDrawing (juce::OpenGLContext& context, juce::uint64 key, int width, int height);
    // Back to the target and viewport of before beginDrawing, with the views' blending.
    void endDrawing();
    // Binds the texture to unit 0, for a pass that lays it.
    void bindForLaying() const;
    void doneLaying() const;
    // Deletes the GL objects; the next beginDrawing makes them again.
    void release();

private:
    bool prepare (juce::OpenGLContext& context, int width, int height);

    std::unique_ptr<juce::OpenGLFrameBuffer> texture;
    juce::uint64 heldKey = 0;
    GLint previousTarget = 0;
    GLint previousViewport[4] {};

    JUCE_DECLARE_NON_COPYABLE (ThumbnailWaveCache)
};
