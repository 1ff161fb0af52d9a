/*
 * Blends areas of a window-sized texture over whatever framebuffer is bound, at the same places.
 * lay() checks its input, lets prepare() build the shader and buffer on first use, turns the areas
 * into triangles and draws them together. The caller sets the target and viewport beforehand;
 * release() drops the GL objects, and the next lay() makes them again.
 */
#include "views/ComponentLayerLay.h"

#include "views/Uniforms.h"

using namespace juce::gl;

void ComponentLayerLay::release()
{
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);

    vertexBuffer = 0;
    program.reset();
    uvLocation = -1;
}

bool ComponentLayerLay::prepare (juce::OpenGLContext& context)
{
    if (program == nullptr)
    {
        program = std::make_unique<Shader> ("texturedQuad", &context);
        // A missing program or attribute leaves -1, so lay() draws nothing, and no new attempt is
        // made until release().
        uvLocation = program->program != nullptr ? glGetAttribLocation (program->program->getProgramID(), "UV") : -1;
        glGenBuffers (1, &vertexBuffer);
    }

    return uvLocation >= 0 && vertexBuffer != 0;
}

void ComponentLayerLay::lay (juce::OpenGLContext& context, juce::uint32 texture, const std::vector<juce::Rectangle<int>>& areas,
                             juce::Rectangle<int> windowSize)
{
    if (areas.empty() || windowSize.isEmpty() || ! prepare (context))
        return;

    const auto width = (float) windowSize.getWidth(), height = (float) windowSize.getHeight();
    vertices.clear();

    for (const auto& area : areas)
    {
        const float left = (float) area.getX(), right = (float) area.getRight();
        const float bottom = (float) area.getY(), top = (float) area.getBottom();

        // Five floats per vertex: clip position with z at 0, then texture coordinate. In a window
        // 400 wide, x at 100 gives -0.5 and 0.25.
        for (const auto [x, y] : { std::pair { left, bottom }, std::pair { right, bottom }, std::pair { left, top },
                                   std::pair { left, top }, std::pair { right, bottom }, std::pair { right, top } })
            vertices.insert (vertices.end(), { 2.0f * x / width - 1.0f, 2.0f * y / height - 1.0f, 0.0f, x / width, y / height });
    }

    program->program->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);

    if (program->uniforms->tex != nullptr)
        program->uniforms->tex->set ((GLint) 0);

    glEnable (GL_BLEND);
    // The source factor is one because the texture's colours count as already multiplied by their
    // alpha.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable (GL_DEPTH_TEST);

    const auto uv = (GLuint) uvLocation;
    const auto stride = (GLsizei) (5 * sizeof (float));
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (float)), vertices.data(), GL_STREAM_DRAW);
    glVertexAttribPointer (0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (uv, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*> (3 * sizeof (float)));
    glEnableVertexAttribArray (uv);
    glDrawArrays (GL_TRIANGLES, 0, (GLsizei) (vertices.size() / 5));

    // The framework's own drawing expects only what it enables itself.
    glDisableVertexAttribArray (uv);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
}
