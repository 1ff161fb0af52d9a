#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>

// The handles of the uniforms the views set, looked up once after linking. A handle is empty
// when the program has no active uniform of that name, so the views set only what exists.
class Uniforms
{
public:
    using Handle = std::unique_ptr<juce::OpenGLShaderProgram::Uniform>;

    Uniforms (const juce::OpenGLShaderProgram& program);
    ~Uniforms();

    Handle totalScope, offset, resolution, audioSampleData, tex, windowForLog, reverse, origin, downbeat,
        waveColour, bgColour, wavesLaid, viewBackground, layer;

private:
    static Handle find (const juce::OpenGLShaderProgram& program, const char* name);

    JUCE_DECLARE_NON_COPYABLE (Uniforms)
};
