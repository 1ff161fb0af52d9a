/*
 * Keeps one view as three non-owning pointers of different types.
 */
#include "views/OpenGLComponentReference.h"

#include "views/OpenGLComponent.h"

OpenGLComponentReference::OpenGLComponentReference (OpenGLComponent& view)
    : renderer (&view), component (&view), glComponent (&view)
{
}
