#include "views/OpenGLClickWitness.h"

OpenGLClickWitness::OpenGLClickWitness (std::atomic<float>& beatPosition) : OpenGLComponent (beatPosition, false)
{
    setName ("clickWitness");
    shaderName = "circle";
}

void OpenGLClickWitness::setUniforms()
{
    OpenGLComponent::setUniforms();

    if (shader != nullptr && shader->uniforms->downbeat != nullptr)
        shader->uniforms->downbeat->set ((GLfloat) downbeat.load());
}
