/*
 * Keeps one framebuffer and the key of what was last drawn into it. A caller asks holds, and on a
 * miss draws between beginDrawing and endDrawing; bindForLaying and doneLaying then enclose the
 * pass that lays the texture. The saved target and viewport live in members, so drawings must not
 * be nested.
 */
#include "views/ThumbnailWaveCache.h"

using namespace juce::gl;

bool ThumbnailWaveCache::holds (juce::uint64 key, int width, int height) const
{
    return texture != nullptr && heldKey == key && texture->getWidth() == width && texture->getHeight() == height;
}

bool ThumbnailWaveCache::prepare (juce::OpenGLContext& context, int width, int height)
{
    if (texture != nullptr && texture->getWidth() == width && texture->getHeight() == height)
        return true;

    texture = std::make_unique<juce::OpenGLFrameBuffer>();

    if (! texture->initialise (context, width, height))
    {
        // Without a texture holds answers false, and the next prepare tries again.
        texture.reset();
        return false;
    }

    // Each pixel of the panel reads its own texel: nothing is filtered.
    glBindTexture (GL_TEXTURE_2D, texture->getTextureID());
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture (GL_TEXTURE_2D, 0);
    return true;
}

bool ThumbnailWaveCache::beginDrawing (juce::OpenGLContext& context, juce::uint64 key, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;

    // Saved before prepare, because setting up a framebuffer can change the binding; the failure
    // path puts it back.
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previousTarget);
    glGetIntegerv (GL_VIEWPORT, previousViewport);

    if (! prepare (context, width, height))
    {
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) previousTarget);
        return false;
    }

    // From here on holds answers true for this key, before anything is drawn, so the caller must
    // complete the drawing.
    heldKey = key;
    glBindFramebuffer (GL_FRAMEBUFFER, texture->getFrameBufferID());
    glViewport (0, 0, width, height);
    // A scissor left on would limit the clear as well as the drawing.
    glDisable (GL_SCISSOR_TEST);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    glEnable (GL_BLEND);
    // Colour is blended as the views blend; alpha adds up as coverage, so the texture holds
    // premultiplied colour.
    glBlendFuncSeparate (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    return true;
}

void ThumbnailWaveCache::endDrawing()
{
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) previousTarget);
    glViewport (previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ThumbnailWaveCache::bindForLaying() const
{
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture != nullptr ? texture->getTextureID() : 0);
}

// The framework's own drawing expects only what it enables itself.
void ThumbnailWaveCache::doneLaying() const
{
    glBindTexture (GL_TEXTURE_2D, 0);
}

void ThumbnailWaveCache::release()
{
    texture.reset();
    heldKey = 0;
}
