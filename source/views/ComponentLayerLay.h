#pragma once

#include "views/Shader.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

// Lays a texture of the window's size over some of the window's areas, blended as the framework
// lays its layer of painted components, in one draw: a software renderer finishes its queued
// work at every draw that frees a buffer, as the framework's own copy of a texture does. Render
// thread, with the context current; the vertex room is kept from frame to frame.
class ComponentLayerLay
{
public:
    ComponentLayerLay() = default;

    // `areas` in device pixels from the window's bottom left, `windowSize` the texture's size.
    void lay (juce::OpenGLContext& context, juce::uint32 texture, const std::vector<juce::Rectangle<int>>& areas,
              juce::Rectangle<int> windowSize);
    // Before the context goes.
    void release();

private:
    bool prepare (juce::OpenGLContext& context);

    std::unique_ptr<Shader> program;
    GLint uvLocation = -1;
    GLuint vertexBuffer = 0;
    // x, y, z, u, v for each of the six corners of each area's two triangles.
    std::vector<float> vertices;

    JUCE_DECLARE_NON_COPYABLE (ComponentLayerLay)
};
