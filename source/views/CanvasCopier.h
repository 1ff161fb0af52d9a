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
    // clears the queue. The bindings, the viewport and the tests it changes are as before
    // afterwards. False, with the areas still queued, when its program could not be built.
    bool copy (juce::OpenGLContext& context, const juce::OpenGLFrameBuffer& canvas, GLuint target);
    // Deletes the GL objects; the next copy makes them again.
    void release();

private:
    bool prepare (juce::OpenGLContext& context);
    void fillVertices (int width, int height);
    void draw (GLuint texture);

    std::vector<juce::Rectangle<int>> areas;
    std::vector<GLfloat> vertices;
    std::unique_ptr<Shader> program;
    GLuint vertexBuffer = 0;
    GLint positionLocation = -1, uvLocation = -1;

    JUCE_DECLARE_NON_COPYABLE (CanvasCopier)
};
