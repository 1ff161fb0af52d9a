/*
 * Finds the age of the back buffer by asking GLX, or, when the driver does not list the age
 * extension, by recognising the renderer from its name. Outside Linux, or with no current
 * drawable, the answer is 0, so nothing in the buffer may be reused.
 */
#include "views/BackBufferAge.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <GL/glx.h>
 #include <GL/glxext.h>
#endif

#include <cstring>

int BackBufferAge::ofCurrentDrawable()
{
#if JUCE_LINUX
    auto* display = glXGetCurrentDisplay();
    const auto drawable = glXGetCurrentDrawable();

    if (display == nullptr || drawable == 0)
        return 0;

    // Asking a driver without the extension for the age is an X error, which ends the app.
    static const bool driverTells = [display]
    {
        const auto* extensions = glXQueryExtensionsString (display, DefaultScreen (display));
        return extensions != nullptr && std::strstr (extensions, "GLX_EXT_buffer_age") != nullptr;
    }();

    if (! driverTells)
    {
        // Worked out once, from the renderer current at the first call that gets here.
        static const bool keeps = swapKeepsBackBuffer (reinterpret_cast<const char*> (glGetString (GL_RENDERER)));
        return keeps ? 1 : 0;
    }

    unsigned int age = 0;
    glXQueryDrawable (display, drawable, GLX_BACK_BUFFER_AGE_EXT, &age);
    return (int) age;
#else
    return 0;
#endif
}

bool BackBufferAge::swapKeepsBackBuffer (const char* rendererName)
{
    // Only the start of the name is compared, so details after it don't matter.
    if (rendererName == nullptr)
        return false;

    for (const auto* name : { "llvmpipe", "softpipe" })
        if (std::strncmp (rendererName, name, std::strlen (name)) == 0)
            return true;

    return false;
}
