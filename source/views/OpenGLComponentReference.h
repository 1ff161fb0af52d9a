#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

class OpenGLComponent;

// One entry of the render list: the same view seen as renderer, as component and as view.
struct OpenGLComponentReference
{
    explicit OpenGLComponentReference (OpenGLComponent& view);

    juce::OpenGLRenderer* renderer;
    juce::Component* component;
    OpenGLComponent* glComponent;
};
