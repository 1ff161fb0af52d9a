// JUCE's X declarations, for its own connection to the server: the hints must reach the server
// in order with the ones JUCE writes on that connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "engine/SmallestSizeHint.h"

void SmallestSizeHint::publish (juce::ComponentPeer& peer, juce::Rectangle<int> smallest)
{
#if JUCE_LINUX
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();

    if (display == nullptr || window == 0)
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto bounds = displays.logicalToPhysical (peer.getBounds());
    const auto* shownOn = displays.getDisplayForRect (peer.getBounds());
    const auto scale = shownOn != nullptr ? shownOn->scale : 1.0;

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    if (auto* hints = x11->xAllocSizeHints())
    {
        // Where JUCE put the window, as it writes it, and the minimum.
        hints->flags = USPosition | USSize | PMinSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = bounds.getWidth();
        hints->height = bounds.getHeight();
        hints->min_width = juce::roundToInt (smallest.getWidth() * scale);
        hints->min_height = juce::roundToInt (smallest.getHeight() * scale);
        x11->xSetWMNormalHints (display, window, hints);
        x11->xFree (hints);
    }
#else
    juce::ignoreUnused (peer, smallest);
#endif
}
