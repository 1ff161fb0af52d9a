#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the window manager the smallest size a desktop window may have (the minimum of the X
// window's WM_NORMAL_HINTS), so that it does not offer or grant a smaller one. JUCE writes the
// hints again, without a minimum, each time it moves or sizes a window that has no native title
// bar: the window publishes its minimum after each of those.
class SmallestSizeHint
{
public:
    // Message thread; the size is in the window's own (logical) pixels. Does nothing where the
    // window is not an X window.
    static void publish (juce::ComponentPeer& peer, juce::Rectangle<int> smallest);
};
