#include "views/ThumbnailWaveCache.h"

using namespace juce::gl;

namespace
{
// The texture coordinates of the quad's corners (1, 1), (1, -1), (-1, -1), (-1, 1).
constexpr GLfloat cornerTexturePoints[8] { 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
}

ThumbnailWaveCache::~ThumbnailWaveCache()
{
    if (juce::OpenGLHelpers::isContextActive())
    {
        release();
        return;
    }

    // Without a current context the objects went with their context: no GL call is made.
    if (program != nullptr)
        program->program.release();
}

bool ThumbnailWaveCache::holds (juce::uint64 key, int width, int height) const
{
    return texture != nullptr && heldKey == key && texture->getWidth() == width && texture->getHeight() == height;
}

bool ThumbnailWaveCache::prepare (juce::OpenGLContext& context, int width, int height)
{
    if (program == nullptr)
    {
        program = std::make_unique<Shader> ("texturedQuad", &context);
        glGenBuffers (1, &cornerCoordinates);
        glBindBuffer (GL_ARRAY_BUFFER, cornerCoordinates);
        glBufferData (GL_ARRAY_BUFFER, sizeof (cornerTexturePoints), cornerTexturePoints, GL_STATIC_DRAW);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
        uvLocation = glGetAttribLocation (program->program->getProgramID(), "UV");
    }

    // A program that did not build leaves the waveforms to be drawn directly.
    if (uvLocation < 0)
        return false;

    if (texture != nullptr && texture->getWidth() == width && texture->getHeight() == height)
        return true;

    texture = std::make_unique<juce::OpenGLFrameBuffer>();

    if (! texture->initialise (context, width, height))
    {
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

    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previousTarget);
    glGetIntegerv (GL_VIEWPORT, previousViewport);

    if (! prepare (context, width, height))
    {
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) previousTarget);
        return false;
    }

    heldKey = key;
    glBindFramebuffer (GL_FRAMEBUFFER, texture->getFrameBufferID());
    glViewport (0, 0, width, height);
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

void ThumbnailWaveCache::layOver (GLuint vertexBuffer, GLuint indexBuffer)
{
    if (texture == nullptr || program == nullptr || uvLocation < 0)
        return;

    const auto uv = (GLuint) uvLocation;

    program->program->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture->getTextureID());

    if (program->uniforms->tex != nullptr)
        program->uniforms->tex->set ((GLint) 0);

    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable (GL_DEPTH_TEST);

    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glVertexAttribPointer (0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof (GLfloat), nullptr);
    glEnableVertexAttribArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, cornerCoordinates);
    glVertexAttribPointer (uv, 2, GL_FLOAT, GL_FALSE, 2 * sizeof (GLfloat), nullptr);
    glEnableVertexAttribArray (uv);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glDrawElements (GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);

    // The framework's own drawing expects only what it enables itself.
    glDisableVertexAttribArray (uv);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ThumbnailWaveCache::release()
{
    texture.reset();
    program.reset();

    if (cornerCoordinates != 0)
        glDeleteBuffers (1, &cornerCoordinates);

    cornerCoordinates = 0;
    uvLocation = -1;
    heldKey = 0;
}
