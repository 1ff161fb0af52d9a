#pragma once

namespace juce
{
class Component;
}

// Whether a window can be seen at all: it has a native window that is mapped and not minimised.
// A window manager unmaps a minimised window; without one, a window may be unmapped directly.
class WindowVisibility
{
public:
    // Message thread.
    static bool isOnScreen (juce::Component& window);

private:
    // Whether the X window is mapped and viewable; true where that cannot be asked.
    static bool isViewable (unsigned long nativeWindow);
};
