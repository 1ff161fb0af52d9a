#include "views/CanvasCopier.h"

using namespace juce::gl;

namespace
{
// Each vertex: position in clip space, then texture coordinate.
constexpr int floatsPerVertex = 4;
constexpr int verticesPerArea = 6;
}

CanvasCopier::~CanvasCopier()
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

void CanvasCopier::add (juce::Rectangle<int> area)
{
    if (! area.isEmpty())
        areas.push_back (area);
}

bool CanvasCopier::prepare (juce::OpenGLContext& context)
{
    if (program == nullptr)
    {
        program = std::make_unique<Shader> ("texturedQuad", &context);
        const auto id = program->program->getProgramID();
        positionLocation = glGetAttribLocation (id, "position");
        uvLocation = glGetAttribLocation (id, "UV");
        glGenBuffers (1, &vertexBuffer);
    }

    return positionLocation >= 0 && uvLocation >= 0 && vertexBuffer != 0;
}

bool CanvasCopier::copy (juce::OpenGLContext& context, const juce::OpenGLFrameBuffer& canvas, GLuint target)
{
    if (areas.empty())
        return true;

    if (! prepare (context))
        return false;

    GLint boundBefore = 0, viewportBefore[4] {};
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &boundBefore);
    glGetIntegerv (GL_VIEWPORT, viewportBefore);
    const auto blended = glIsEnabled (GL_BLEND) == GL_TRUE;
    const auto scissored = glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE;

    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glViewport (0, 0, canvas.getWidth(), canvas.getHeight());
    glDisable (GL_BLEND);
    glDisable (GL_SCISSOR_TEST);
    fillVertices (canvas.getWidth(), canvas.getHeight());
    draw (canvas.getTextureID());

    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) boundBefore);
    glViewport (viewportBefore[0], viewportBefore[1], viewportBefore[2], viewportBefore[3]);

    if (blended)
        glEnable (GL_BLEND);

    if (scissored)
        glEnable (GL_SCISSOR_TEST);

    areas.clear();
    return true;
}

// Two triangles per area; a pixel's centre lands on the centre of the texel it shows.
void CanvasCopier::fillVertices (int width, int height)
{
    vertices.clear();

    for (const auto& area : areas)
    {
        const auto u0 = (GLfloat) area.getX() / (GLfloat) width, u1 = (GLfloat) area.getRight() / (GLfloat) width;
        const auto v0 = (GLfloat) area.getY() / (GLfloat) height, v1 = (GLfloat) area.getBottom() / (GLfloat) height;
        const GLfloat corners[verticesPerArea][2] { { u0, v0 }, { u1, v0 }, { u1, v1 }, { u0, v0 }, { u1, v1 }, { u0, v1 } };

        for (const auto& corner : corners)
            vertices.insert (vertices.end(), { 2.0f * corner[0] - 1.0f, 2.0f * corner[1] - 1.0f, corner[0], corner[1] });
    }
}

void CanvasCopier::draw (GLuint texture)
{
    const auto position = (GLuint) positionLocation, uv = (GLuint) uvLocation;
    const auto stride = (GLsizei) (floatsPerVertex * sizeof (GLfloat));

    program->program->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    // Each pixel reads its own texel: nothing is filtered.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    if (program->uniforms->tex != nullptr)
        program->uniforms->tex->set ((GLint) 0);

    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (GLfloat)), vertices.data(), GL_STREAM_DRAW);
    glVertexAttribPointer (position, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer (uv, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*> (2 * sizeof (GLfloat)));
    glEnableVertexAttribArray (position);
    glEnableVertexAttribArray (uv);
    glDrawArrays (GL_TRIANGLES, 0, (GLsizei) (vertices.size() / floatsPerVertex));

    // The framework's own drawing expects only what it enables itself.
    glDisableVertexAttribArray (position);
    glDisableVertexAttribArray (uv);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
}

void CanvasCopier::release()
{
    program.reset();

    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);

    vertexBuffer = 0;
    positionLocation = uvLocation = -1;
    areas.clear();
}
