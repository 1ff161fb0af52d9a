#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Holds back the repaints of a window's children and passes them on to the window in one go.
// The window's OpenGL context draws a frame of the whole window for every repaint that reaches
// it: while the window is off screen none need reach it, and while it shows, the repaints of a
// frame's time can share one frame with the views. Message thread only.
class RepaintGate
{
public:
    explicit RepaintGate (juce::Component& window);
    // The children repaint straight into the window again, and what was held is repainted.
    ~RepaintGate();

    // Holds the repaints of children added since the last call too.
    void coverChildren();
    // Repaints in the window what its children asked for since the last call; true when any of
    // it lies within the window.
    bool passOn();
    // What is held, in the window's coordinates.
    juce::RectangleList<int> heldAreas() const;

private:
    struct Held;
    class ChildImage;

    juce::Component& window;
    std::shared_ptr<Held> held;
    std::vector<juce::Component::SafePointer<juce::Component>> covered;

    JUCE_DECLARE_NON_COPYABLE (RepaintGate)
};
