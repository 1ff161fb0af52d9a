#pragma once

#include "views/Shader.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

// Copies areas of the render loop's canvas to the window pixel for pixel, as textured quads in
// one draw. A software renderer finishes its queued work at every change of target, and a
// framebuffer blit changes the target to its own and back: one draw for every area changes it
// once. Render thread only, with the context current, and never while the framework paints its
// component layer, whose drawing keeps GL state of its own.
class CanvasCopier
{
public:
    CanvasCopier() = default;
    ~CanvasCopier();

    // Queues an area in device pixels counted from the canvas's bottom left.
    void add (juce::Rectangle<int> area);
    const std::vector<juce::Rectangle<int>>& queued() const { return areas; }
    void clear() { areas.clear(); }

    // Draws the queued areas of `canvas` at the same places of `target`, without blending, and
    // clears the queue; with a `layer`, a texture of the canvas's size holding the framework's
    // premultiplied layer of painted components, each pixel gets the layer laid over the canvas.
    // The bindings, the viewport and the tests it changes are as before afterwards. False, with
    // the areas still queued, when its program could not be built.
    bool copy (juce::OpenGLContext& context, const juce::OpenGLFrameBuffer& canvas, GLuint target, GLuint layer = 0);
    // Deletes the GL objects; the next copy makes them again.
    void release();

private:
    struct Program
    {
        std::unique_ptr<Shader> shader;
        GLint positionLocation = -1, uvLocation = -1;
    };

    Program* prepare (juce::OpenGLContext& context, bool underLayer);
    void fillVertices (int width, int height);
    void draw (const Program& program, GLuint texture, GLuint layer);
    static void bindTexelForPixel (GLenum unit, GLuint texture);

    std::vector<juce::Rectangle<int>> areas;
    std::vector<GLfloat> vertices;
    Program plain, underLayer;
    GLuint vertexBuffer = 0;

    JUCE_DECLARE_NON_COPYABLE (CanvasCopier)
};
