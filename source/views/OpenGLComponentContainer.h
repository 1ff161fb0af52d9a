#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Holds the rectangle of a strip's thumbnail: the strip sets its bounds and copies them to the
// thumbnail. Never shown, never a child of anything.
class OpenGLComponentContainer : public juce::Component
{
public:
    OpenGLComponentContainer() = default;

private:
    JUCE_DECLARE_NON_COPYABLE (OpenGLComponentContainer)
};
