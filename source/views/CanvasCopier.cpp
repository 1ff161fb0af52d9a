/*
 * Turns queued rectangles into textured triangles and draws them in one call. copy() picks the
 * plain or the layered program through prepare(), saves the GL state it is about to change, has
 * fillVertices() and draw() do the work, then restores that state and empties the queue. Programs
 * and the vertex buffer are made on first use and live until release() or the destructor.
 */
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
    for (auto* program : { &plain, &underLayer })
        if (program->shader != nullptr)
            program->shader->program.release();
}

void CanvasCopier::add (juce::Rectangle<int> area)
{
    // An empty area would only add triangles without pixels, and would keep copy() from returning
    // early.
    if (! area.isEmpty())
        areas.push_back (area);
}

CanvasCopier::Program* CanvasCopier::prepare (juce::OpenGLContext& context, bool layered)
{
    auto& program = layered ? underLayer : plain;

    if (program.shader == nullptr)
    {
        program.shader = std::make_unique<Shader> (layered ? "canvasUnderLayer" : "texturedQuad", &context);
        const auto id = program.shader->program->getProgramID();
        program.positionLocation = glGetAttribLocation (id, "position");
        program.uvLocation = glGetAttribLocation (id, "UV");
    }

    if (vertexBuffer == 0)
        glGenBuffers (1, &vertexBuffer);

    // A location of -1 means the program has no such attribute. The shader object stays in its
    // slot even then, so later calls fail here without building it again until release() clears
    // the slot.
    const auto ready = program.positionLocation >= 0 && program.uvLocation >= 0 && vertexBuffer != 0
                       && (! layered || program.shader->uniforms->layer != nullptr);
    return ready ? &program : nullptr;
}

bool CanvasCopier::copy (juce::OpenGLContext& context, const juce::OpenGLFrameBuffer& canvas, GLuint target, GLuint layer)
{
    // Nothing to copy counts as success and touches no GL state.
    if (areas.empty())
        return true;

    auto* program = prepare (context, layer != 0);

    if (program == nullptr)
        return false;

    // Read only after prepare() has succeeded, so the failing return above has nothing to restore.
    GLint boundBefore = 0, viewportBefore[4] {};
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &boundBefore);
    glGetIntegerv (GL_VIEWPORT, viewportBefore);
    const auto blended = glIsEnabled (GL_BLEND) == GL_TRUE;
    const auto scissored = glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE;

    glBindFramebuffer (GL_FRAMEBUFFER, target);
    // Clip space then spans exactly the canvas, which makes one canvas pixel one target pixel.
    glViewport (0, 0, canvas.getWidth(), canvas.getHeight());
    glDisable (GL_BLEND);
    glDisable (GL_SCISSOR_TEST);
    fillVertices (canvas.getWidth(), canvas.getHeight());
    draw (*program, canvas.getTextureID(), layer);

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
        // On a canvas 200 wide, an area from 50 to 150 gives u from 0.25 to 0.75 and clip x from
        // -0.5 to 0.5. Areas count from the bottom left, as GL does, so v needs no flip.
        const auto u0 = (GLfloat) area.getX() / (GLfloat) width, u1 = (GLfloat) area.getRight() / (GLfloat) width;
        const auto v0 = (GLfloat) area.getY() / (GLfloat) height, v1 = (GLfloat) area.getBottom() / (GLfloat) height;
        const GLfloat corners[verticesPerArea][2] { { u0, v0 }, { u1, v0 }, { u1, v1 }, { u0, v0 }, { u1, v1 }, { u0, v1 } };

        for (const auto& corner : corners)
            vertices.insert (vertices.end(), { 2.0f * corner[0] - 1.0f, 2.0f * corner[1] - 1.0f, corner[0], corner[1] });
    }
}

// Each pixel reads its own texel: nothing is filtered.
void CanvasCopier::bindTexelForPixel (GLenum unit, GLuint texture)
{
    glActiveTexture (unit);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void CanvasCopier::draw (const Program& program, GLuint texture, GLuint layer)
{
    const auto position = (GLuint) program.positionLocation, uv = (GLuint) program.uvLocation;
    const auto stride = (GLsizei) (floatsPerVertex * sizeof (GLfloat));
    const auto& uniforms = *program.shader->uniforms;

    program.shader->program->use();

    if (layer != 0)
    {
        // The layer is bound first so that unit 0 is the active one after the canvas is bound, as
        // the unbinding below expects.
        bindTexelForPixel (GL_TEXTURE1, layer);
        uniforms.layer->set ((GLint) 1);
    }

    bindTexelForPixel (GL_TEXTURE0, texture);

    if (uniforms.tex != nullptr)
        uniforms.tex->set ((GLint) 0);

    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (GLfloat)), vertices.data(), GL_STREAM_DRAW);
    glVertexAttribPointer (position, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    // Each vertex takes 16 bytes, and its texture coordinate starts after the 8 bytes of position.
    glVertexAttribPointer (uv, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*> (2 * sizeof (GLfloat)));
    glEnableVertexAttribArray (position);
    glEnableVertexAttribArray (uv);
    glDrawArrays (GL_TRIANGLES, 0, (GLsizei) (vertices.size() / floatsPerVertex));

    // The framework's own drawing expects only what it enables itself.
    glDisableVertexAttribArray (position);
    glDisableVertexAttribArray (uv);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);

    if (layer != 0)
    {
        // Unit 1 is emptied as well, and unit 0 is left active for whoever draws next.
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, 0);
        glActiveTexture (GL_TEXTURE0);
    }
}

void CanvasCopier::release()
{
    // Assigning fresh programs also resets the locations to -1, so prepare() looks them up again
    // with the new shader.
    plain = {};
    underLayer = {};

    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);

    vertexBuffer = 0;
    areas.clear();
}
