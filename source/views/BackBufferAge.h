#pragma once

// What the window's back buffer holds at the start of a frame: the number of frames since its
// pixels were drawn (1: the last frame's, so a frame need only draw what changed), or 0 when
// they are undefined. Render thread, with the context current.
class BackBufferAge
{
public:
    static int ofCurrentDrawable();
    // Mesa's software rasterisers under GLX swap by copying the back buffer to the window, which
    // leaves it as it was; they do not report an age.
    static bool swapKeepsBackBuffer (const char* rendererName);
};
