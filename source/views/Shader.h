#pragma once

#include "views/Uniforms.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <string>

// One linked program built from the embedded vertex and fragment texts of a shader name.
// Built, used and destroyed only on the render thread with the context current.
class Shader
{
public:
    Shader (const char* name, juce::OpenGLContext* context);
    ~Shader();

    // The embedded resource of one stage: the name without "-", then "_vs" or "_fs".
    static juce::String resourceName (const char* name, unsigned int type);
    // Replaces `out` with the stage's text, every line ending in "\n"; empty for an unknown name.
    static void loadFile (const char* name, std::string& out, unsigned int type);
    // Adds one stage, translated to the running context's dialect; makes the program first.
    void loadShader (std::string& source, unsigned int type);

    juce::OpenGLContext* context;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    std::unique_ptr<Uniforms> uniforms;

private:
    JUCE_DECLARE_NON_COPYABLE (Shader)
};
