/*
 * Gathers the repaint requests of a window's children in one list instead of letting them reach
 * the window. Each covered child gets a ChildImage that adds to the list, and passOn empties the
 * list into the window. The gate and the images share the list, so either may go first.
 */
#include "views/RepaintGate.h"

#include <algorithm>

struct RepaintGate::Held
{
    juce::RectangleList<int> areas;
};

// Paints its child as the child paints itself, and keeps the child's repaints from its parent.
// The child owns it; what it holds outlives both the gate and the child.
class RepaintGate::ChildImage : public juce::CachedComponentImage
{
public:
    ChildImage (juce::Component& childToCover, juce::Component& windowToRepaint, std::shared_ptr<Held> heldAreas)
        : child (childToCover), window (windowToRepaint), held (std::move (heldAreas))
    {
    }

    void paint (juce::Graphics& g) override { child.paintEntireComponent (g, false); }

    bool invalidateAll() override { return invalidate (child.getLocalBounds()); }

    // Stores the area in the window's coordinates, as areas from different children share one
    // list. Returning false tells the framework to stop, so the request does not travel on to the
    // parent.
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        held->areas.add (window.getLocalArea (&child, area));
        return false;
    }

    void releaseResources() override {}

private:
    juce::Component& child;
    juce::Component& window;
    std::shared_ptr<Held> held;
};

RepaintGate::RepaintGate (juce::Component& windowToGate) : window (windowToGate), held (std::make_shared<Held>())
{
    coverChildren();
}

RepaintGate::~RepaintGate()
{
    // Removing the image deletes it; children already deleted read as null.
    for (auto& child : covered)
        if (child != nullptr)
            child->setCachedComponentImage (nullptr);

    passOn();
}

void RepaintGate::coverChildren()
{
    // Drops deleted children, so the list does not grow as children come and go.
    covered.erase (std::remove_if (covered.begin(), covered.end(), [] (const auto& child) { return child == nullptr; }),
                   covered.end());

    for (auto* child : window.getChildren())
    {
        const auto isCovered = std::any_of (covered.begin(), covered.end(),
                                            [child] (const auto& c) { return c.getComponent() == child; });

        // A child with an image of its own keeps it.
        if (isCovered || child->getCachedComponentImage() != nullptr)
            continue;

        child->setCachedComponentImage (new ChildImage (*child, window, held));
        covered.emplace_back (child);
    }
}

bool RepaintGate::passOn()
{
    if (held->areas.isEmpty())
        return false;

    // Emptied before repainting, so requests made meanwhile wait for the next call.
    const auto areas = std::exchange (held->areas, {});
    auto reached = false;

    for (const auto& area : areas)
    {
        // Areas outside the window are passed on too but do not count towards the result.
        reached = reached || area.intersects (window.getLocalBounds());
        window.repaint (area);
    }

    return reached;
}

juce::RectangleList<int> RepaintGate::heldAreas() const
{
    return held->areas;
}
