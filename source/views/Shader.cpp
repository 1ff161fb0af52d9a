/*
 * Builds an OpenGL program from a pair of embedded shader texts sharing one name. The constructor
 * loads and adds both stages, links, and then builds the uniforms. Creation and destruction both
 * need the OpenGL context to be current.
 */
#include "views/Shader.h"

#include "BinaryData.h"

Shader::Shader (const char* name, juce::OpenGLContext* openGLContext) : context (openGLContext)
{
    std::string text;

    loadFile (name, text, juce::gl::GL_VERTEX_SHADER);
    loadShader (text, juce::gl::GL_VERTEX_SHADER);
    loadFile (name, text, juce::gl::GL_FRAGMENT_SHADER);
    loadShader (text, juce::gl::GL_FRAGMENT_SHADER);

    // Every quad feeds its corners through attribute 0.
    juce::gl::glBindAttribLocation (program->getProgramID(), 0, "position");
    // Attribute locations take effect at linking, so the binding above has to come first.
    program->link();
    uniforms = std::make_unique<Uniforms> (*program);
}

Shader::~Shader()
{
    if (program != nullptr)
        program->release();

    // The uniforms were built from the program, so they go before it.
    uniforms.reset();
    program.reset();
}

// Dashes are dropped: "my-name" gives "myname_vs" or "myname_fs".
juce::String Shader::resourceName (const char* name, unsigned int type)
{
    return juce::String (name).removeCharacters ("-") + (type == juce::gl::GL_VERTEX_SHADER ? "_vs" : "_fs");
}

void Shader::loadFile (const char* name, std::string& out, unsigned int type)
{
    out.clear();

    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName (name, type).toRawUTF8(), size);

    // An unknown name leaves the text empty.
    if (data == nullptr)
        return;

    juce::MemoryInputStream stream (data, (size_t) size, false);

    while (! stream.isExhausted())
    {
        out += stream.readNextLine().toStdString();
        out += "\n";
    }
}

void Shader::loadShader (std::string& source, unsigned int type)
{
    // The first stage creates the program and the second joins it.
    if (program == nullptr)
        program = std::make_unique<juce::OpenGLShaderProgram> (*context);

    const juce::String text (source);
    const auto translated = type == juce::gl::GL_VERTEX_SHADER ? juce::OpenGLHelpers::translateVertexShaderToV3 (text)
                                                               : juce::OpenGLHelpers::translateFragmentShaderToV3 (text);
    program->addShader (translated, type);
}
