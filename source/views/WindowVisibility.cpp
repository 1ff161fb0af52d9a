#include "views/WindowVisibility.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

bool WindowVisibility::isOnScreen (juce::Component& window)
{
    auto* peer = window.getPeer();

    if (peer == nullptr || ! window.isShowing() || peer->isMinimised())
        return false;

    return isViewable ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
}

// JUCE does not follow the map state of its windows: a connection of our own asks the server.
bool WindowVisibility::isViewable (unsigned long nativeWindow)
{
#if JUCE_LINUX
    static ::Display* const display = XOpenDisplay (nullptr);

    if (display == nullptr || nativeWindow == 0)
        return true;

    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, (::Window) nativeWindow, &attributes) == 0)
        return true;

    return attributes.map_state == IsViewable;
#else
    juce::ignoreUnused (nativeWindow);
    return true;
#endif
}
