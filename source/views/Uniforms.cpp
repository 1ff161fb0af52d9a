/*
 * Fills every handle through the same lookup, under a shader name spelled like the member, and
 * needs the program's OpenGL context active on the calling thread.
 */
#include "views/Uniforms.h"

Uniforms::Uniforms (const juce::OpenGLShaderProgram& program)
    : totalScope (find (program, "totalScope")),
      offset (find (program, "offset")),
      resolution (find (program, "resolution")),
      audioSampleData (find (program, "audioSampleData")),
      tex (find (program, "tex")),
      windowForLog (find (program, "windowForLog")),
      reverse (find (program, "reverse")),
      origin (find (program, "origin")),
      downbeat (find (program, "downbeat")),
      waveColour (find (program, "waveColour")),
      bgColour (find (program, "bgColour")),
      wavesLaid (find (program, "wavesLaid")),
      viewBackground (find (program, "viewBackground")),
      layer (find (program, "layer"))
{
}

Uniforms::~Uniforms() = default;

// OpenGL answers -1 for a name that is not active, which includes a uniform declared but optimised
// away. Asking first avoids the framework's debug assertion on a missing uniform.
Uniforms::Handle Uniforms::find (const juce::OpenGLShaderProgram& program, const char* name)
{
    // The framework creates the program object on demand when its id is first asked for.
    if (juce::gl::glGetUniformLocation (program.getProgramID(), name) < 0)
        return {};

    return std::make_unique<juce::OpenGLShaderProgram::Uniform> (program, name);
}
